// The UI's one store: a single state object made of slices (tasks, settings, preferences, execution, presets,
// interface), each changed only through its operations. Every operation replaces the objects it changes by new
// ones and leaves the rest as they were, so a view can tell a change by identity. Settings and preferences
// survive a restart under the local-storage key "trackweld-store"; everything else starts fresh.

import { useStore } from 'zustand';
import { persist } from 'zustand/middleware';
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { FfmpegStatus } from './bridge';
import type { TaskStoreOps } from './fileIntake';
import { newUuid } from './ids';
import { browserStorage, noStorage, recordStorage, STORE_VERSION, STORE_KEY, type KeyValueStorage } from './persistence';
import { appendNotification, notificationDelays, NOTIFICATION_FADE_MS, type AppNotification, type NewNotification } from './notifications';
import { defaultPreferences, normalizePreferences, type AppPreferences, type PreferenceKey } from './preferences';
import { startAutoReplanning, type ReplanScheduler } from './planner';
import * as settingsOps from './settings';
import * as taskOps from './tasks';
import type {
  AudioAsset,
  AudioProbe,
  BatchSettings,
  ExecutionPlan,
  ExecutionSummary,
  FileStatus,
  FormulaItem,
  IdGenerator,
  OperationPatch,
  PlanStatus,
  Task,
  TokenSettings,
  TokenSettingsGroup,
  VideoAsset,
  VideoProbe,
} from './types';

export { normalizePreferences } from './preferences';
export { forgetPersistedState, STORE_KEY, type KeyValueStorage } from './persistence';
export { loadStartupState } from './startup';

// ---------------------------------------------------------------------------------------------------------------
// Records of the slices this module owns

/** A preset document as the backend serves it; `settings` is the batch settings object. */
export interface Preset {
  schemaVersion: string;
  trackweldVersion: string;
  name: string;
  description?: string;
  createdAt: string;
  settings: unknown;
  tasksTemplate: { enabled: boolean; notes?: string }[];
}

export interface ConfirmDialog {
  title: string;
  body: string;
  confirmLabel?: string;
  cancelLabel?: string;
  tone?: 'danger';
  onConfirm: () => void;
}

export interface InterfaceState {
  helpOpen: boolean;
  helpAnchor?: string;
  globalSettingsExpanded: boolean;
  planPreviewExpanded: boolean;
  executionSummaryOpen: boolean;
  confirmDialog: ConfirmDialog | null;
  presetDropdownOpen: boolean;
  presetSaveDialogOpen: boolean;
}

export const initialInterfaceState: InterfaceState = {
  helpOpen: false,
  globalSettingsExpanded: true,
  planPreviewExpanded: false,
  executionSummaryOpen: false,
  confirmDialog: null,
  presetDropdownOpen: false,
  presetSaveDialogOpen: false,
};

// ---------------------------------------------------------------------------------------------------------------
// The state object

export interface TasksSlice {
  tasks: Task[];
  addTask(): void;
  removeTask(taskId: string): void;
  duplicateTask(taskId: string): void;
  toggleTask(taskId: string): void;
  reorderTasks(from: number, to: number): void;
  addVideos(taskId: string, entries: VideoAsset[]): void;
  addAudios(taskId: string, entries: AudioAsset[]): void;
  removeVideo(taskId: string, entryId: string): void;
  removeAudio(taskId: string, entryId: string): void;
  reorderVideos(taskId: string, from: number, to: number): void;
  reorderAudios(taskId: string, from: number, to: number): void;
  clearVideos(taskId: string): void;
  clearAudios(taskId: string): void;
  toggleVideoEnabled(taskId: string, entryId: string): void;
  toggleAudioEnabled(taskId: string, entryId: string): void;
  updateVideoProbe(taskId: string, entryId: string, probe: VideoProbe): void;
  updateAudioProbe(taskId: string, entryId: string, probe: AudioProbe): void;
  setVideoAssetStatus(taskId: string, entryId: string, status: FileStatus, reason?: string): void;
  setAudioAssetStatus(taskId: string, entryId: string, status: FileStatus, reason?: string): void;
  clearAllTasks(): void;
}

export interface SettingsSlice {
  settings: BatchSettings;
  setFormula(items: FormulaItem[]): void;
  addFormulaToken(tokenId: string): void;
  removeFormulaToken(uid: string): void;
  reorderFormula(from: number, to: number): void;
  updateTokenSettings<G extends TokenSettingsGroup>(group: G, patch: Partial<TokenSettings[G]>): void;
  updateSettings(patch: Partial<BatchSettings>): void;
}

export interface PreferencesSlice {
  appPreferences: AppPreferences;
  setAppPreference<K extends PreferenceKey>(key: K, value: AppPreferences[K]): void;
}

export interface ExecutionSlice {
  currentPlan: ExecutionPlan | null;
  lastOutputFolder: string | null;
  currentExecutionId: string | null;
  lastExecutionSummary: ExecutionSummary | null;
  setPlan(plan: ExecutionPlan | null): void;
  setPlanStatus(status: PlanStatus): void;
  updateOperation(operationId: string, patch: OperationPatch): void;
  setLastOutputFolder(path: string | null): void;
  setCurrentExecutionId(id: string | null): void;
  setLastExecutionSummary(summary: ExecutionSummary | null): void;
  clearCompletedOperations(): void;
}

export interface PresetsSlice {
  bundledPresets: Preset[];
  userPresets: Preset[];
  lastLoadedName: string | null;
  setBundledPresets(list: Preset[]): void;
  setUserPresets(list: Preset[]): void;
  upsertUserPreset(preset: Preset): void;
  removeUserPreset(name: string): void;
  setLastLoadedName(name: string | null): void;
}

export interface InterfaceSlice {
  ui: InterfaceState;
  notifications: AppNotification[];
  ffmpegStatus: FfmpegStatus | null;
  appVersion: string;
  setHelpOpen(open: boolean, anchor?: string): void;
  setGlobalSettingsExpanded(expanded: boolean): void;
  setPlanPreviewExpanded(expanded: boolean): void;
  setExecutionSummaryOpen(open: boolean): void;
  setPresetDropdownOpen(open: boolean): void;
  setPresetSaveDialogOpen(open: boolean): void;
  showConfirmDialog(dialog: ConfirmDialog): void;
  closeConfirmDialog(): void;
  setFfmpegStatus(status: FfmpegStatus | null): void;
  setAppVersion(version: string): void;
  addNotification(notification: NewNotification): void;
  dismissNotification(id: string): void;
  /** Closing by hand: the notification fades for 200 ms, then goes. */
  closeNotification(id: string): void;
}

export type AppState = TasksSlice & SettingsSlice & PreferencesSlice & ExecutionSlice & PresetsSlice & InterfaceSlice;
export type AppStore = StoreApi<AppState>;

/** What is kept between launches. */
export interface PersistedState {
  settings: BatchSettings;
  appPreferences: AppPreferences;
}

// ---------------------------------------------------------------------------------------------------------------
// Dependencies, injected so that tests control time, ids and storage

export interface Timers {
  setTimeout(callback: () => void, delayMs: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface StoreDeps {
  now: () => Date;
  newId: IdGenerator;
  /** Null when there is nowhere to keep the record. */
  storage: KeyValueStorage | null;
  timers: Timers;
}

export function defaultStoreDeps(): StoreDeps {
  return {
    now: () => new Date(),
    newId: newUuid,
    storage: browserStorage(),
    // looked up at call time, so fake timers installed later are honoured
    timers: { setTimeout: (callback, delayMs) => setTimeout(callback, delayMs), clearTimeout: (handle) => clearTimeout(handle as number) },
  };
}

/** The store's state after reading back a stored record (anything, or nothing). */
export function restoreState(stored: unknown, current: AppState): AppState {
  const state: Record<string, unknown> =
    typeof stored === 'object' && stored !== null && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  return {
    ...current,
    settings: settingsOps.normalizeSettings(state.settings),
    appPreferences: normalizePreferences(state.appPreferences, state.settings, state.ui),
  };
}

// ---------------------------------------------------------------------------------------------------------------
// The store

export function createAppStore(overrides: Partial<StoreDeps> = {}): AppStore {
  const deps: StoreDeps = { ...defaultStoreDeps(), ...overrides };
  const { now, newId, timers } = deps;

  return createStore<AppState>()(
    persist(
      (set, get) => {
        const setTasks = (change: (tasks: Task[]) => Task[]) => {
          const tasks = get().tasks;
          const next = change(tasks);
          if (next !== tasks) set({ tasks: next });
        };
        const setSettings = (change: (settings: BatchSettings) => BatchSettings) => {
          const settings = get().settings;
          const next = change(settings);
          if (next !== settings) set({ settings: next });
        };
        const setPlanWith = (change: (plan: ExecutionPlan) => ExecutionPlan) => {
          const plan = get().currentPlan;
          if (plan === null) return;
          const next = change(plan);
          if (next !== plan) set({ currentPlan: next });
        };
        const setUi = (patch: Partial<InterfaceState>) => set({ ui: { ...get().ui, ...patch } });
        const markFading = (id: string) => {
          const list = get().notifications;
          if (!list.some((n) => n.id === id && !n.fading)) return;
          set({ notifications: list.map((n) => (n.id === id ? { ...n, fading: true } : n)) });
        };
        const dismiss = (id: string) => {
          const list = get().notifications;
          if (list.some((n) => n.id === id)) set({ notifications: list.filter((n) => n.id !== id) });
        };

        return {
          // Tasks
          tasks: taskOps.clearAllTasks(newId),
          addTask: () => setTasks((tasks) => taskOps.addTask(tasks, newId)),
          removeTask: (taskId) => setTasks((tasks) => taskOps.removeTask(tasks, taskId)),
          duplicateTask: (taskId) => setTasks((tasks) => taskOps.duplicateTask(tasks, taskId, newId)),
          toggleTask: (taskId) => setTasks((tasks) => taskOps.toggleTask(tasks, taskId)),
          reorderTasks: (from, to) => setTasks((tasks) => taskOps.reorderTasks(tasks, from, to)),
          addVideos: (taskId, entries) => setTasks((tasks) => taskOps.addVideos(tasks, taskId, entries)),
          addAudios: (taskId, entries) => setTasks((tasks) => taskOps.addAudios(tasks, taskId, entries)),
          removeVideo: (taskId, entryId) => setTasks((tasks) => taskOps.removeVideo(tasks, taskId, entryId)),
          removeAudio: (taskId, entryId) => setTasks((tasks) => taskOps.removeAudio(tasks, taskId, entryId)),
          reorderVideos: (taskId, from, to) => setTasks((tasks) => taskOps.reorderVideos(tasks, taskId, from, to)),
          reorderAudios: (taskId, from, to) => setTasks((tasks) => taskOps.reorderAudios(tasks, taskId, from, to)),
          clearVideos: (taskId) => setTasks((tasks) => taskOps.clearVideos(tasks, taskId)),
          clearAudios: (taskId) => setTasks((tasks) => taskOps.clearAudios(tasks, taskId)),
          toggleVideoEnabled: (taskId, entryId) => setTasks((tasks) => taskOps.toggleVideoEnabled(tasks, taskId, entryId)),
          toggleAudioEnabled: (taskId, entryId) => setTasks((tasks) => taskOps.toggleAudioEnabled(tasks, taskId, entryId)),
          updateVideoProbe: (taskId, entryId, probe) =>
            setTasks((tasks) => taskOps.updateVideoProbe(tasks, taskId, entryId, probe)),
          updateAudioProbe: (taskId, entryId, probe) =>
            setTasks((tasks) => taskOps.updateAudioProbe(tasks, taskId, entryId, probe)),
          setVideoAssetStatus: (taskId, entryId, status, reason) =>
            setTasks((tasks) => taskOps.setVideoAssetStatus(tasks, taskId, entryId, status, reason)),
          setAudioAssetStatus: (taskId, entryId, status, reason) =>
            setTasks((tasks) => taskOps.setAudioAssetStatus(tasks, taskId, entryId, status, reason)),
          clearAllTasks: () => set({ tasks: taskOps.clearAllTasks(newId) }),

          // Settings
          settings: settingsOps.defaultSettings,
          setFormula: (items) => setSettings((settings) => settingsOps.setFormula(settings, items)),
          addFormulaToken: (tokenId) => setSettings((settings) => settingsOps.addFormulaToken(settings, tokenId, newId)),
          removeFormulaToken: (uid) => setSettings((settings) => settingsOps.removeFormulaToken(settings, uid)),
          reorderFormula: (from, to) => setSettings((settings) => settingsOps.reorderFormula(settings, from, to)),
          updateTokenSettings: (group, patch) =>
            setSettings((settings) => settingsOps.updateTokenSettings(settings, group, patch)),
          updateSettings: (patch) => setSettings((settings) => settingsOps.updateSettings(settings, patch)),

          // Preferences
          appPreferences: defaultPreferences,
          setAppPreference: (key, value) => set({ appPreferences: { ...get().appPreferences, [key]: value } }),

          // Execution
          currentPlan: null,
          lastOutputFolder: null,
          currentExecutionId: null,
          lastExecutionSummary: null,
          setPlan: (plan) => set({ currentPlan: plan }),
          setPlanStatus: (status) => setPlanWith((plan) => (plan.status === status ? plan : { ...plan, status })),
          updateOperation: (operationId, patch) =>
            setPlanWith((plan) => {
              const position = plan.operations.findIndex((operation) => operation.id === operationId);
              if (position < 0) return plan;
              const operations = plan.operations.slice();
              operations[position] = { ...operations[position]!, ...patch };
              return { ...plan, operations };
            }),
          setLastOutputFolder: (path) => set({ lastOutputFolder: path }),
          setCurrentExecutionId: (id) => set({ currentExecutionId: id }),
          setLastExecutionSummary: (summary) => set({ lastExecutionSummary: summary }),
          clearCompletedOperations: () =>
            setPlanWith((plan) => {
              const operations = plan.operations.filter((operation) => operation.status !== 'success');
              return operations.length === plan.operations.length ? plan : { ...plan, operations };
            }),

          // Presets
          bundledPresets: [],
          userPresets: [],
          lastLoadedName: null,
          setBundledPresets: (list) => set({ bundledPresets: list }),
          setUserPresets: (list) => set({ userPresets: list }),
          upsertUserPreset: (preset) => {
            const list = get().userPresets;
            const position = list.findIndex((existing) => existing.name === preset.name);
            if (position < 0) {
              set({ userPresets: [...list, preset] });
              return;
            }
            const next = list.slice();
            next[position] = preset;
            set({ userPresets: next });
          },
          removeUserPreset: (name) => set({ userPresets: get().userPresets.filter((preset) => preset.name !== name) }),
          setLastLoadedName: (name) => set({ lastLoadedName: name }),

          // Interface
          ui: initialInterfaceState,
          notifications: [],
          ffmpegStatus: null,
          appVersion: '',
          setHelpOpen: (open, anchor) => setUi(anchor === undefined ? { helpOpen: open } : { helpOpen: open, helpAnchor: anchor }),
          setGlobalSettingsExpanded: (expanded) => setUi({ globalSettingsExpanded: expanded }),
          setPlanPreviewExpanded: (expanded) => setUi({ planPreviewExpanded: expanded }),
          setExecutionSummaryOpen: (open) => setUi({ executionSummaryOpen: open }),
          setPresetDropdownOpen: (open) => setUi({ presetDropdownOpen: open }),
          setPresetSaveDialogOpen: (open) => setUi({ presetSaveDialogOpen: open }),
          showConfirmDialog: (dialog) => setUi({ confirmDialog: dialog }),
          closeConfirmDialog: () => setUi({ confirmDialog: null }),
          setFfmpegStatus: (status) => set({ ffmpegStatus: status }),
          setAppVersion: (version) => set({ appVersion: version }),
          addNotification: (notification) => {
            const created: AppNotification = { ...notification, id: newId(), createdAt: now().getTime() };
            set({ notifications: appendNotification(get().notifications, created) });
            const delays = notificationDelays(created, now().getTime());
            if (delays === null) return;
            timers.setTimeout(() => markFading(created.id), delays.fadeInMs);
            timers.setTimeout(() => dismiss(created.id), delays.removeInMs);
          },
          dismissNotification: dismiss,
          closeNotification: (id) => {
            markFading(id);
            timers.setTimeout(() => dismiss(id), NOTIFICATION_FADE_MS);
          },
        };
      },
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

/** The store's task operations in the form the file-intake flows (browse, drop, probe) take them. */
export function taskStoreOps(store: AppStore): TaskStoreOps {
  const state = () => store.getState();
  return {
    getTasks: () => state().tasks,
    addTask: () => state().addTask(),
    addVideos: (taskId, entries) => state().addVideos(taskId, entries),
    addAudios: (taskId, entries) => state().addAudios(taskId, entries),
    updateVideoProbe: (taskId, entryId, probe) => state().updateVideoProbe(taskId, entryId, probe),
    updateAudioProbe: (taskId, entryId, probe) => state().updateAudioProbe(taskId, entryId, probe),
    setVideoAssetStatus: (taskId, entryId, status, reason) => state().setVideoAssetStatus(taskId, entryId, status, reason),
    setAudioAssetStatus: (taskId, entryId, status, reason) => state().setAudioAssetStatus(taskId, entryId, status, reason),
    addNotification: (notification) => state().addNotification(notification),
  };
}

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
