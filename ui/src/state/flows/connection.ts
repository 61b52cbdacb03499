// What the page does when it loses its server (`trackweld serve` ended or hangs) and when that server answers
// again: the store says whether the backend is reachable, a run's unfinished operations become unknown, and the
// ffmpeg status is asked again on the way back. The window's bridge never loses its backend.

import { backendBridge, watchConnection, type ConnectionState, type FfmpegStatus, type Unsubscribe } from '../backend/bridge';
import type { AppStore } from '../store/store';
import { markRunUnknown } from './runControl';

export interface ConnectionDeps {
  watch: (listener: (state: ConnectionState) => void) => Unsubscribe;
  ffmpegStatus: () => Promise<FfmpegStatus>;
}

export function followConnection(store: AppStore, overrides: Partial<ConnectionDeps> = {}): Unsubscribe {
  const deps: ConnectionDeps = { watch: watchConnection, ffmpegStatus: () => backendBridge.getFfmpegStatus(), ...overrides };
  return deps.watch((state) => {
    const reachable = state === 'connected';
    store.getState().setBackendReachable(reachable);
    if (!reachable) {
      markRunUnknown(store);
      return;
    }
    // Not before the first answer: the start-up asks for it itself.
    if (store.getState().ffmpegStatus === null) return;
    deps.ffmpegStatus().then(
      (status) => store.getState().setFfmpegStatus(status),
      () => {},
    );
  });
}
