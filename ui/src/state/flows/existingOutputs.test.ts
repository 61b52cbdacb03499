// The page's side of outputs already there, against the fake backend's files: the plan is told after each
// re-plan and after a run, Start asks as the setting says and sends the answer, and the notice of an interrupted run.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../backend/bridge';
import { buildPlan } from '../rules/planning/planner';
import { outputPathsOf } from '../rules/planning/existingOutputs';
import { createAppStore, type AppStore } from '../store/store';
import { FakeBackend } from '../testkit/fakeBackend';
import type { ExecutionPlan, ExistingOutputsChoice, ExistingOutputsSetting } from '../rules/types';
import { audio, sequentialIds, video } from '../rules/__fixtures__/media';
import { runTexts } from '../../texts/runTexts';
import { i18n } from '../../texts/i18n';
import { notificationText } from '../rules/settings/notifications';
import { createRunControl, EXECUTION_EVENTS as E, type RunControl } from './runControl';
import { startOutputInspection } from './outputInspection';
import { interruptedRunOf, tellInterruptedRun } from './startup';

const NOW = new Date('2026-05-10T12:00:00.000Z');
const OUTPUTS = ['/out/clip_x.mov', '/out/clip_y.mov', '/out/clip_z.mov'];

let backend: FakeBackend;
let store: AppStore;
let stopInspection: () => void;
let asked: { count: number; names: string[] }[];
let answer: ExistingOutputsChoice | null;

function runControl(ask = true): RunControl {
  return createRunControl(store, {
    now: () => NOW,
    newId: sequentialIds('run'),
    playDoneSound: () => {},
    reportTexts: (language) => runTexts[language].report,
    ...(ask
      ? {
          askExistingOutputs: async (question: { count: number; names: string[] }) => {
            asked.push(question);
            return answer;
          },
        }
      : {}),
  });
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const sentPlans = () => backend.calls.filter((call) => call.command === 'execute_plan').map((call) => (call.args.args as { plan: ExecutionPlan }).plan);
const warningOf = (plan: ExecutionPlan | null) => plan?.warnings.find((entry) => entry.code === 'OUTPUTS_EXIST');

beforeEach(() => {
  store = createAppStore({ storage: null, newId: sequentialIds('id'), now: () => NOW });
  const taskId = store.getState().tasks[0]!.id;
  store.getState().addVideos(taskId, [video('/v/clip.mov')]);
  store.getState().addAudios(taskId, [audio('/out/x.wav'), audio('/out/y.wav'), audio('/out/z.wav')]);
  backend = new FakeBackend({ execute_plan: (args) => ({ executionId: (args.args as { plan: ExecutionPlan }).plan.id }) });
  setTransport(backend);
  asked = [];
  answer = null;
  stopInspection = startOutputInspection(store);
});
afterEach(() => {
  stopInspection();
  setTransport(null);
});

function showPlan(): ExecutionPlan {
  const { tasks, settings } = store.getState();
  const plan = buildPlan(tasks, settings, NOW, sequentialIds(`preview-${Math.random()}`));
  store.getState().setPlan(plan);
  return plan;
}

describe('the plan told of its existing outputs', () => {
  it('asks once per plan for its output paths, and again when a run of it ends', async () => {
    backend.files.set(OUTPUTS[0]!, { fileId: '1:1' });
    backend.files.set(OUTPUTS[2]!, { fileId: '1:3' });
    const plan = showPlan();
    expect(outputPathsOf(plan)).toEqual(OUTPUTS);
    await settle();
    expect(backend.calls.map((call) => [call.command, call.args])).toEqual([['inspect_outputs', { paths: OUTPUTS }]]);
    const shown = store.getState().currentPlan!;
    expect(warningOf(shown)?.context).toEqual({ count: 2, names: 'clip_x.mov, clip_z.mov', more: 0 });
    expect(shown.id).toBe(plan.id);

    // The run of a plan writes its outputs: once it has ended they are asked about again.
    const running = { ...shown, status: 'running' as const };
    store.getState().setPlan(running);
    await settle();
    backend.files.set(OUTPUTS[1]!, { fileId: '1:2' });
    store.getState().setPlanStatus('completed');
    await settle();
    expect(backend.commands()).toEqual(['inspect_outputs', 'inspect_outputs']);
    expect(warningOf(store.getState().currentPlan)?.context?.count).toBe(3);
  });

  it('drops an answer for a plan no longer shown, and a failed inspection changes nothing', async () => {
    backend.files.set(OUTPUTS[0]!, { fileId: '1:1' });
    showPlan();
    const newer = showPlan();
    await settle();
    expect(store.getState().currentPlan!.id).toBe(newer.id);
    expect(warningOf(store.getState().currentPlan)?.context?.count).toBe(1);

    backend.on('inspect_outputs', () => {
      throw { kind: 'Other', message: 'no' };
    });
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    const untold = showPlan();
    await settle();
    expect(store.getState().currentPlan).toBe(untold);
    expect(debug).toHaveBeenCalledWith('inspect_outputs failed', { kind: 'Other', message: 'no' });
    debug.mockRestore();
  });

  it('shows two outputs that are one file through a folder link as a conflict', async () => {
    const taskId = store.getState().tasks[0]!.id;
    store.getState().addAudios(taskId, [audio('/out/link/x.wav')]);
    backend.links.set('/out/link/clip_x.mov', '/out/clip_x.mov');
    showPlan();
    await settle();
    expect(store.getState().currentPlan!.errors.map((entry) => [entry.code, entry.context])).toEqual([
      ['CONFLICT_SAME_FILE', { count: 2, path: '/out/clip_x.mov', other: '/out/link/clip_x.mov' }],
    ]);
  });
});

describe('Start with outputs already there', () => {
  const start = async (setting: ExistingOutputsSetting, existing: string[]) => {
    for (const [i, path] of existing.entries()) backend.files.set(path, { fileId: `1:${i}` });
    store.getState().updateSettings({ existingOutputs: setting });
    showPlan();
    await settle();
    await runControl().start();
  };

  it.each([
    { setting: 'ask', existing: OUTPUTS, answer: 'replace', asks: true, sent: 'replace' },
    { setting: 'ask', existing: OUTPUTS, answer: 'skip-complete', asks: true, sent: 'skip-complete' },
    { setting: 'ask', existing: OUTPUTS, answer: null, asks: true, sent: null },
    { setting: 'replace', existing: OUTPUTS.slice(1), answer: null, asks: false, sent: 'replace' },
    { setting: 'skipComplete', existing: OUTPUTS, answer: null, asks: false, sent: 'skip-complete' },
    { setting: 'ask', existing: [], answer: null, asks: false, sent: undefined },
  ] as const)('$setting with $existing.length there, answered $answer: sends $sent', async (c) => {
    answer = c.answer;
    await start(c.setting, [...c.existing]);
    expect(asked).toEqual(c.asks ? [{ count: 3, names: ['clip_x.mov', 'clip_y.mov', 'clip_z.mov'] }] : []);
    if (c.sent === null) {
      expect(sentPlans()).toEqual([]);
      expect(store.getState().currentPlan!.status).not.toBe('running');
      return;
    }
    const [plan] = sentPlans();
    expect(plan!.existingOutputs).toBe(c.sent);
    expect(store.getState().currentPlan!.status).toBe('running');
  });

  it('sends the plan exactly as before when nothing is there', async () => {
    await start('ask', []);
    const [plan] = sentPlans();
    expect('existingOutputs' in plan!).toBe(false);
    expect(plan!.warnings.some((entry) => entry.code === 'OUTPUTS_EXIST')).toBe(false);
  });

  it('asks through the window dialog in the store, once, however often Start is pressed', async () => {
    backend.files.set(OUTPUTS[0]!, { fileId: '1:1' });
    showPlan();
    await settle();
    const rc = runControl(false);
    const first = rc.start();
    await settle();
    const question = store.getState().ui.existingOutputsQuestion;
    expect(question).toMatchObject({ count: 1, names: ['clip_x.mov'] });
    await rc.start();
    expect(store.getState().ui.existingOutputsQuestion).toBe(question);
    question!.answer('skip-complete');
    await first;
    expect(store.getState().ui.existingOutputsQuestion).toBeNull();
    expect(sentPlans().map((plan) => plan.existingOutputs)).toEqual(['skip-complete']);
  });

  it('refuses a plan whose outputs are one file, telling why', async () => {
    backend.files.set(OUTPUTS[0]!, { fileId: '7:7' });
    backend.files.set(OUTPUTS[1]!, { fileId: '7:7' });
    showPlan();
    await runControl().start();
    expect(sentPlans()).toEqual([]);
    expect(store.getState().notifications.map((n) => n.i18nKey)).toEqual(['validation.conflictSameFile']);
  });

  it('counts skipped and keeps where a failed output was left', async () => {
    await start('skipComplete', OUTPUTS);
    const rc = runControl();
    const id = store.getState().currentExecutionId!;
    const [a, b] = store.getState().currentPlan!.operations.map((operation) => operation.id);
    await rc.handleEvent(E.operationCompleted, { executionId: id, operationId: a, status: 'skipped', outputPath: OUTPUTS[0] });
    await rc.handleEvent(E.operationCompleted, {
      executionId: id,
      operationId: b,
      status: 'failed',
      error: 'Output check: …',
      failedOutputPath: '/out/clip_y.failed.mov',
    });
    const [first, second] = store.getState().currentPlan!.operations;
    expect(first).toMatchObject({ status: 'skipped', progress: 1 });
    expect(second).toMatchObject({ status: 'failed', failedOutputPath: '/out/clip_y.failed.mov' });
    await rc.handleEvent(E.executionCompleted, { executionId: id, summary: { success: 0, failed: 1, cancelled: 1, skipped: 1, durationMs: 5 } });
    expect(store.getState().lastExecutionSummary).toMatchObject({ skipped: 1, failed: 1 });
    expect(store.getState().lastOutputFolder).toBe('/out');
  });
});

describe('an interrupted run, told at start', () => {
  it.each([
    ['en', 1, 1, 'The last run was interrupted: 1 output was finished, 1 was not.'],
    ['en', 5, 3, 'The last run was interrupted: 5 outputs were finished, 3 were not.'],
    ['ru', 1, 2, 'Последний запуск был прерван: 1 результат был готов, 2 — нет.'],
    ['ru', 3, 0, 'Последний запуск был прерван: 3 результата были готовы, 0 — нет.'],
    ['ru', 11, 5, 'Последний запуск был прерван: 11 результатов были готовы, 5 — нет.'],
  ])('%s, %d finished and %d not', async (language, finished, unfinished, text) => {
    backend.interruptedRun = { finished, unfinished };
    await tellInterruptedRun(store);
    const [notice] = store.getState().notifications;
    expect(notice).toMatchObject({ level: 'warning' });
    expect(notice!.ttlMs).toBeUndefined();
    expect(notificationText(notice!, i18n.getFixedT(language))).toBe(text);
    // Taken once: the next start says nothing.
    await tellInterruptedRun(store);
    expect(store.getState().notifications).toHaveLength(1);
  });

  it('says nothing for no notice, one that cannot be read, or a backend without the command', async () => {
    for (const reply of [null, {}, { finished: -1, unfinished: 2 }, { finished: 0, unfinished: 0 }, { finished: '2', unfinished: 1 }]) {
      expect(interruptedRunOf(reply)).toBeNull();
    }
    backend.on('take_interrupted_run', () => {
      throw 'unknown command';
    });
    await tellInterruptedRun(store);
    expect(store.getState().notifications).toEqual([]);
  });
});
