// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { audio, sequentialIds, task, video } from '../../state/rules/__fixtures__/media';
import { setTransport } from '../../state/backend/bridge';
import { buildPlan } from '../../state/rules/planning/planner';
import { defaultSettings } from '../../state/rules/settings/settings';
import { cancelPendingReplan, getAppStore } from '../../state/flows/appStore';
import { initialInterfaceState } from '../../state/store/store';
import { FakeBackend } from '../../state/testkit/fakeBackend';
import type { OperationStatus } from '../../state/rules/types';
import { i18n } from '../../texts/i18n';
import { ExecutionSummary } from './ExecutionSummary';
import { refuseClipboard } from './refusingClipboard';

const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, values);
const store = () => getAppStore().getState();
let backend: FakeBackend;

/** A finished run of four operations with these outcomes, its summary stored and the dialog open. */
function finishRun(statuses: OperationStatus[], errors: Record<number, string> = {}, durationMs = 3725000) {
  const plan = buildPlan(
    [task('t1', 0, [video('/m/Promo.mov')], statuses.map((_, i) => audio(`/m/mix${i + 1}.wav`)))],
    defaultSettings,
    new Date(),
    sequentialIds(),
  );
  const operations = plan.operations.map((op, i) => ({
    ...op,
    status: statuses[i]!,
    ...(errors[i] !== undefined ? { errorMessage: errors[i] } : {}),
  }));
  const count = (status: OperationStatus) => statuses.filter((s) => s === status).length;
  act(() => {
    getAppStore().setState({
      currentPlan: { ...plan, operations, status: 'completed' },
      lastOutputFolder: count('success') + count('skipped') > 0 ? '/m' : null,
      lastExecutionSummary: { executionId: `run-${Math.random()}`, success: count('success'), failed: count('failed'), cancelled: count('cancelled'), skipped: count('skipped'), durationMs },
      ui: { ...initialInterfaceState, executionSummaryOpen: true },
      notifications: [],
    });
  });
  // The store's first plan, made shortly after it was created, must not replace the finished one mid-test.
  cancelPendingReplan();
  return operations;
}

beforeEach(() => {
  void i18n.changeLanguage('en');
  backend = new FakeBackend({ open_in_file_manager: () => null });
  setTransport(backend);
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

describe('ExecutionSummary', () => {
  it('3 successes and 1 cancellation: the cancelled title, its two badges and the run time', () => {
    finishRun(['success', 'success', 'success', 'cancelled']);
    render(<ExecutionSummary />);
    const dialog = screen.getByRole('dialog', { name: t('summary.titleCancelled') });
    expect(screen.getByTestId('summary-success').textContent).toBe(`✓ 3 ${t('summary.success')}`);
    expect(screen.getByTestId('summary-cancelled').textContent).toBe(`■ 1 ${t('summary.cancelled')}`);
    expect(screen.queryByTestId('summary-failed')).toBeNull();
    expect(dialog.textContent).toContain(t('summary.duration', { time: '1:02:05' }));
    expect(screen.queryByRole('button', { name: t('summary.showFailed') })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: t('summary.openOutput') }));
    expect(backend.calls.filter((call) => call.command !== 'inspect_outputs')).toEqual([
      { command: 'open_in_file_manager', args: { args: { path: '/m' } } },
    ]);
  });

  it('counts outputs kept as already complete, opens their folder, and says where a failed output was kept', () => {
    const operations = finishRun(['skipped', 'skipped', 'failed'], { 2: 'Output check: the audio lasts 2.4 s' });
    act(() => store().updateOperation(operations[2]!.id, { failedOutputPath: '/m/Promo_mix3.failed.mov' }));
    render(<ExecutionSummary />);
    expect(screen.getByTestId('summary-skipped').textContent).toBe(`↷ 2 ${t('summary.skipped')}`);
    expect(t('summary.skipped')).toBe('skipped — already complete');
    expect((screen.getByRole('button', { name: t('summary.openOutput') }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: t('summary.showFailed') }));
    expect(screen.getByTestId('summary-kept').textContent).toBe('The failed output was kept as /m/Promo_mix3.failed.mov');
    // Outputs kept as complete are done with, as written ones are.
    fireEvent.click(screen.getByRole('button', { name: t('summary.clearCompleted') }));
    expect(store().currentPlan!.operations.map((op) => op.status)).toEqual(['failed']);
  });

  it('tells a failed output check in the user language in place of the backend English', () => {
    const english = 'Output check: the audio lasts 2.4 s, 8.0 s expected — the audio file may be cut short';
    const operations = finishRun(['failed'], { 0: english });
    act(() => {
      store().updateOperation(operations[0]!.id, {
        outputCheck: { status: 'failed', problems: [{ code: 'audio_short', actual: 2.4, expected: 8 }] },
      });
      void i18n.changeLanguage('ru');
    });
    render(<ExecutionSummary />);
    fireEvent.click(screen.getByRole('button', { name: t('summary.showFailed') }));
    expect(screen.getByRole('listitem').querySelector('.sum-log')?.textContent).toBe(
      'Проверка результата: звук длится 2,4 с, ожидалось 8,0 с — аудиофайл, возможно, обрезан',
    );
  });

  it('lists the failed operations on request, copies a log (or says why not), and clears the completed ones', async () => {
    const writeText = vi.fn(async (_text: string) => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const operations = finishRun(['success', 'failed', 'failed', 'success'], { 1: 'Invalid data found when processing input' });
    render(<ExecutionSummary />);
    screen.getByRole('dialog', { name: t('summary.titleWithErrors') });
    fireEvent.click(screen.getByRole('button', { name: t('summary.showFailed') }));
    const items = screen.getAllByRole('listitem');
    expect(items.map((item) => item.textContent)).toEqual([
      `${operations[1]!.output.filename}${t('summary.copyLog')}Invalid data found when processing input`,
      operations[2]!.output.filename,
    ]);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: t('summary.copyLog') })));
    expect(writeText).toHaveBeenCalledWith(`${operations[1]!.output.filename}\nInvalid data found when processing input`);
    expect(store().notifications.at(-1)).toMatchObject({ i18nKey: 'summary.copied', ttlMs: 2000 });
    refuseClipboard();
    const shown = store().notifications.length;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: t('summary.copyLog') })));
    expect(store().notifications.slice(shown)).toMatchObject([{ level: 'error', i18nKey: 'summary.copyFailed' }]);

    fireEvent.click(screen.getByRole('button', { name: t('summary.hideFailed') }));
    expect(screen.queryAllByRole('listitem')).toEqual([]);

    fireEvent.click(screen.getByRole('button', { name: t('summary.clearCompleted') }));
    expect(store().ui.executionSummaryOpen).toBe(false);
    expect(store().currentPlan!.operations.map((op) => op.status)).toEqual(['failed', 'failed']);
    expect(store().currentPlan!.totals.operations).toBe(4);
  });

  it("copies a failed operation's reason as shown, its ffmpeg command quoted for a shell and ffmpeg's last lines", async () => {
    const writeText = vi.fn(async (_text: string) => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const operations = finishRun(['failed', 'failed'], { 0: 'Output check: the audio track 2 (ep01 ru.wav) lasts 7.1 s', 1: 'Conversion failed!' });
    const ffmpegArgs = ['/usr/bin/ffmpeg', '-i', '/m/Promo.mov', '-metadata:s:a:0', "title=Director's cut", '/m/.Promo.trackweld-0a1b2c3d.mov'];
    act(() => {
      store().updateOperation(operations[0]!.id, {
        outputCheck: { status: 'failed', problems: [{ code: 'audio_short', actual: 7.1, expected: 8, detail: '2', track: 2, file: 'ep01 ru.wav' }] },
        ffmpegArgs,
        diagnostics: ['… 3 earlier lines not shown', '[aac @ 0x1] Too many bits'],
      });
      // ffmpeg's own words are the reason already: its last lines are not told twice.
      store().updateOperation(operations[1]!.id, { ffmpegArgs: ['/usr/bin/ffmpeg', '-y'], diagnostics: ['Conversion failed!'] });
      void i18n.changeLanguage('ru');
    });
    render(<ExecutionSummary />);
    fireEvent.click(screen.getByRole('button', { name: t('summary.showFailed') }));
    const [checkCopy, ffmpegCopy] = screen.getAllByRole('button', { name: t('summary.copyLog') });
    await act(async () => fireEvent.click(checkCopy!));
    expect(writeText).toHaveBeenLastCalledWith(
      [
        operations[0]!.output.filename,
        'Проверка результата: аудиодорожка 2 (ep01 ru.wav) длится 7,1 с, ожидалось 8,0 с — аудиофайл, возможно, обрезан',
        '',
        'Команда ffmpeg:',
        `/usr/bin/ffmpeg -i /m/Promo.mov -metadata:s:a:0 'title=Director'\\''s cut' /m/.Promo.trackweld-0a1b2c3d.mov`,
        '',
        'Последние строки ffmpeg:',
        '… 3 earlier lines not shown',
        '[aac @ 0x1] Too many bits',
      ].join('\n'),
    );
    await act(async () => fireEvent.click(ffmpegCopy!));
    expect(writeText).toHaveBeenLastCalledWith(
      [operations[1]!.output.filename, 'Conversion failed!', '', 'Команда ffmpeg:', '/usr/bin/ffmpeg -y'].join('\n'),
    );
  });

  it('with nothing succeeded the folder button is disabled; cleared failures show "—"; Escape and the backdrop close', () => {
    finishRun(['failed', 'cancelled'], {}, 59499);
    act(() => getAppStore().setState({ currentPlan: { ...store().currentPlan!, operations: [] } }));
    render(<ExecutionSummary />);
    expect(screen.getByRole('dialog').textContent).toContain(t('summary.duration', { time: '0:59' }));
    expect((screen.getByRole('button', { name: t('summary.openOutput') }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: t('summary.showFailed') }));
    expect(screen.getByText('—')).toBeTruthy();

    fireEvent.keyDown(document, { key: 'Escape' });
    expect(store().ui.executionSummaryOpen).toBe(false);
    act(() => store().setExecutionSummaryOpen(true));
    // opened again: the list starts hidden
    expect(screen.getByRole('button', { name: t('summary.showFailed') })).toBeTruthy();
    fireEvent.click(screen.getByTestId('modal-backdrop'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
