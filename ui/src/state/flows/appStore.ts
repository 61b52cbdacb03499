// The running UI's one store: created (and read back from storage) on first use, kept in step with re-planning
// and with what the running ffmpeg refuses to copy, and read by the views through useAppStore.

import { useStore } from 'zustand';
import { createAppStore, defaultStoreDeps, type AppState, type AppStore, type StoreDeps } from '../store/store';
import { startAutoReplanning, type ReplanScheduler } from './replanning';
import { startAudioCopyChecks } from './audioCopyCheck';
import { startOutputInspection } from './outputInspection';
import { startSyncAnalysis } from './syncAnalysis';
import { startAudioMeasurement } from './audioMeasurement';

// ---------------------------------------------------------------------------------------------------------------
// Re-planning

/**
 * Keeps `currentPlan` in step with the tasks and the settings: the first plan 200 ms after the start, a new one
 * 200 ms after the last of a burst of changes, none while a run is in progress.
 */
export function startReplanning(store: AppStore, overrides: Partial<StoreDeps> = {}): { scheduler: ReplanScheduler; stop: () => void } {
  const deps: StoreDeps = { ...defaultStoreDeps(), ...overrides };
  return startAutoReplanning(store, {
    setPlan: (plan) => store.getState().setPlan(plan),
    newId: deps.newId,
    now: deps.now,
    timers: deps.timers,
  });
}

// ---------------------------------------------------------------------------------------------------------------
// The application's store

let appStore: AppStore | null = null;
let appReplanning: ReplanScheduler | null = null;

/** The one store of the running UI, created (and read back from storage) on first use; it re-plans by itself. */
export function getAppStore(): AppStore {
  if (appStore === null) {
    appStore = createAppStore();
    appReplanning = startReplanning(appStore).scheduler;
    startAudioCopyChecks(appStore);
    startOutputInspection(appStore);
    startSyncAnalysis(appStore);
    startAudioMeasurement(appStore);
  }
  return appStore;
}

/** Cancels a re-plan of the application's store that has not fired yet (the start of a run). */
export function cancelPendingReplan(): void {
  appReplanning?.cancel();
}

/** Reads a part of the store in a view and re-renders when that part changes. */
export function useAppStore<T>(selector: (state: AppState) => T): T {
  return useStore(getAppStore(), selector);
}
