// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getAppStore } from '../../state/flows/appStore';
import { i18n } from '../../texts/i18n';
import { NotificationStack } from './NotificationStack';

const store = () => getAppStore().getState();

beforeEach(() => {
  vi.useFakeTimers();
  void i18n.changeLanguage('en');
  act(() => getAppStore().setState({ notifications: [] }));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('notification stack', () => {
  it('lists notifications oldest first, by level, in a polite region; closing slides one out, then removes it', () => {
    render(<NotificationStack />);
    act(() => {
      store().addNotification({ level: 'info', text: 'first' });
      store().addNotification({ level: 'error', i18nKey: 'report.writeError' });
    });
    const region = screen.getByRole('region', { name: 'Уведомления' });
    expect(region.getAttribute('aria-live')).toBe('polite');
    const items = within(region).getAllByRole('alert');
    expect(items.map((item) => item.textContent)).toEqual(['ℹfirst✕', '✕Failed to write delivery report✕']);
    expect(items[1]!.className).toContain('notification-error');

    fireEvent.click(within(items[0]!).getByRole('button', { name: i18n.t('common.close') }));
    expect(within(region).getAllByRole('alert')[0]!.className).toContain('notification-leaving');
    act(() => vi.advanceTimersByTime(200));
    expect(within(region).getAllByRole('alert').map((item) => item.textContent)).toEqual(['✕Failed to write delivery report✕']);
  });
});
