// Before the store is made: in a browser, the record of settings and preferences comes from the application data
// folder (see store/pageRecord.ts), since the page's own storage is new at every start of the server. The window
// keeps its record in its web view's storage, whose address never changes.

import { backendBridge, inDesktopWindow } from '../backend/bridge';
import { openPageRecord } from '../store/pageRecord';
import { browserStorage, installPageStorage } from '../store/persistence';

/** How long the page waits for the record before it starts from what its own storage holds. */
const LOAD_DEADLINE_MS = 5_000;

export async function prepareKeptRecord(): Promise<void> {
  if (typeof window === 'undefined' || inDesktopWindow()) return;
  const load = () =>
    Promise.race([
      backendBridge.loadAppConfig(),
      new Promise((_, reject) => setTimeout(() => reject(new Error('no answer from load_app_config')), LOAD_DEADLINE_MS)),
    ]);
  const storage = await openPageRecord(browserStorage(), { load, save: (config) => backendBridge.saveAppConfig(config) }, {
    now: () => Date.now(),
    setTimer: (run, delayMs) => setTimeout(run, delayMs),
    clearTimer: (handle) => clearTimeout(handle as number),
  });
  if (storage === null) return;
  installPageStorage(storage);
  // A change made just before the tab is closed still reaches the folder (its request outlives the page).
  window.addEventListener('pagehide', () => storage.flush());
}
