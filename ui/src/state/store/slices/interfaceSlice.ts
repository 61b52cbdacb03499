// The window's own flags (which panels are open, the confirmation dialog on show) and what it shows about the
// backend (the ffmpeg status, the version). Nothing of it survives a restart.

import type { FfmpegStatus } from '../../backend/bridge';
import type { ExistingOutputsChoice } from '../../rules/types';
import type { SliceCreator } from './slice';

export interface ConfirmDialog {
  title: string;
  body: string;
  confirmLabel?: string;
  cancelLabel?: string;
  tone?: 'danger';
  onConfirm: () => void;
}

/** The question Start asks when outputs already exist: Replace, Skip the complete ones, or Cancel (null). */
export interface ExistingOutputsQuestion {
  count: number;
  /** The first few file names, for the question's text. */
  names: string[];
  answer: (choice: ExistingOutputsChoice | null) => void;
}

export interface InterfaceState {
  helpOpen: boolean;
  helpAnchor?: string;
  globalSettingsExpanded: boolean;
  planPreviewExpanded: boolean;
  executionSummaryOpen: boolean;
  confirmDialog: ConfirmDialog | null;
  existingOutputsQuestion: ExistingOutputsQuestion | null;
  presetDropdownOpen: boolean;
  presetSaveDialogOpen: boolean;
}

export const initialInterfaceState: InterfaceState = {
  helpOpen: false,
  globalSettingsExpanded: true,
  planPreviewExpanded: false,
  executionSummaryOpen: false,
  confirmDialog: null,
  existingOutputsQuestion: null,
  presetDropdownOpen: false,
  presetSaveDialogOpen: false,
};

export interface InterfaceSlice {
  ui: InterfaceState;
  ffmpegStatus: FfmpegStatus | null;
  appVersion: string;
  /** False while the page cannot reach its server (`trackweld serve` ended); the window's bridge always reaches it. */
  backendReachable: boolean;
  setHelpOpen(open: boolean, anchor?: string): void;
  setGlobalSettingsExpanded(expanded: boolean): void;
  setPlanPreviewExpanded(expanded: boolean): void;
  setExecutionSummaryOpen(open: boolean): void;
  setPresetDropdownOpen(open: boolean): void;
  setPresetSaveDialogOpen(open: boolean): void;
  showConfirmDialog(dialog: ConfirmDialog): void;
  closeConfirmDialog(): void;
  setExistingOutputsQuestion(question: ExistingOutputsQuestion | null): void;
  setFfmpegStatus(status: FfmpegStatus | null): void;
  setAppVersion(version: string): void;
  setBackendReachable(reachable: boolean): void;
}

export const createInterfaceSlice = (): SliceCreator<InterfaceSlice> => (set, get) => {
  const setUi = (patch: Partial<InterfaceState>) => set({ ui: { ...get().ui, ...patch } });

  return {
    ui: initialInterfaceState,
    ffmpegStatus: null,
    appVersion: '',
    backendReachable: true,
    setHelpOpen: (open, anchor) => setUi(anchor === undefined ? { helpOpen: open } : { helpOpen: open, helpAnchor: anchor }),
    setGlobalSettingsExpanded: (expanded) => setUi({ globalSettingsExpanded: expanded }),
    setPlanPreviewExpanded: (expanded) => setUi({ planPreviewExpanded: expanded }),
    setExecutionSummaryOpen: (open) => setUi({ executionSummaryOpen: open }),
    setPresetDropdownOpen: (open) => setUi({ presetDropdownOpen: open }),
    setPresetSaveDialogOpen: (open) => setUi({ presetSaveDialogOpen: open }),
    showConfirmDialog: (dialog) => setUi({ confirmDialog: dialog }),
    closeConfirmDialog: () => setUi({ confirmDialog: null }),
    setExistingOutputsQuestion: (question) => setUi({ existingOutputsQuestion: question }),
    setFfmpegStatus: (status) => set({ ffmpegStatus: status }),
    setBackendReachable: (reachable) => set({ backendReachable: reachable }),
    setAppVersion: (version) => set({ appVersion: version }),
  };
};
