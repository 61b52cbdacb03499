// Each pair's sync analysis (finding the offset and speed from the video's own audio), by pair. Nothing of it
// survives a restart: the backend's analyses are quick to repeat from its cache, and files may change meanwhile.

import { NO_FINDINGS, type SyncFindings, type SyncPair } from '../../rules/planning/sync';
import type { SliceCreator } from './slice';

export interface SyncSlice {
  syncFindings: SyncFindings;
  setSyncPair(key: string, pair: SyncPair): void;
  /** The user accepts an unsure answer's offset and speed. */
  acceptFoundSync(key: string): void;
}

export const createSyncSlice = (): SliceCreator<SyncSlice> => (set, get) => ({
  syncFindings: NO_FINDINGS,
  setSyncPair: (key, pair) => set({ syncFindings: { ...get().syncFindings, [key]: pair } }),
  acceptFoundSync: (key) => {
    const pair = get().syncFindings[key];
    if (pair === undefined || pair.state !== 'done' || pair.accepted === true) return;
    set({ syncFindings: { ...get().syncFindings, [key]: { ...pair, accepted: true } } });
  },
});
