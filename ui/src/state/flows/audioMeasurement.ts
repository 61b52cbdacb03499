// Measures each new audio at intake when the batch has a delivery profile: every probed audio of the enabled tasks
// is handed to the backend's analyze_audio, several at once as "Simultaneous operations" says, and its figures (or
// failure) are kept in the store by path; the planner re-plans on each (its row shows the loudness, a miss or a
// file that decodes short of its header is flagged before the run). A file is measured once per session.

import { backendBridge, errorText, type BackendBridge } from '../backend/bridge';
import { audiosToMeasure, deliveryProfileOf, measuredOf } from '../rules/planning/loudness';
import { resolveSimultaneous } from '../rules/planning/simultaneous';
import type { AppState, AppStore } from '../store/store';
import { createLimiter, type Limiter } from './probeLimiter';

export type MeterBridge = Pick<BackendBridge, 'analyzeAudio'>;

const wanted = (state: AppState) => deliveryProfileOf(state.settings) !== null;

/** Starts the measurements the board calls for and that are not known yet; each outcome is stored when it ends. */
export function measureNewAudios(store: AppStore, bridge: MeterBridge, limiter: Limiter): Promise<void>[] {
  const state = store.getState();
  if (!wanted(state)) return [];
  const runs: Promise<void>[] = [];
  for (const audio of audiosToMeasure(state.tasks)) {
    const path = audio.path;
    if (store.getState().meterReadings[path] !== undefined) continue;
    store.getState().setMeterReading(path, { state: 'running' });
    runs.push(
      limiter.run(async () => {
        try {
          const measured = measuredOf(await bridge.analyzeAudio(path));
          store.getState().setMeterReading(path, measured === null ? { state: 'failed', message: 'unreadable answer' } : { state: 'done', measured });
        } catch (error) {
          store.getState().setMeterReading(path, { state: 'failed', message: errorText(error) });
        }
      }),
    );
  }
  return runs;
}

/** Watches the board and the settings while a delivery profile is chosen. Returns the function that stops watching. */
export function startAudioMeasurement(store: AppStore, bridge: MeterBridge = backendBridge): () => void {
  const limiter = createLimiter(() => resolveSimultaneous(store.getState().settings.simultaneousOperations, store.getState().cores));
  void measureNewAudios(store, bridge, limiter);
  return store.subscribe((state, previous) => {
    if (state.tasks === previous.tasks && state.settings === previous.settings) return;
    if (!wanted(state)) return;
    void measureNewAudios(store, bridge, limiter);
  });
}
