// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { STORE_KEY } from '../../state/store/persistence';
import { RecoveryBoundary } from './RecoveryScreen';

let failing = true;
function Fragile() {
  if (failing) throw new Error('board exploded');
  return <p>board is back</p>;
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('recovery screen', () => {
  it('replaces a view that fails to render, logs it, and renders it again on "try again"', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    failing = true;
    render(
      <RecoveryBoundary>
        <Fragile />
      </RecoveryBoundary>,
    );
    expect(screen.getByRole('heading', { name: 'Что-то пошло не так' })).toBeTruthy();
    expect(screen.getByText(/произошла ошибка рендеринга/).textContent).toBe(
      'В приложении произошла ошибка рендеринга. Сообщение ниже поможет разобраться. Если ошибка возникла после обновления — попробуйте сбросить локальное состояние.',
    );
    const details = document.querySelector('pre')!.textContent!;
    expect(details.startsWith('board exploded\n\nError: board exploded')).toBe(true);
    expect(logged).toHaveBeenCalledWith('[ErrorBoundary] uncaught render error', expect.any(Error), expect.anything());

    failing = false;
    fireEvent.click(screen.getByRole('button', { name: 'Попробовать снова' }));
    expect(screen.getByText('board is back')).toBeTruthy();
  });

  it('resets the kept state and reloads', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem(STORE_KEY, '{"state":{},"version":0}');
    localStorage.setItem('other', 'kept');
    const reload = vi.fn();
    failing = true;
    render(
      <RecoveryBoundary reload={reload}>
        <Fragile />
      </RecoveryBoundary>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Сбросить состояние и перезагрузить' }));
    expect(localStorage.getItem(STORE_KEY)).toBeNull();
    expect(localStorage.getItem('other')).toBe('kept');
    expect(reload).toHaveBeenCalledTimes(1);
  });
});
