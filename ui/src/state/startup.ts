// What the UI asks the backend once at start, before the root view decides between the set-up view and the
// main window.

import { backendBridge, errorText, type FfmpegStatus, type PlatformInfo } from './bridge';
import type { AppStore, Preset } from './store';

/**
 * What the UI asks the backend once at start, all at the same time: the ffmpeg status (a failure is stored as an
 * unavailable status carrying the failure's text), the platform (kept by the caller for the download view), the
 * application version, and the built-in and user presets (an empty list when they cannot be loaded).
 */
export async function loadStartupState(store: AppStore): Promise<{ platformInfo: PlatformInfo | null }> {
  const presetsOrNone = (load: () => Promise<Preset[]>) => load().then((list) => (Array.isArray(list) ? list : []), () => []);
  const [status, platformInfo, version, bundled, user] = await Promise.all([
    backendBridge.getFfmpegStatus().then(
      (value) => value,
      (error): FfmpegStatus => ({ available: false, error: errorText(error) }),
    ),
    backendBridge.getPlatformInfo().then(
      (value) => value,
      () => null,
    ),
    backendBridge.getAppVersion().then(
      (value) => (typeof value === 'string' ? value : ''),
      () => '',
    ),
    presetsOrNone(() => backendBridge.loadBundledPresets<Preset>()),
    presetsOrNone(() => backendBridge.loadUserPresets<Preset>()),
  ]);
  const state = store.getState();
  state.setAppVersion(version);
  state.setFfmpegStatus(status);
  state.setBundledPresets(bundled);
  state.setUserPresets(user);
  return { platformInfo };
}
