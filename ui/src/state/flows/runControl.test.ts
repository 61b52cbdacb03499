import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BACKEND_EVENTS, setTransport } from '../backend/bridge';
import { buildPlan } from '../rules/planning/planner';
import {
  createFfmpegDownload,
  downloadFailure,
  downloadStateAfter,
  type DownloadViewState,
} from './ffmpegDownload';
import { createRunControl, EXECUTION_EVENTS as E, type RunControl } from './runControl';
import { handleShortcutKey, shortcutFor, type KeyInput } from './shortcuts';
import { createAppStore, type AppStore, type Timers } from '../store/store';
import { startReplanning } from './appStore';
import { FakeBackend } from '../testkit/fakeBackend';
import type { ExecutionPlan } from '../rules/types';
import { audio, sequentialIds, video } from '../rules/__fixtures__/media';
import { runTexts } from '../../texts/runTexts';

const reportTexts = (language: 'en' | 'ru') => runTexts[language].report;

const NOW = new Date('2026-05-10T12:00:00.000Z');

let backend: FakeBackend;
let store: AppStore;
let log: string[];
let rc: RunControl;

/** A store whose one task pairs a video with three audios in /out/a, /out/b and /out/c. */
function setUp(): void {
  store = createAppStore({ storage: null, newId: sequentialIds('id'), now: () => NOW });
  const taskId = store.getState().tasks[0]!.id;
  // A source with a timecode: the report asks whether each output kept it.
  store.getState().addVideos(taskId, [video('/v/clip.mov', { timecode: '01:00:00:00' })]);
  store.getState().addAudios(taskId, [audio('/out/a/x.wav'), audio('/out/b/y.wav'), audio('/out/c/z.wav')]);
  const { tasks, settings } = store.getState();
  store.getState().setPlan(buildPlan(tasks, settings, NOW, sequentialIds('preview')));
  log = [];
  backend = new FakeBackend({
    execute_plan: (args) => ({ executionId: (args.args as { plan: ExecutionPlan }).plan.id }),
    cancel_execution: () => null,
    open_in_file_manager: (args) => log.push(`open ${(args.args as { path: string }).path}`) && null,
    probe_video: () => ({ timecode: '01:00:00:00' }),
    write_text_file: () => log.push('write') && null,
  });
  setTransport(backend);
  rc = createRunControl(store, { now: () => NOW, newId: sequentialIds('run'), playDoneSound: () => log.push('sound'), reportTexts });
  store.subscribe((state, previous) => {
    if (state.lastExecutionSummary !== previous.lastExecutionSummary) log.push('summary');
    if (state.ui.executionSummaryOpen && !previous.ui.executionSummaryOpen) log.push('summary open');
  });
}

const ops = () => store.getState().currentPlan!.operations;
const completed = (executionId: string, success: number, failed: number, cancelled: number) => ({
  executionId,
  summary: { success, failed, cancelled, durationMs: 1234 },
});

beforeEach(setUp);
afterEach(() => {
  rc.unlisten();
  setTransport(null);
});

describe('a run', () => {
  it('sends a fresh plan and shows it running', async () => {
    await rc.start();
    const plan = store.getState().currentPlan!;
    expect(plan.id).toBe('run-4'); // drawn by run control, not the preview's
    expect(plan).toMatchObject({ status: 'running', startedAt: NOW.toISOString() });
    expect(store.getState().currentExecutionId).toBe('run-4');
    expect(backend.commands()).toEqual(['inspect_outputs', 'execute_plan']);
    expect((backend.calls[1]!.args.args as { plan: ExecutionPlan }).plan.status).toBe('idle');
    expect(rc.canStart()).toBe(false);
  });

  it('folds events and ends a run of success, failure and cancellation in order', async () => {
    store.getState().setAppPreference('deliveryReport', true);
    store.getState().setAppPreference('openOutputAfterFinish', true);
    store.getState().setAppPreference('beepOnFinish', true);
    await rc.start();
    const [a, b, c] = ops().map((operation) => operation.id);
    const id = store.getState().currentExecutionId!;

    await rc.handleEvent(E.operationStarted, { executionId: id, operationId: a, output: 'x' });
    expect(ops()[0]).toMatchObject({ status: 'running', progress: 0, startedAt: NOW.toISOString() });
    await rc.handleEvent(E.operationProgress, { executionId: id, operationId: a, percent: 0.25 });
    await rc.handleEvent(E.operationProgress, { executionId: id, operationId: a, percent: 0.75 });
    expect(ops()[0]!.progress).toBe(0.75);
    await rc.handleEvent(E.operationCompleted, { executionId: id, operationId: a, status: 'success' });
    await rc.handleEvent(E.operationStarted, { executionId: id, operationId: b });
    await rc.handleEvent(E.operationCompleted, { executionId: id, operationId: b, status: 'failed', error: 'boom' });
    await rc.handleEvent(E.operationCompleted, { executionId: id, operationId: c, status: 'cancelled' });
    await rc.handleEvent(E.operationCompleted, { executionId: id, operationId: 'stranger', status: 'failed' });
    expect(ops().map((operation) => [operation.status, operation.progress, operation.errorMessage])).toEqual([
      ['success', 1, undefined],
      ['failed', undefined, 'boom'],
      ['cancelled', undefined, undefined],
    ]);

    await rc.handleEvent(E.executionCompleted, completed(id, 1, 1, 1));
    const state = store.getState();
    expect(state.currentPlan!.status).toBe('cancelled');
    expect(state.currentExecutionId).toBeNull();
    expect(state.lastOutputFolder).toBe('/out/a');
    expect(state.lastExecutionSummary).toEqual({ executionId: id, success: 1, failed: 1, cancelled: 1, skipped: 0, durationMs: 1234 });
    expect(log).toEqual(['write', 'open /out/a', 'summary', 'summary open', 'sound']);
    expect(backend.commands().filter((command) => command === 'probe_video')).toHaveLength(1);
  });

  it('waits for the report checks before the rest of the end of the run', async () => {
    store.getState().setAppPreference('deliveryReport', true);
    let answerProbe: (value: unknown) => void = () => {};
    backend.on('probe_video', () => new Promise((resolve) => (answerProbe = resolve)));
    await rc.start();
    const id = store.getState().currentExecutionId!;
    await rc.handleEvent(E.operationCompleted, { executionId: id, operationId: ops()[0]!.id, status: 'success' });

    const ending = rc.handleEvent(E.executionCompleted, completed(id, 1, 0, 0));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.getState().currentPlan!.status).toBe('completed');
    expect(store.getState().ui.executionSummaryOpen).toBe(false);
    answerProbe({});
    await ending;
    expect(store.getState().ui.executionSummaryOpen).toBe(true);
    expect(log).toEqual(['write', 'summary', 'summary open']);
  });

  it('writes no report and opens nothing after a run without success', async () => {
    store.getState().setAppPreference('deliveryReport', true);
    store.getState().setAppPreference('openOutputAfterFinish', true);
    store.getState().setLastOutputFolder('/earlier');
    await rc.start();
    const id = store.getState().currentExecutionId!;
    for (const operation of ops()) {
      await rc.handleEvent(E.operationCompleted, { executionId: id, operationId: operation.id, status: 'failed', error: 'x' });
    }
    await rc.handleEvent(E.executionCompleted, completed(id, 0, 3, 0));
    expect(store.getState().currentPlan!.status).toBe('failed');
    expect(store.getState().lastOutputFolder).toBe('/earlier');
    expect(log).toEqual(['summary', 'summary open']);
  });

  it('ends the run even when the summary cannot be read', async () => {
    await rc.start();
    await rc.handleEvent(E.executionCompleted, { executionId: 'run-4', summary: { success: 'many' } });
    expect(store.getState().currentPlan!.status).toBe('completed');
    expect(store.getState().currentExecutionId).toBeNull();
    expect(store.getState().lastExecutionSummary).toEqual({ executionId: 'run-4', success: 0, failed: 0, cancelled: 0, skipped: 0, durationMs: 0 });
  });

  it('keeps events that arrive before execute_plan answers', async () => {
    // the whole run is reported before the command's answer reaches the UI
    backend.on('execute_plan', (args) => {
      const plan = (args.args as { plan: ExecutionPlan }).plan;
      for (const operation of plan.operations) {
        backend.emit(E.operationCompleted, { executionId: plan.id, operationId: operation.id, status: 'success' });
      }
      backend.emit(E.executionCompleted, completed(plan.id, 3, 0, 0));
      return { executionId: plan.id };
    });
    await rc.listen();
    await rc.start();
    await rc.handleEvent('flush', null);
    expect(store.getState().currentPlan!.status).toBe('completed');
    expect(ops().map((operation) => operation.status)).toEqual(['success', 'success', 'success']);
    expect(store.getState().currentExecutionId).toBeNull();
  });

  it.each([
    ['an error object', { kind: 'Sidecar', message: 'ffmpeg not found' }, 'ffmpeg not found'],
    ['a plain refusal', 'invalid args for execute_plan: missing field `plan`', 'invalid args for execute_plan: missing field `plan`'],
  ])('marks the plan failed when execute_plan fails with %s', async (_, error, text) => {
    backend.on('execute_plan', () => {
      throw error;
    });
    await rc.start();
    const state = store.getState();
    expect(state.currentPlan!.status).toBe('failed');
    expect(state.currentExecutionId).toBeNull();
    expect(state.notifications).toMatchObject([{ level: 'error', text }]);
  });

  it('refuses a plan with name conflicts before calling the backend', async () => {
    // the preview still shows the plan from before the edit; the fresh plan names all three /out/clip.mov
    store.getState().setFormula([{ id: 'video', uid: 'only-video' }]);
    store.getState().updateSettings({ outputMode: 'custom', customOutputPath: '/out' });
    await rc.start();
    expect(backend.calls).toEqual([]);
    expect(store.getState().notifications).toMatchObject([
      { level: 'error', i18nKey: 'validation.conflictNames', i18nValues: { count: 1 } },
    ]);
  });

  it('starts one run however often Start is pressed while the first start is on its way', async () => {
    await Promise.all([rc.start(), rc.start()]);
    expect(backend.commands()).toEqual(['inspect_outputs', 'execute_plan']);
  });

  it('stops by asking the backend and changes nothing by itself', async () => {
    await rc.stop(); // nothing running: nothing sent
    await rc.start();
    backend.on('cancel_execution', () => {
      throw { kind: 'ExecutionNotFound', message: 'gone' };
    });
    await rc.stop();
    expect(backend.calls.at(-1)).toEqual({ command: 'cancel_execution', args: { args: { executionId: 'run-4' } } });
    expect(store.getState().currentPlan!.status).toBe('running');
  });

  it('subscribes once and leaves out a subscription that fails', async () => {
    backend.refusedEvents.add(E.operationStarted);
    await rc.listen();
    await rc.listen();
    expect(Object.values(E).map((event) => backend.listenerCount(event))).toEqual([0, 1, 1, 1]);
    await rc.start();
    backend.emit(E.operationProgress, { executionId: 'run-4', operationId: ops()[1]!.id, percent: 0.5 });
    await rc.handleEvent('flush', null);
    expect(ops()[1]!.progress).toBe(0.5);
  });
});

// Several operations at once: their events interleave by operation id. Each step is [operation, event, value]
// with the operations a, b, c of the plan (output folders /out/a, /out/b, /out/c); "stop" presses Stop.
type Step = ['a' | 'b' | 'c', 'start' | 'progress' | 'success' | 'failed' | 'cancelled', number?] | ['stop'];
describe('several operations at once', () => {
  it.each<{ name: string; steps: Step[]; summary: [number, number, number]; rows: [string, number | undefined][]; plan: string; folder: string | null }>([
    {
      name: 'all three interleaved, the second ending first',
      steps: [['a', 'start'], ['b', 'start'], ['a', 'progress', 0.3], ['c', 'start'], ['b', 'progress', 0.6], ['b', 'success'],
        ['a', 'progress', 0.9], ['c', 'progress', 0.5], ['a', 'success'], ['c', 'success']],
      summary: [3, 0, 0],
      rows: [['success', 1], ['success', 1], ['success', 1]],
      plan: 'completed',
      folder: '/out/a',
    },
    {
      name: 'a failure while the others go on',
      steps: [['a', 'start'], ['b', 'start'], ['a', 'failed'], ['b', 'progress', 0.5], ['c', 'start'], ['c', 'progress', 0.2], ['b', 'success'], ['c', 'success']],
      summary: [2, 1, 0],
      rows: [['failed', undefined], ['success', 1], ['success', 1]],
      plan: 'failed',
      folder: '/out/b',
    },
    {
      name: 'Stop with two running and one queued',
      steps: [['a', 'start'], ['b', 'start'], ['a', 'progress', 0.4], ['b', 'progress', 0.7], ['stop'], ['b', 'cancelled'], ['a', 'cancelled'], ['c', 'cancelled']],
      summary: [0, 0, 3],
      rows: [['cancelled', undefined], ['cancelled', undefined], ['cancelled', undefined]],
      plan: 'cancelled',
      folder: null,
    },
    {
      name: 'start and progress of an ended operation coming late change nothing',
      steps: [['a', 'start'], ['b', 'start'], ['a', 'success'], ['a', 'progress', 0.4], ['b', 'failed'], ['b', 'start'], ['c', 'start'], ['c', 'success']],
      summary: [2, 1, 0],
      rows: [['success', 1], ['failed', undefined], ['success', 1]],
      plan: 'failed',
      folder: '/out/a',
    },
    {
      name: 'endings that never arrived: the rows do not stay running or queued',
      steps: [['a', 'start'], ['b', 'start'], ['b', 'progress', 0.5], ['a', 'success']],
      summary: [1, 0, 2],
      rows: [['success', 1], ['cancelled', undefined], ['cancelled', undefined]],
      plan: 'cancelled',
      folder: '/out/a',
    },
  ])('$name', async ({ steps, summary, rows, plan, folder }) => {
    await rc.start();
    const id = store.getState().currentExecutionId!;
    const idOf = { a: ops()[0]!.id, b: ops()[1]!.id, c: ops()[2]!.id };
    const progressSeen = new Map<string, number | undefined>();
    for (const step of steps) {
      if (step[0] === 'stop') {
        await rc.stop();
        expect(backend.commands().at(-1)).toBe('cancel_execution');
        continue;
      }
      const [op, what, value] = step;
      const operationId = idOf[op];
      if (what === 'start') await rc.handleEvent(E.operationStarted, { executionId: id, operationId });
      else if (what === 'progress') await rc.handleEvent(E.operationProgress, { executionId: id, operationId, percent: value });
      else await rc.handleEvent(E.operationCompleted, { executionId: id, operationId, status: what, ...(what === 'failed' ? { error: `${op} broke` } : {}) });
      // Every other operation keeps its own state: only the one named by the event changes.
      for (const [other, otherId] of Object.entries(idOf)) {
        const now = ops().find((operation) => operation.id === otherId)!;
        if (other !== op) expect(now.progress).toBe(progressSeen.get(otherId));
        progressSeen.set(otherId, now.progress);
      }
    }
    expect(store.getState().currentPlan!.status).toBe('running');
    await rc.handleEvent(E.executionCompleted, completed(id, ...summary));
    const state = store.getState();
    expect(ops().map((operation) => [operation.status, operation.progress])).toEqual(rows);
    const count = (status: string) => ops().filter((operation) => operation.status === status).length;
    expect([count('success'), count('failed'), count('cancelled')]).toEqual(summary);
    expect(ops().filter((operation) => operation.status === 'failed').map((operation) => operation.errorMessage)).toEqual(
      rows.flatMap(([status], i) => (status === 'failed' ? [`${'abc'[i]} broke`] : [])),
    );
    expect(state.currentPlan!.status).toBe(plan);
    expect(state.currentExecutionId).toBeNull();
    expect(state.lastOutputFolder).toBe(folder);
    expect(state.lastExecutionSummary).toMatchObject({ success: summary[0], failed: summary[1], cancelled: summary[2], durationMs: 1234 });
    expect(state.ui.executionSummaryOpen).toBe(true);
  });
});

describe('Start while files are being probed', () => {
  // The preview's plan was made before the file came: it has no error, and names every operation it knows.
  const taskId = () => store.getState().tasks[0]!.id;
  it.each([
    ['a file waiting for its probe', false, () => store.getState().addAudios(taskId(), [audio('/out/d/w.wav', null)])],
    ['a file being probed', false, () => store.getState().addVideos(taskId(), [video('/v/b.mov', null, { status: 'analyzing' })])],
    ['an unticked file waiting', true, () => store.getState().addAudios(taskId(), [audio('/out/d/w.wav', null, { enabled: false })])],
    [
      'a file waiting in a disabled task',
      true,
      () => {
        store.getState().addTask();
        const other = store.getState().tasks[1]!.id;
        store.getState().addAudios(other, [audio('/out/d/w.wav', null)]);
        store.getState().toggleTask(other);
      },
    ],
  ])('with %s: can start %s', async (_, startable, add) => {
    expect(rc.canStart()).toBe(true);
    add();
    expect(rc.canStart()).toBe(startable);
    // Ctrl+Enter obeys the same rule as the button.
    const event = new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, cancelable: true, bubbles: true });
    handleShortcutKey(event, store, rc);
    await rc.handleEvent('flush', null);
    expect(backend.commands()).toEqual(startable ? ['inspect_outputs', 'execute_plan'] : []);
  });

  it('names the wait, not a conflict, when a fresh plan still has operations without a name', async () => {
    // Start is held back by the rule above; the planner's own refusal is the second line of defence.
    const unprobed = createAppStore({ storage: null, newId: sequentialIds('u'), now: () => NOW });
    const id = unprobed.getState().tasks[0]!.id;
    unprobed.getState().addVideos(id, [video('/v/clip.mov', null, { status: 'ok' })]);
    unprobed.getState().addAudios(id, [audio('/out/a/x.wav')]);
    const { tasks, settings } = unprobed.getState();
    unprobed.getState().setPlan({ ...buildPlan(tasks, settings, NOW, sequentialIds('p')), errors: [] });
    await createRunControl(unprobed, { now: () => NOW, newId: sequentialIds('r'), reportTexts }).start();
    expect(backend.calls).toEqual([]);
    expect(unprobed.getState().notifications).toMatchObject([
      { level: 'error', i18nKey: 'validation.outputsAwaitProbes', i18nValues: { count: 1 } },
    ]);
  });
});

describe('the preview after a start that did not start', () => {
  // Timers run by hand, so the test decides when the 200 ms re-plan fires.
  function manualTimers(): Timers & { fire(): void } {
    const pending = new Map<number, () => void>();
    let next = 0;
    return {
      setTimeout: (callback) => (pending.set(++next, callback), next),
      clearTimeout: (handle) => void pending.delete(handle as number),
      fire: () => [...pending].forEach(([handle, callback]) => (pending.delete(handle), callback())),
    };
  }

  it.each([
    [
      'the fresh plan has errors',
      () => {
        store.getState().setFormula([{ id: 'video', uid: 'only-video' }]);
        store.getState().updateSettings({ outputMode: 'custom', customOutputPath: '/out' });
      },
    ],
    [
      'execute_plan fails',
      () => {
        backend.on('execute_plan', () => {
          throw { kind: 'Sidecar', message: 'ffmpeg not found' };
        });
        store.getState().updateSettings({ outputMode: 'custom', customOutputPath: '/elsewhere' });
      },
    ],
  ])('catches up with an edit made just before Start when %s', async (_, edit) => {
    const timers = manualTimers();
    const { scheduler, stop } = startReplanning(store, { timers, newId: sequentialIds('preview'), now: () => NOW });
    timers.fire();
    rc = createRunControl(store, { now: () => NOW, newId: sequentialIds('run'), cancelPendingReplan: scheduler.cancel, reportTexts });
    edit(); // Start pressed within the re-plan delay
    await rc.start();
    expect(store.getState().currentExecutionId).toBeNull();
    timers.fire();
    const { tasks, settings } = store.getState();
    const fresh = buildPlan(tasks, settings, NOW, sequentialIds('check'));
    expect(store.getState().currentPlan!.errors.length).toBe(fresh.errors.length);
    expect(store.getState().currentPlan!.operations.map((operation) => operation.output.folder)).toEqual(
      fresh.operations.map((operation) => operation.output.folder),
    );
    stop();
  });
});

describe('keyboard shortcuts', () => {
  const key = (k: string, mods: Partial<KeyInput> = {}): KeyInput => ({ key: k, metaKey: false, ctrlKey: true, ...mods });

  it.each([
    [key('Enter'), 'start'],
    [key('.'), 'stop'],
    [key('n'), 'addTask'],
    [key('N', { metaKey: true, ctrlKey: false }), 'addTask'],
    [key('s'), 'openPresetSave'],
    [key('O'), 'togglePresetList'],
    [key(','), 'toggleSettings'],
    [key('?'), 'openHelp'],
    [key('/', { shiftKey: true }), 'openHelp'],
    [key('F1', { ctrlKey: false }), 'openHelp'],
    [key('F1'), null],
    [key('l'), 'switchLanguage'],
    [key('д', { code: 'KeyL' }), 'switchLanguage'],
    [key('Enter', { ctrlKey: false }), null],
    [key('x'), null],
  ] as const)('%o → %s', (input, action) => {
    expect(shortcutFor(input)).toBe(action);
  });

  function press(k: string, mods: Partial<KeyboardEventInit> = {}, target: EventTarget = document.body): KeyboardEvent {
    const event = new KeyboardEvent('keydown', { key: k, ctrlKey: true, cancelable: true, bubbles: true, ...mods });
    Object.defineProperty(event, 'target', { value: target });
    handleShortcutKey(event, store, rc);
    return event;
  }

  it('leaves blocked keys to the web view but opens the help over a dialog', async () => {
    store.getState().setHelpOpen(true, 'duration');
    const start = press('Enter');
    expect(start.defaultPrevented).toBe(false);
    expect(backend.calls).toEqual([]);

    store.getState().setHelpOpen(false);
    store.getState().showConfirmDialog({ title: 't', body: 'b', onConfirm: () => {} });
    const help = press('F1', { ctrlKey: false });
    expect(help.defaultPrevented).toBe(true);
    expect(store.getState().ui).toMatchObject({ helpOpen: true, helpAnchor: 'about' });
  });

  it('acts on free keys and ignores keys typed into text fields', () => {
    const input = document.createElement('input');
    expect(press('n', {}, input).defaultPrevented).toBe(false);
    expect(store.getState().tasks).toHaveLength(1);

    expect(press('n').defaultPrevented).toBe(true);
    press('l');
    press(',');
    press('o');
    const state = store.getState();
    expect(state.tasks).toHaveLength(2);
    expect(state.appPreferences.language).toBe('en');
    expect(state.ui).toMatchObject({ globalSettingsExpanded: false, presetDropdownOpen: true });
  });
});

describe('ffmpeg download', () => {
  it.each([
    [{ phase: 'started', totalBytes: 44497679 }, { phase: 'downloading', receivedBytes: 0, totalBytes: 44497679 }],
    [{ phase: 'downloading', receivedBytes: 262144, totalBytes: 44497679 }, { phase: 'downloading', receivedBytes: 262144, totalBytes: 44497679 }],
    [{ phase: 'verifying' }, { phase: 'installing' }],
    [{ phase: 'extracting' }, { phase: 'installing' }],
    [{ phase: 'finalizing' }, { phase: 'installing' }],
    [{ phase: 'done' }, { phase: 'preparing' }],
    [{ phase: 'error', kind: 'diskFull', message: 'No space left' }, { phase: 'error', kind: 'diskFull', message: 'No space left' }],
  ])('event %o gives %o', (payload, expected) => {
    expect(downloadStateAfter({ phase: 'preparing' }, payload)).toEqual(expected);
  });

  it.each([
    [{ kind: 'Other', message: '{"kind":"corrupted","message":"SHA-256 mismatch: expected a, got b"}' }, 'corrupted', 'SHA-256 mismatch: expected a, got b'],
    [{ kind: 'Other', message: 'HTTP 404 Not Found' }, 'other', 'HTTP 404 Not Found'],
    ['invalid args', 'other', 'invalid args'],
    [{ kind: 'Other', message: '[1,2]' }, 'other', '[1,2]'],
  ])('reads the failure %o', (error, kind, message) => {
    expect(downloadFailure(error)).toEqual({ kind, message });
  });

  it('follows one attempt at a time, stores the status and unsubscribes', async () => {
    const states: DownloadViewState[] = [];
    const statuses: unknown[] = [];
    let finish: () => void = () => {};
    backend.on('start_ffmpeg_download', () => {
      backend.emit(BACKEND_EVENTS.ffmpegDownloadProgress, { phase: 'started', totalBytes: 100 });
      return new Promise<null>((resolve) => (finish = () => resolve(null)));
    });
    backend.on('get_ffmpeg_status', () => ({ available: true, version: '8.1' }));
    const download = createFfmpegDownload((status) => statuses.push(status), (state) => states.push(state));

    const first = download.attempt();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await download.attempt(); // refused while the first runs
    backend.emit(BACKEND_EVENTS.ffmpegDownloadProgress, { phase: 'verifying' });
    finish();
    await first;

    expect(backend.commands()).toEqual(['start_ffmpeg_download', 'get_ffmpeg_status']);
    expect(states.map((state) => state.phase)).toEqual(['downloading', 'installing']);
    expect(statuses).toEqual([{ available: true, version: '8.1' }]);
    expect(backend.listenerCount(BACKEND_EVENTS.ffmpegDownloadProgress)).toBe(0);

    backend.on('start_ffmpeg_download', () => {
      throw { kind: 'Other', message: '{"kind":"noInternet","message":"timed out"}' };
    });
    await download.attempt();
    expect(download.state()).toEqual({ phase: 'error', kind: 'noInternet', message: 'timed out' });
    expect(backend.listenerCount(BACKEND_EVENTS.ffmpegDownloadProgress)).toBe(0);
  });

  it('takes a hand-picked ffmpeg and ignores a failed cancel', async () => {
    const statuses: unknown[] = [];
    backend.on('pick_custom_ffmpeg_path', () => null);
    backend.on('cancel_ffmpeg_download', () => {
      throw 'nothing to cancel';
    });
    const download = createFfmpegDownload((status) => statuses.push(status));
    await download.pickManually();
    await download.cancel();
    expect(statuses).toEqual([]);
    backend.on('pick_custom_ffmpeg_path', () => '/opt/ffmpeg');
    backend.on('get_ffmpeg_status', () => ({ available: true }));
    await download.pickManually();
    expect(statuses).toEqual([{ available: true }]);
    vi.restoreAllMocks();
  });
});
