// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { audio, task } from '../../state/rules/__fixtures__/media';
import { getAppStore } from '../../state/flows/appStore';
import { initialInterfaceState } from '../../state/store/store';
import type { ExecutionPlan } from '../../state/rules/types';
import { i18n } from '../../texts/i18n';
import { ConfirmDialog } from './ConfirmDialog';
import { Header } from './Header';

const store = () => getAppStore().getState();
const t = (key: string) => i18n.t(key);

// What the page's own key handlers (the global shortcuts among them) get to see.
let seenByPage: string[];
const pageListener = (event: KeyboardEvent) => seenByPage.push(event.key);

beforeEach(() => {
  void i18n.changeLanguage('en');
  act(() => getAppStore().setState({ tasks: [task('t1', 0, [], [])], currentPlan: null, ui: initialInterfaceState }));
  seenByPage = [];
  document.addEventListener('keydown', pageListener);
});
afterEach(() => {
  document.removeEventListener('keydown', pageListener);
  cleanup();
});

function openDialog(onConfirm = vi.fn()) {
  render(<ConfirmDialog />);
  act(() => store().showConfirmDialog({ title: 'Remove it?', body: 'Gone for good.', confirmLabel: 'Remove', tone: 'danger', onConfirm }));
  return onConfirm;
}

describe('confirmation dialog', () => {
  it('opens as a named modal with the focus on Cancel and a red confirm', () => {
    openDialog();
    const dialog = screen.getByRole('dialog', { name: 'Remove it?' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: t('common.cancel') }));
    expect(screen.getByRole('button', { name: 'Remove' }).className).toContain('btn-danger');
  });

  it('confirms on Enter on Confirm, closed before its action runs, and keeps the key from the page', () => {
    const onConfirm = vi.fn(() => expect(store().ui.confirmDialog).toBeNull());
    openDialog(onConfirm);
    const confirmButton = screen.getByRole('button', { name: 'Remove' });
    confirmButton.focus();
    const repeated = fireEvent.keyDown(confirmButton, { key: 'Enter', repeat: true });
    expect(onConfirm).not.toHaveBeenCalled(); // a held key does not confirm
    expect(repeated).toBe(false);
    fireEvent.keyDown(confirmButton, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(seenByPage).toEqual([]);
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(document.activeElement!, { key: 'Escape' })],
    ['Enter on the focused Cancel', () => fireEvent.keyDown(document.activeElement!, { key: 'Enter' })],
    ['Cancel', () => fireEvent.click(screen.getByRole('button', { name: t('common.cancel') }))],
    ['a click on the backdrop', () => fireEvent.click(screen.getByTestId('modal-backdrop'))],
  ])('closes on %s without confirming', (_, close) => {
    const onConfirm = openDialog();
    close();
    expect(store().ui.confirmDialog).toBeNull();
    expect(onConfirm).not.toHaveBeenCalled();
    expect(seenByPage).toEqual([]);
  });

  it('lets other keys through to the page (F1 still opens the help)', () => {
    openDialog();
    fireEvent.keyDown(document.activeElement!, { key: 'F1' });
    expect(seenByPage).toEqual(['F1']);
  });
});

describe('"Clear all"', () => {
  const plan = { id: 'p', errors: [], totals: { operations: 1 } } as unknown as ExecutionPlan;

  function renderHeader() {
    render(
      <>
        <Header />
        <ConfirmDialog />
      </>,
    );
  }

  it('with one empty task asks nothing and changes nothing', () => {
    const before = store().tasks;
    renderHeader();
    fireEvent.click(screen.getByRole('button', { name: t('controls.clearAll') }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(store().tasks).toBe(before);
  });

  it.each([
    ['two empty tasks', [task('t1', 0, [], []), task('t2', 1, [], [])]],
    ['one task with a file', [task('t1', 0, [], [audio('/m/x.wav')])]],
  ])('with %s asks first, then leaves one empty task and no plan', (_, tasks) => {
    act(() => getAppStore().setState({ tasks, currentPlan: plan, lastOutputFolder: '/out' }));
    renderHeader();
    fireEvent.click(screen.getByRole('button', { name: t('controls.clearAll') }));
    const dialog = screen.getByRole('dialog', { name: t('controls.clearAllConfirmTitle') });
    expect(dialog.textContent).toContain(t('controls.clearAllConfirmBody'));
    expect(store().tasks).toBe(tasks);
    // the confirm button is the dialog's second "Clear all"
    fireEvent.click(screen.getAllByRole('button', { name: t('controls.clearAll') }).at(-1)!);
    expect(store().tasks).toHaveLength(1);
    expect(store().tasks[0]).toMatchObject({ videos: [], audios: [] });
    expect(store().currentPlan).toBeNull();
    expect(store().lastOutputFolder).toBe('/out');
  });
});
