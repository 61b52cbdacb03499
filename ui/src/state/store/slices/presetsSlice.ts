// The presets the backend lists (bundled and the user's own) and the name of the one loaded last.

import type { Preset } from '../../rules/settings/presets';
import type { SliceCreator } from './slice';

export type { Preset };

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

export const createPresetsSlice = (): SliceCreator<PresetsSlice> => (set, get) => ({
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
});
