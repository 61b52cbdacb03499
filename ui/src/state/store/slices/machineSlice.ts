// What the UI knows of the machine the backend runs on: its cores (from get_platform_info), which "auto" of the
// simultaneous-operations setting counts from for the UI's own probing. Unknown (null) until the backend answers.

import type { SliceCreator } from './slice';

export interface MachineSlice {
  cores: number | null;
  /** A count that is not a whole number of at least 1 leaves the cores unknown. */
  setCores(cores: unknown): void;
}

export const createMachineSlice = (): SliceCreator<MachineSlice> => (set) => ({
  cores: null,
  setCores: (cores) => set({ cores: typeof cores === 'number' && Number.isInteger(cores) && cores >= 1 ? cores : null }),
});
