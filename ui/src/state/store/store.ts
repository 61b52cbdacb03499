// The UI's one store: a single state object joined from slices (tasks, settings, plan and run, presets,
// preferences and notifications, interface flags, the running ffmpeg's audio copy refusals, the backend machine's
// cores; one module each under `slices/`), each changed only through its operations. Every operation replaces the
// objects it changes by new ones and leaves the rest as they were, so a view can tell a change by identity.
// Settings and preferences survive a restart under the local-storage key "trackweld-store" (in a browser also in the
// application data folder, see pageRecord.ts); everything else starts fresh.

import { asRecord } from '../rules/records';
import { persist } from 'zustand/middleware';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { newUuid } from '../rules/intake/ids';
import { noStorage, pageStorage, recordStorage, STORE_VERSION, STORE_KEY, type KeyValueStorage } from './persistence';
import { normalizePreferences, type AppPreferences } from '../rules/settings/preferences';
import { normalizeSettings } from '../rules/settings/settings';
import { createExecutionSlice, type ExecutionSlice } from './slices/executionSlice';
import { createInterfaceSlice, type InterfaceSlice } from './slices/interfaceSlice';
import { createMachineSlice, type MachineSlice } from './slices/machineSlice';
import { createMeterSlice, type MeterSlice } from './slices/meterSlice';
import { createPreferencesSlice, type NotificationsSlice, type PreferencesSlice } from './slices/preferencesSlice';
import { createPresetsSlice, type PresetsSlice } from './slices/presetsSlice';
import { createRefusalsSlice, type RefusalsSlice } from './slices/refusalsSlice';
import { createSettingsSlice, type SettingsSlice } from './slices/settingsSlice';
import type { SliceDeps } from './slices/slice';
import { createSyncSlice, type SyncSlice } from './slices/syncSlice';
import { createTasksSlice, type TasksSlice } from './slices/tasksSlice';
import type { BatchSettings } from '../rules/types';

export { normalizePreferences } from '../rules/settings/preferences';
export { forgetPersistedState, STORE_KEY, type KeyValueStorage } from './persistence';
export { initialInterfaceState, type ConfirmDialog, type InterfaceState } from './slices/interfaceSlice';
export type { Preset } from './slices/presetsSlice';
export type { Timers } from './slices/slice';
export type { ExecutionSlice, InterfaceSlice, MachineSlice, MeterSlice, NotificationsSlice, PreferencesSlice, PresetsSlice, RefusalsSlice, SettingsSlice, SyncSlice, TasksSlice };

// ---------------------------------------------------------------------------------------------------------------
// The state object

export type AppState = TasksSlice &
  SettingsSlice &
  PreferencesSlice &
  NotificationsSlice &
  ExecutionSlice &
  PresetsSlice &
  InterfaceSlice &
  RefusalsSlice &
  SyncSlice &
  MeterSlice &
  MachineSlice;
export type AppStore = StoreApi<AppState>;

/** What is kept between launches. */
export interface PersistedState {
  settings: BatchSettings;
  appPreferences: AppPreferences;
}

// ---------------------------------------------------------------------------------------------------------------
// Dependencies, injected so that tests control time, ids and storage

export interface StoreDeps extends SliceDeps {
  /** Null when there is nowhere to keep the record. */
  storage: KeyValueStorage | null;
}

export function defaultStoreDeps(): StoreDeps {
  return {
    now: () => new Date(),
    newId: newUuid,
    storage: pageStorage(),
    // looked up at call time, so fake timers installed later are honoured
    timers: { setTimeout: (callback, delayMs) => setTimeout(callback, delayMs), clearTimeout: (handle) => clearTimeout(handle as number) },
  };
}

/** The store's state after reading back a stored record (anything, or nothing). */
export function restoreState(stored: unknown, current: AppState): AppState {
  const state = asRecord(stored);
  return {
    ...current,
    settings: normalizeSettings(state.settings),
    appPreferences: normalizePreferences(state.appPreferences, state.settings, state.ui),
  };
}

// ---------------------------------------------------------------------------------------------------------------
// The store

export function createAppStore(overrides: Partial<StoreDeps> = {}): AppStore {
  const deps: StoreDeps = { ...defaultStoreDeps(), ...overrides };

  return createStore<AppState>()(
    persist(
      (set, get) => ({
        ...createTasksSlice(deps)(set, get),
        ...createSettingsSlice(deps)(set, get),
        ...createPreferencesSlice(deps)(set, get),
        ...createExecutionSlice()(set, get),
        ...createPresetsSlice()(set, get),
        ...createInterfaceSlice()(set, get),
        ...createRefusalsSlice()(set, get),
        ...createSyncSlice()(set, get),
        ...createMeterSlice()(set, get),
        ...createMachineSlice()(set, get),
      }),
      {
        name: STORE_KEY,
        version: STORE_VERSION,
        storage: recordStorage<PersistedState>(deps.storage ?? noStorage),
        partialize: (state): PersistedState => ({ settings: state.settings, appPreferences: state.appPreferences }),
        merge: (stored, current) => restoreState(stored, current),
      },
    ),
  );
}
