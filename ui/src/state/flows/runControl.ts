// Everything the UI does for a run: starting and stopping it, folding the backend's execution events into the
// plan, and the end-of-run handling (output folder, delivery report, opening the folder, summary, sound). The
// global keyboard shortcuts (shortcuts.ts) and the first-launch ffmpeg download (ffmpegDownload.ts) live beside it.

import { isRecord } from '../rules/records';
import { BACKEND_EVENTS, backendBridge, errorText, listenToEvent, type Unsubscribe } from '../backend/bridge';
import { newUuid } from '../rules/ids';
import { outputCheckOf } from '../rules/outputCheck';
import { buildPlan } from '../rules/planner';
import { filesAwaitingProbe } from '../rules/tasks';
import { makeDeliveryReport } from './deliveryReport';
import type { Language } from '../rules/preferences';
import type { ReportTexts } from '../rules/reportTexts';
import type { AppState, AppStore } from '../store/store';
import type { ExecutionPlan, ExecutionSummary, IdGenerator, OperationPatch, PlanStatus } from '../rules/types';
import doneSoundUrl from '../../assets/done.mp3';

/** The events of a run. */
export const EXECUTION_EVENTS = {
  operationStarted: BACKEND_EVENTS.operationStarted,
  operationProgress: BACKEND_EVENTS.operationProgress,
  operationCompleted: BACKEND_EVENTS.operationCompleted,
  executionCompleted: BACKEND_EVENTS.executionCompleted,
} as const;

const isCount = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value >= 0;

// ---------------------------------------------------------------------------------------------------------------
// Reading the state

export const isRunning = (state: Pick<AppState, 'currentPlan'>): boolean => state.currentPlan?.status === 'running';

/**
 * Start waits for every file in play to be probed: an operation is named only once both of its files are, and
 * the preview's plan may date from before the last file was added (it is made 200 ms after a change).
 */
export const startAwaitsProbes = (state: Pick<AppState, 'tasks'>): boolean => filesAwaitingProbe(state.tasks) > 0;

export function canStart(state: Pick<AppState, 'currentPlan' | 'tasks'>): boolean {
  const plan = state.currentPlan;
  return (
    plan !== null &&
    !isRunning(state) &&
    plan.errors.length === 0 &&
    plan.totals.operations > 0 &&
    !startAwaitsProbes(state)
  );
}

// ---------------------------------------------------------------------------------------------------------------
// Event folding (pure)

export interface OperationUpdate {
  operationId: string;
  patch: OperationPatch;
}

/** The change an operation event makes to its operation; null for a payload that cannot be read. */
export function operationUpdateFor(event: string, payload: unknown, nowIso: string): OperationUpdate | null {
  if (!isRecord(payload) || typeof payload.operationId !== 'string') return null;
  const operationId = payload.operationId;
  switch (event) {
    case EXECUTION_EVENTS.operationStarted:
      return { operationId, patch: { status: 'running', startedAt: nowIso, progress: 0 } };
    case EXECUTION_EVENTS.operationProgress:
      if (typeof payload.percent !== 'number' || !Number.isFinite(payload.percent)) return null;
      return { operationId, patch: { progress: payload.percent } };
    case EXECUTION_EVENTS.operationCompleted: {
      const status = payload.status;
      if (status !== 'success' && status !== 'failed' && status !== 'cancelled') return null;
      const patch: OperationPatch = { status, finishedAt: nowIso, progress: status === 'success' ? 1 : undefined };
      if (typeof payload.error === 'string') patch.errorMessage = payload.error;
      const check = outputCheckOf(payload.check);
      if (check !== undefined) patch.outputCheck = check;
      return { operationId, patch };
    }
    default:
      return null;
  }
}

/**
 * The summary of an execution-completed payload; null only when the payload is not a record. A count that cannot
 * be read counts 0, so that a malformed summary still ends the run instead of leaving it shown as running.
 */
export function executionSummaryOf(payload: unknown): ExecutionSummary | null {
  if (!isRecord(payload)) return null;
  const summary = isRecord(payload.summary) ? payload.summary : {};
  const count = (value: unknown) => (isCount(value) ? value : 0);
  return {
    executionId: typeof payload.executionId === 'string' ? payload.executionId : '',
    success: count(summary.success),
    failed: count(summary.failed),
    cancelled: count(summary.cancelled),
    durationMs: count(summary.durationMs),
  };
}

/** A finished run is cancelled when anything was cancelled, else failed when anything failed. */
export function finishedPlanStatus(summary: ExecutionSummary): PlanStatus {
  if (summary.cancelled > 0) return 'cancelled';
  return summary.failed > 0 ? 'failed' : 'completed';
}

/** The folder of the plan's first successful operation. */
export function firstSuccessFolder(plan: ExecutionPlan | null): string | undefined {
  return plan?.operations.find((operation) => operation.status === 'success')?.output.folder;
}

// ---------------------------------------------------------------------------------------------------------------
// The completion sound

export const DONE_SOUND_VOLUME = 0.7;

/** Plays the completion sound; a web view that cannot play it stays silent. */
export function playDoneSound(): void {
  try {
    const audio = new Audio(doneSoundUrl);
    audio.volume = DONE_SOUND_VOLUME;
    void audio.play()?.catch(() => {});
  } catch {
    // no audio playback here
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Run control

export interface RunControlDeps {
  now: () => Date;
  newId: IdGenerator;
  playDoneSound: () => void;
  /** Called when a run starts, so that no pending re-plan replaces the running plan. */
  cancelPendingReplan: () => void;
  makeDeliveryReport: typeof makeDeliveryReport;
  /** The delivery report's texts in an interface language (the text tables live above the flows). */
  reportTexts: (language: Language) => ReportTexts;
}

export interface RunControl {
  canStart(): boolean;
  isRunning(): boolean;
  start(): Promise<void>;
  stop(): Promise<void>;
  /** Folds one backend event into the store; events are handled one at a time, in arrival order. */
  handleEvent(event: string, payload: unknown): Promise<void>;
  /** Subscribes to the four execution events (once); a subscription that fails is left out. */
  listen(): Promise<void>;
  /** Ends the subscriptions (the UI keeps them for its lifetime; tests end them). */
  unlisten(): void;
}

export function createRunControl(
  store: AppStore,
  overrides: Partial<RunControlDeps> & Pick<RunControlDeps, 'reportTexts'>,
): RunControl {
  const deps: RunControlDeps = {
    now: () => new Date(),
    newId: newUuid,
    playDoneSound,
    cancelPendingReplan: () => {},
    makeDeliveryReport,
    ...overrides,
  };
  let queue: Promise<void> = Promise.resolve();
  // Set while execute_plan is on its way: the id of the plan being started and the events that arrived for it
  // before the plan was shown as running. The backend may report a whole short run before its answer arrives;
  // those events are replayed once the plan is in place instead of being lost.
  let starting: { planId: string; early: [string, unknown][] } | null = null;
  let subscriptions: Unsubscribe[] | null = null;

  const state = () => store.getState();
  const nowIso = () => deps.now().toISOString();

  function applyOperationEvent(event: string, payload: unknown): void {
    const update = operationUpdateFor(event, payload, nowIso());
    if (update) state().updateOperation(update.operationId, update.patch);
  }

  async function completeExecution(payload: unknown): Promise<void> {
    const summary = executionSummaryOf(payload);
    if (!summary) return;
    const s = state();
    s.setPlanStatus(finishedPlanStatus(summary));
    s.setCurrentExecutionId(null);
    const folder = summary.success > 0 ? firstSuccessFolder(state().currentPlan) : undefined;
    if (folder !== undefined) s.setLastOutputFolder(folder);

    // What follows uses the preferences and the plan of this moment, however long the report takes.
    const preferences = state().appPreferences;
    const plan = state().currentPlan;
    if (preferences.deliveryReport && plan && summary.success > 0 && folder !== undefined) {
      try {
        await deps.makeDeliveryReport(plan, folder, {
          now: deps.now,
          appVersion: state().appVersion,
          texts: deps.reportTexts(preferences.language),
          warn: (i18nKey, ttlMs) => state().addNotification({ level: 'warning', i18nKey, ttlMs }),
        });
      } catch (error) {
        console.error('delivery report failed', error);
      }
    }
    if (preferences.openOutputAfterFinish && folder !== undefined) {
      backendBridge.openInFileManager(folder).catch(() => {});
    }
    state().setLastExecutionSummary(summary);
    state().setExecutionSummaryOpen(true);
    if (preferences.beepOnFinish) deps.playDoneSound();
  }

  async function dispatch(event: string, payload: unknown): Promise<void> {
    if (starting && isRecord(payload) && payload.executionId === starting.planId) {
      starting.early.push([event, payload]);
      return;
    }
    if (event === EXECUTION_EVENTS.executionCompleted) await completeExecution(payload);
    else applyOperationEvent(event, payload);
  }

  function handleEvent(event: string, payload: unknown): Promise<void> {
    const handled = queue.then(() => dispatch(event, payload));
    queue = handled.catch((error) => console.error(`handling ${event} failed`, error));
    return queue;
  }

  async function start(): Promise<void> {
    if (!canStart(state()) || starting) return;
    // A re-plan still pending from an edit just before Start stays pending until the run has really started:
    // when the fresh plan is refused or execute_plan fails, the preview must still catch up with that edit.
    const { tasks, settings, refusals } = state();
    const plan = buildPlan(tasks, settings, deps.now(), deps.newId, refusals);
    if (plan.errors.length > 0) {
      const unnamed = plan.errors.find((error) => error.code === 'OUTPUTS_AWAIT_PROBES');
      state().addNotification(
        unnamed
          ? { level: 'error', i18nKey: unnamed.i18nKey, i18nValues: unnamed.context }
          : { level: 'error', i18nKey: 'validation.conflictNames', i18nValues: { count: plan.errors.length } },
      );
      return;
    }
    starting = { planId: plan.id, early: [] };
    let early: [string, unknown][] = [];
    try {
      const { executionId } = await backendBridge.executePlan(plan);
      deps.cancelPendingReplan();
      state().setCurrentExecutionId(executionId);
      state().setPlan({ ...plan, status: 'running', startedAt: nowIso() });
      early = starting.early;
    } catch (error) {
      state().setPlanStatus('failed');
      state().setCurrentExecutionId(null);
      state().addNotification({ level: 'error', text: errorText(error) });
    } finally {
      starting = null;
    }
    for (const [event, payload] of early) void handleEvent(event, payload);
  }

  async function stop(): Promise<void> {
    const executionId = state().currentExecutionId;
    if (executionId === null) return;
    try {
      await backendBridge.cancelExecution(executionId);
    } catch {
      // the backend reports the end of the run through its events either way
    }
  }

  async function listen(): Promise<void> {
    if (subscriptions) return;
    subscriptions = [];
    const subscribed = await Promise.allSettled(
      Object.values(EXECUTION_EVENTS).map((event) =>
        Promise.resolve().then(() => listenToEvent(event, (payload) => void handleEvent(event, payload))),
      ),
    );
    for (const result of subscribed) if (result.status === 'fulfilled') subscriptions.push(result.value);
  }

  function unlisten(): void {
    for (const unsubscribe of subscriptions ?? []) unsubscribe();
    subscriptions = null;
  }

  return {
    canStart: () => canStart(state()),
    isRunning: () => isRunning(state()),
    start,
    stop,
    handleEvent,
    listen,
    unlisten,
  };
}
