// What the running ffmpeg refuses to copy into each output container, though the audio table lists it. Until
// ffmpeg has answered, the planner's conservative default holds; nothing of it survives a restart.

import { DEFAULT_AUDIO_REFUSALS, type AudioRefusals } from '../../rules/media/containerDecisions';
import type { SliceCreator } from './slice';

export interface RefusalsSlice {
  refusals: AudioRefusals;
  /** The running ffmpeg's answer for one container: the codecs it refuses there. */
  setRefusals(container: string, refused: readonly string[]): void;
}

export const createRefusalsSlice = (): SliceCreator<RefusalsSlice> => (set, get) => ({
  refusals: DEFAULT_AUDIO_REFUSALS,
  setRefusals: (container, refused) => {
    const current = get().refusals;
    const known = Object.hasOwn(current, container) ? current[container]! : undefined;
    // An answer that changes nothing keeps the object, so it starts no new plan.
    if (known !== undefined && known.length === refused.length && known.every((codec) => refused.includes(codec))) return;
    if (known === undefined && refused.length === 0) return;
    set({ refusals: { ...current, [container]: [...refused] } });
  },
});
