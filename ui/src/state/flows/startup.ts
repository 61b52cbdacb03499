// What the UI asks the backend once at start. Two independent strands: the ffmpeg status, the platform and the
// application version decide what the window shows, so they are stored the moment they arrive; the preset lists
// only fill the preset controls and must never hold the window back.

import { backendBridge, errorText, type FfmpegStatus, type PlatformInfo } from '../backend/bridge';

export { reportFirstScreen, type PlatformInfo } from '../backend/bridge';
import type { Preset } from '../store/slices/presetsSlice';
import type { AppStore } from '../store/store';
import { isRecord } from '../rules/records';

/**
 * Asks for the ffmpeg status (a failure is stored as an unavailable status carrying the failure's text), the
 * platform (null on failure; kept by the caller for the download view) and the application version ("" on
 * failure), and stores status and version as soon as all three have answered.
 */
export async function loadStatusAndVersion(store: AppStore): Promise<PlatformInfo | null> {
  const [status, platformInfo, version] = await Promise.all([
    backendBridge.getFfmpegStatus().then(
      (value) => value,
      (error): FfmpegStatus => ({ available: false, error: errorText(error) }),
    ),
    backendBridge.getPlatformInfo().then(
      (value) => {
        // The cores are wanted at once (the probes of files added meanwhile count from them), not with the status.
        store.getState().setCores(value?.cores);
        return value;
      },
      () => null,
    ),
    backendBridge.getAppVersion().then(
      (value) => (typeof value === 'string' ? value : ''),
      () => '',
    ),
  ]);
  const state = store.getState();
  state.setAppVersion(version);
  state.setFfmpegStatus(status);
  return platformInfo;
}

/** Loads the built-in and the user presets and stores both lists; a list that cannot be loaded is empty. */
export async function loadPresetLists(store: AppStore): Promise<void> {
  const presetsOrNone = (load: () => Promise<Preset[]>) =>
    load().then(
      (list) => (Array.isArray(list) ? list : []),
      () => [],
    );
  const [bundled, user] = await Promise.all([
    presetsOrNone(() => backendBridge.loadBundledPresets<Preset>()),
    presetsOrNone(() => backendBridge.loadUserPresets<Preset>()),
  ]);
  const state = store.getState();
  state.setBundledPresets(bundled);
  state.setUserPresets(user);
}

/** The counts of the backend's notice of an interrupted run; null for none, or for one that cannot be read. */
export function interruptedRunOf(reply: unknown): { finished: number; unfinished: number } | null {
  if (!isRecord(reply)) return null;
  const count = (value: unknown) => (typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : null);
  const finished = count(reply.finished);
  const unfinished = count(reply.unfinished);
  if (finished === null || unfinished === null || finished + unfinished === 0) return null;
  return { finished, unfinished };
}

/**
 * Takes the backend's notice of a run that did not end (the program was killed during it) and tells it once, in a
 * notification that stays until closed. Taking it removes it, so the next start says nothing; a backend without
 * the notice says nothing either.
 */
export async function tellInterruptedRun(store: AppStore): Promise<void> {
  let reply: unknown;
  try {
    reply = await backendBridge.takeInterruptedRun();
  } catch {
    return;
  }
  const notice = interruptedRunOf(reply);
  if (notice === null) return;
  store.getState().addNotification({ level: 'warning', i18nKey: 'interrupted.message', i18nValues: notice });
}
