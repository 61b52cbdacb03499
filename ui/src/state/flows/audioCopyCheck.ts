// Asks the running ffmpeg which codecs of the audio table it refuses to copy into each container (a trial mux
// in the backend, remembered there per ffmpeg), once per container whenever an available ffmpeg is reported, and
// keeps the answers in the store; the planner re-plans on each. A container that gets no answer keeps what the
// store holds (the conservative default at first).

import { backendBridge, type BackendBridge, type FfmpegStatus } from '../backend/bridge';
import { AUDIO_TABLE_CONTAINERS, audioCopyCodecs } from '../rules/media/containerDecisions';
import type { AppStore } from '../store/store';

export type AudioCopyBridge = Pick<BackendBridge, 'checkAudioCopy'>;

/**
 * Asks about every container of the table, one after another, and resolves when all have answered or failed.
 * Each answer costs the backend a few trial muxes on one of its command workers; asked side by side they took
 * every worker, and a Browse pressed right after the page opened waited tens of seconds behind them.
 */
export async function checkAudioCopies(store: AppStore, bridge: AudioCopyBridge = backendBridge): Promise<void> {
  for (const container of AUDIO_TABLE_CONTAINERS) {
    try {
      const reply = await bridge.checkAudioCopy(container, [...audioCopyCodecs(container)]);
      const refused = Array.isArray(reply?.refused) ? reply.refused.filter((codec): codec is string => typeof codec === 'string') : null;
      if (refused !== null) store.getState().setRefusals(container, refused);
    } catch (error) {
      console.warn(`cannot check the audio copies into ${container}`, error);
    }
  }
}

const isAvailable = (status: FfmpegStatus | null) => status?.available === true;

/**
 * Checks as soon as an available ffmpeg is reported (at start, after a download or a chosen ffmpeg: each gives a
 * new status); returns the function that stops watching.
 */
export function startAudioCopyChecks(store: AppStore, bridge: AudioCopyBridge = backendBridge): () => void {
  if (isAvailable(store.getState().ffmpegStatus)) void checkAudioCopies(store, bridge);
  return store.subscribe((state, previous) => {
    if (state.ffmpegStatus !== previous.ffmpegStatus && isAvailable(state.ffmpegStatus)) void checkAudioCopies(store, bridge);
  });
}
