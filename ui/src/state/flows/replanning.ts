// Keeps the plan preview current: every change of the tasks, the settings or what ffmpeg refuses rebuilds the plan 200 ms after the
// last change, so a burst of edits costs one plan. While a run is in progress nothing is re-planned (the running
// plan carries the operations' states), and the end of a run leaves the finished plan in place until the next
// edit, so the summary and "Clear completed" still read it.

import { buildPlan } from '../rules/planning/planner';
import type { AudioRefusals } from '../rules/media/containerDecisions';
import type { SyncFindings } from '../rules/planning/sync';
import type { MeterReadings } from '../rules/planning/loudness';
import type { BatchSettings, ExecutionPlan, IdGenerator, Task } from '../rules/types';

export const REPLAN_DELAY_MS = 200;

export interface ReplanTimers {
  setTimeout(callback: () => void, delayMs: number): unknown;
  clearTimeout(handle: unknown): void;
}

// Looked up at call time so that test clocks which replace the global timers are honoured.
const globalTimers: ReplanTimers = {
  setTimeout: (callback, delayMs) => globalThis.setTimeout(callback, delayMs),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface ReplanScheduler {
  /** Cancels any pending re-plan and schedules a new one; does nothing while a run is in progress. */
  schedule(): void;
  /** Cancels a pending re-plan (the start of a run). */
  cancel(): void;
  isPending(): boolean;
}

export interface ReplanSchedulerOptions {
  replan: () => void;
  isRunning: () => boolean;
  delayMs?: number;
  timers?: ReplanTimers;
}

export function createReplanScheduler(options: ReplanSchedulerOptions): ReplanScheduler {
  const timers = options.timers ?? globalTimers;
  const delayMs = options.delayMs ?? REPLAN_DELAY_MS;
  let pending: unknown = null;
  let hasPending = false;

  const cancel = () => {
    if (hasPending) timers.clearTimeout(pending);
    pending = null;
    hasPending = false;
  };

  return {
    schedule() {
      cancel();
      if (options.isRunning()) return;
      hasPending = true;
      pending = timers.setTimeout(() => {
        pending = null;
        hasPending = false;
        // A run may have started since the edit without cancelling us; its plan must not be replaced.
        if (!options.isRunning()) options.replan();
      }, delayMs);
    },
    cancel,
    isPending: () => hasPending,
  };
}

export interface ReplanState {
  tasks: readonly Task[];
  settings: BatchSettings;
  currentPlan: ExecutionPlan | null;
  /** What the running ffmpeg refuses to copy; a store without it plans with the default. */
  refusals?: AudioRefusals;
  /** Each pair's sync analysis; a store without it plans every pair as still unanalysed. */
  syncFindings?: SyncFindings;
  /** Each new audio's measurement under a delivery profile; a store without it plans them as still measured. */
  meterReadings?: MeterReadings;
}

/** The part of a store the re-planning needs (a zustand store fits as it is). */
export interface ReplanStore<S extends ReplanState> {
  getState(): S;
  subscribe(listener: (state: S, previous: S) => void): () => void;
}

export interface AutoReplanOptions {
  setPlan: (plan: ExecutionPlan) => void;
  newId?: IdGenerator;
  now?: () => Date;
  delayMs?: number;
  timers?: ReplanTimers;
}

const isRunningPlan = (plan: ExecutionPlan | null) => plan?.status === 'running';

/**
 * Watches the store: schedules the first plan at once, a new one after every change of the tasks or the
 * settings outside a run, and cancels a pending one when a run starts. Returns the scheduler and a stop function.
 */
export function startAutoReplanning<S extends ReplanState>(
  store: ReplanStore<S>,
  options: AutoReplanOptions,
): { scheduler: ReplanScheduler; stop: () => void } {
  const scheduler = createReplanScheduler({
    isRunning: () => isRunningPlan(store.getState().currentPlan),
    replan: () => {
      const { tasks, settings, refusals, syncFindings, meterReadings } = store.getState();
      options.setPlan(buildPlan(tasks, settings, options.now?.() ?? new Date(), options.newId, refusals, syncFindings, meterReadings));
    },
    delayMs: options.delayMs,
    timers: options.timers,
  });
  const unsubscribe = store.subscribe((state, previous) => {
    if (isRunningPlan(state.currentPlan) && !isRunningPlan(previous.currentPlan)) {
      scheduler.cancel();
      return;
    }
    const changed =
      state.tasks !== previous.tasks ||
      state.settings !== previous.settings ||
      state.refusals !== previous.refusals ||
      state.syncFindings !== previous.syncFindings ||
      state.meterReadings !== previous.meterReadings;
    if (changed) scheduler.schedule();
  });
  scheduler.schedule();
  return {
    scheduler,
    stop: () => {
      unsubscribe();
      scheduler.cancel();
    },
  };
}
