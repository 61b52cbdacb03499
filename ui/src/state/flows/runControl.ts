// Everything the UI does for a run: starting and stopping it, folding the backend's execution events into the
// plan, and the end-of-run handling (output folder, delivery report, opening the folder, summary, sound). The
// global keyboard shortcuts (shortcuts.ts) and the first-launch ffmpeg download (ffmpegDownload.ts) live beside it.

import { isRecord } from '../rules/records';
import {
  BACKEND_EVENTS,
  backendBridge,
  checkConnection,
  connectionState,
  errorText,
  isAppError,
  isConnectionLost,
  listenToEvent,
  type Unsubscribe,
} from '../backend/bridge';
import { newUuid } from '../rules/intake/ids';
import { outputCheckOf } from '../rules/delivery/outputCheck';
import { buildPlan } from '../rules/planning/planner';
import { filesAwaitingProbe } from '../rules/intake/tasks';
import { makeDeliveryReport, readOutputEarly } from './deliveryReport';
import { probeLimiterOf } from './fileIntake';
import {
  existingOutputPaths,
  existingOutputsChoice,
  NAMED_EXISTING,
  outputPathsOf,
  withExistingOutputs,
  withInspection,
} from '../rules/planning/existingOutputs';
import { inspectOutputs } from './outputInspection';
import type { Language } from '../rules/settings/preferences';
import type { ReportTexts } from '../rules/delivery/reportTexts';
import type { AppState, AppStore } from '../store/store';
import type { NewNotification } from '../rules/settings/notifications';
import type {
  ExecutionPlan,
  ExecutionSummary,
  ExistingOutputsChoice,
  IdGenerator,
  OperationPatch,
  PlanStatus,
  ReplacementOperation,
  ValidationEntry,
} from '../rules/types';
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

/** Start waits for the sync analyses too: the plan on screen counts the pairs still analysed. */
export const startAwaitsSync = (state: Pick<AppState, 'currentPlan'>): boolean =>
  state.currentPlan?.errors.some((entry) => entry.code === 'SYNC_PENDING') === true;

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

// What a failed operation's event says of its ffmpeg run is kept within these counts whatever arrives (the backend
// sends fewer: the command up to 64 KiB, the last 20 lines).
const MAX_KEPT_ARGUMENTS = 4096;
const MAX_KEPT_DIAGNOSTICS = 64;

/** A list of texts, at most `max` of them (the first ones, or the last); undefined when the value is no such list. */
function textsOf(value: unknown, max: number, keep: 'first' | 'last'): string[] | undefined {
  if (!Array.isArray(value) || !value.every((item) => typeof item === 'string')) return undefined;
  if (value.length <= max) return value as string[];
  return (keep === 'first' ? value.slice(0, max) : value.slice(-max)) as string[];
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
      // "running" again for an operation whose state was unknown while the page had lost its server.
      return { operationId, patch: { status: 'running', progress: payload.percent } };
    case EXECUTION_EVENTS.operationCompleted: {
      const status = payload.status;
      if (status !== 'success' && status !== 'failed' && status !== 'cancelled' && status !== 'skipped') return null;
      const done = status === 'success' || status === 'skipped';
      const patch: OperationPatch = { status, finishedAt: nowIso, progress: done ? 1 : undefined };
      if (typeof payload.error === 'string') patch.errorMessage = payload.error;
      if (typeof payload.failedOutputPath === 'string' && payload.failedOutputPath !== '') patch.failedOutputPath = payload.failedOutputPath;
      const check = outputCheckOf(payload.check);
      if (check !== undefined) patch.outputCheck = check;
      const args = textsOf(payload.ffmpegArgs, MAX_KEPT_ARGUMENTS, 'first');
      if (args !== undefined) patch.ffmpegArgs = args;
      const said = textsOf(payload.diagnostics, MAX_KEPT_DIAGNOSTICS, 'last');
      if (said !== undefined) patch.diagnostics = said;
      return { operationId, patch };
    }
    default:
      return null;
  }
}

const FINISHED_STATUSES: ReadonlySet<string> = new Set(['success', 'failed', 'cancelled', 'skipped']);

/** Whether an operation has ended (its completed event came). */
export const hasFinished = (operation: Pick<ReplacementOperation, 'status'>): boolean => FINISHED_STATUSES.has(operation.status);

/**
 * Whether an event's change still applies to the operation as it is. Several operations run at once, so their
 * events interleave; an operation that has ended keeps its ending whatever start or progress of it comes late.
 */
export function eventApplies(event: string, operation: Pick<ReplacementOperation, 'status'>): boolean {
  return event === EXECUTION_EVENTS.operationCompleted || !hasFinished(operation);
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
    skipped: count(summary.skipped),
    durationMs: count(summary.durationMs),
  };
}

/** A finished run is cancelled when anything was cancelled, else failed when anything failed. */
export function finishedPlanStatus(summary: ExecutionSummary): PlanStatus {
  if (summary.cancelled > 0) return 'cancelled';
  return summary.failed > 0 ? 'failed' : 'completed';
}

/** The folder of the plan's first operation whose output is there: written, or kept as already complete. */
export function firstSuccessFolder(plan: ExecutionPlan | null): string | undefined {
  return plan?.operations.find((operation) => operation.status === 'success' || operation.status === 'skipped')?.output.folder;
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
  /** Asks what to do with the outputs already there: replace them, keep the complete ones, or not run (null). */
  askExistingOutputs: (question: { count: number; names: string[] }) => Promise<ExistingOutputsChoice | null>;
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

type EventHandler = (event: string, payload: unknown) => Promise<void>;

/**
 * The execution events, handled one at a time in arrival order. While execute_plan is on its way (`holdFor`), the
 * events of the plan being started are kept back: the backend may report a whole short run before its answer
 * arrives, and `release(true)` replays them once the plan is shown as running instead of losing them.
 */
interface EventQueue {
  push: EventHandler;
  holding(): boolean;
  holdFor(planId: string): void;
  /** Ends the hold: replays the events kept back, or drops them when the start failed. */
  release(replay: boolean): void;
}

function createEventQueue(handle: EventHandler): EventQueue {
  let queue: Promise<void> = Promise.resolve();
  let held: { planId: string; early: [string, unknown][] } | null = null;

  function push(event: string, payload: unknown): Promise<void> {
    const handled = queue.then(() => {
      if (held && isRecord(payload) && payload.executionId === held.planId) {
        held.early.push([event, payload]);
        return;
      }
      return handle(event, payload);
    });
    queue = handled.catch((error) => console.error(`handling ${event} failed`, error));
    return queue;
  }

  return {
    push,
    holding: () => held !== null,
    holdFor(planId) {
      held = { planId, early: [] };
    },
    release(replay) {
      const early = held?.early ?? [];
      held = null;
      if (replay) for (const [event, payload] of early) void push(event, payload);
    },
  };
}

/** The notification for a fresh plan with errors: its files still await probing, or its names conflict. */
export function refusedPlanNotification(errors: readonly ValidationEntry[]): NewNotification {
  const named = errors.find((error) => error.code === 'OUTPUTS_AWAIT_PROBES' || error.code === 'SYNC_PENDING' || error.code === 'LOUDNESS_PENDING' || error.code === 'CONFLICT_SAME_FILE');
  return named
    ? { level: 'error', i18nKey: named.i18nKey, i18nValues: named.context }
    : { level: 'error', i18nKey: 'validation.conflictNames', i18nValues: { count: errors.length } };
}

async function startRun(store: AppStore, deps: RunControlDeps, events: EventQueue): Promise<void> {
  if (!canStart(store.getState()) || events.holding()) return;
  // A re-plan still pending from an edit just before Start stays pending until the run has really started:
  // when the fresh plan is refused or execute_plan fails, the preview must still catch up with that edit.
  const { tasks, settings, refusals, syncFindings, meterReadings } = store.getState();
  const planned = buildPlan(tasks, settings, deps.now(), deps.newId, refusals, syncFindings, meterReadings);
  if (planned.errors.length > 0) {
    store.getState().addNotification(refusedPlanNotification(planned.errors));
    return;
  }
  // Held from here: a second Start while the outputs are looked at or the question is open starts nothing.
  events.holdFor(planned.id);
  let started = false;
  try {
    const plan = await withExistingChoice(planned, settings.existingOutputs, store, deps);
    if (plan === null) return;
    const { executionId } = await backendBridge.executePlan(plan);
    deps.cancelPendingReplan();
    store.getState().setCurrentExecutionId(executionId);
    store.getState().setPlan({ ...plan, status: 'running', startedAt: deps.now().toISOString() });
    started = true;
  } catch (error) {
    store.getState().setPlanStatus('failed');
    store.getState().setCurrentExecutionId(null);
    store.getState().addNotification({ level: 'error', text: errorText(error) });
  } finally {
    events.release(started);
  }
}

/**
 * The plan with what is at its outputs now: refused (null, told) when two of its outputs are one file, not run
 * (null) when the question is cancelled, else carrying the choice for the outputs already there.
 */
async function withExistingChoice(
  planned: ExecutionPlan,
  setting: AppState['settings']['existingOutputs'],
  store: AppStore,
  deps: RunControlDeps,
): Promise<ExecutionPlan | null> {
  const inspections = await inspectOutputs(outputPathsOf(planned));
  // A backend that cannot tell runs the plan as the setting says, without a question it could not ground.
  if (inspections === null) return withExistingOutputs(planned, setting === 'skipComplete' ? 'skip-complete' : 'replace', 0);
  const plan = withInspection(planned, inspections);
  if (plan.errors.length > 0) {
    store.getState().addNotification(refusedPlanNotification(plan.errors));
    return null;
  }
  const existing = existingOutputPaths(plan, inspections);
  let choice = existingOutputsChoice(setting, existing.length);
  if (choice === 'ask') {
    const names = existing.slice(0, NAMED_EXISTING).map((path) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1));
    const answer = await deps.askExistingOutputs({ count: existing.length, names });
    if (answer === null) return null;
    choice = answer;
  }
  return withExistingOutputs(plan, choice, existing.length);
}

/** The question in the store, for the window's dialog to show; answered once. */
function askInStore(store: AppStore): RunControlDeps['askExistingOutputs'] {
  return (question) =>
    new Promise((resolve) => {
      store.getState().setExistingOutputsQuestion({
        ...question,
        answer: (choice) => {
          store.getState().setExistingOutputsQuestion(null);
          resolve(choice);
        },
      });
    });
}

/**
 * While the page has lost its server, the operations that were queued or running may have gone on, ended or been
 * stopped there: they are marked unknown (no frozen percent), and stay so until an event of theirs comes.
 */
export function markRunUnknown(store: AppStore): void {
  if (!isRunning(store.getState())) return;
  store.getState().updateOperationsWhere((operation) => operation.status === 'queued' || operation.status === 'running', {
    status: 'unknown',
    progress: undefined,
  });
}

const hasUnknown = (state: AppState) => state.currentPlan?.operations.some((operation) => operation.status === 'unknown') === true;

async function stopRun(store: AppStore): Promise<void> {
  const executionId = store.getState().currentExecutionId;
  if (executionId === null) return;
  const unreachable = () => store.getState().addNotification({ level: 'error', i18nKey: 'connection.stopUnreachable' });
  if (connectionState() === 'lost') {
    // Told at once (a hung server would leave the call unanswered); the server is asked again meanwhile.
    checkConnection();
    unreachable();
    return;
  }
  try {
    await backendBridge.cancelExecution(executionId);
  } catch (error) {
    if (isConnectionLost(error)) return unreachable();
    // The backend reports the end of a run through its events. Only a run whose events this page lost with its
    // server can have ended unseen: the server knows no such run any more, so the page ends it too.
    const state = store.getState();
    if (isAppError(error) && error.kind === 'ExecutionNotFound' && state.currentExecutionId === executionId && hasUnknown(state)) {
      state.updateOperationsWhere((operation) => !hasFinished(operation), { status: 'unknown', progress: undefined });
      state.setPlanStatus('failed');
      state.setCurrentExecutionId(null);
      state.addNotification({ level: 'warning', i18nKey: 'connection.runEndedUnseen' });
    }
  }
}

/** Writes the delivery report; one that fails is logged, and the end of the run goes on. */
async function writeDeliveryReport(
  store: AppStore,
  deps: RunControlDeps,
  { plan, folder, language }: { plan: ExecutionPlan; folder: string; language: Language },
): Promise<void> {
  try {
    const written = await deps.makeDeliveryReport(plan, folder, {
      now: deps.now,
      appVersion: store.getState().appVersion,
      texts: deps.reportTexts(language),
      warn: (i18nKey, ttlMs) => store.getState().addNotification({ level: 'warning', i18nKey, ttlMs }),
      probes: probeLimiterOf(store),
    });
    store.getState().setLastReport(written ?? null);
  } catch (error) {
    console.error('delivery report failed', error);
  }
}

/** The end of a run: its status and output folder, then the report, the folder opened, the summary, the sound. */
async function completeExecution(store: AppStore, deps: RunControlDeps, payload: unknown): Promise<void> {
  const summary = executionSummaryOf(payload);
  if (!summary) return;
  const state = () => store.getState();
  state().setLastReport(null);
  // The run is over: an operation whose ending never arrived (its events lost with a dropped connection) is not
  // left showing as queued or running beside the summary.
  // One whose state was already unknown (the page had lost its server) stays unknown: it may well have succeeded.
  if (isRunning(state())) {
    state().updateOperationsWhere((operation) => !hasFinished(operation) && operation.status !== 'unknown', { status: 'cancelled', progress: undefined });
  }
  state().setPlanStatus(finishedPlanStatus(summary));
  state().setCurrentExecutionId(null);
  const folder = summary.success + summary.skipped > 0 ? firstSuccessFolder(state().currentPlan) : undefined;
  if (folder !== undefined) state().setLastOutputFolder(folder);

  // What follows uses the preferences and the plan of this moment, however long the report takes.
  const preferences = state().appPreferences;
  const plan = state().currentPlan;
  if (preferences.deliveryReport && plan && folder !== undefined) {
    await writeDeliveryReport(store, deps, { plan, folder, language: preferences.language });
  }
  if (preferences.openOutputAfterFinish && folder !== undefined) {
    backendBridge.openInFileManager(folder).catch(() => {});
  }
  state().setLastExecutionSummary(summary);
  state().setExecutionSummaryOpen(true);
  if (preferences.beepOnFinish) deps.playDoneSound();
}

/** Subscribes `handle` to the four execution events; a subscription that fails is left out. */
async function listenToExecutionEvents(handle: EventHandler): Promise<Unsubscribe[]> {
  const subscribed = await Promise.allSettled(
    Object.values(EXECUTION_EVENTS).map((event) =>
      Promise.resolve().then(() => listenToEvent(event, (payload) => void handle(event, payload))),
    ),
  );
  return subscribed.flatMap((result) => (result.status === 'fulfilled' ? [result.value] : []));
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
    askExistingOutputs: askInStore(store),
    ...overrides,
  };
  const events = createEventQueue(async (event, payload) => {
    if (event === EXECUTION_EVENTS.executionCompleted) return completeExecution(store, deps, payload);
    const update = operationUpdateFor(event, payload, deps.now().toISOString());
    if (update) store.getState().updateOperation(update.operationId, update.patch, (operation) => eventApplies(event, operation));
    if (update?.patch.status === 'success') {
      // Under a delivery profile the output is measured and hashed now, beside the run's other operations.
      const plan = store.getState().currentPlan;
      const operation = plan?.operations.find((candidate) => candidate.id === update.operationId);
      if (plan && operation && store.getState().appPreferences.deliveryReport) readOutputEarly(plan, operation, probeLimiterOf(store));
    }
  });
  let subscriptions: Unsubscribe[] | null = null;

  return {
    canStart: () => canStart(store.getState()),
    isRunning: () => isRunning(store.getState()),
    start: () => startRun(store, deps, events),
    stop: () => stopRun(store),
    handleEvent: events.push,
    async listen() {
      if (subscriptions) return;
      subscriptions = [];
      subscriptions.push(...(await listenToExecutionEvents(events.push)));
    },
    unlisten() {
      for (const unsubscribe of subscriptions ?? []) unsubscribe();
      subscriptions = null;
    },
  };
}
