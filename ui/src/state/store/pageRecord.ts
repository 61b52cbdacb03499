// The browser page's record kept in the application data folder. `trackweld serve` listens on a new port at every
// start, so the page's address, and the local storage that goes with it, is new every time: the record under
// "trackweld-store" is also kept as `pageRecord` in the backend's config.json, and read back from there. Local
// storage keeps its copy as before (a reload of the same page reads it at once); each copy carries the time it was
// saved, and the later one wins, so a save still on its way when the page reloads loses nothing. Saves to the backend
// are gathered for a moment and sent one at a time; the last is sent as the page goes away.

import { isRecord, type LooseRecord } from '../rules/records';
import { STORE_KEY, type KeyValueStorage } from './persistence';

/** How the record reaches the backend: `load_app_config` and `save_app_config`. */
export interface ConfigAccess {
  load(): Promise<unknown>;
  save(config: LooseRecord): Promise<unknown>;
}

export interface PageRecordDeps {
  now: () => number;
  setTimer: (run: () => void, delayMs: number) => unknown;
  clearTimer: (handle: unknown) => void;
}

/** How long changes are gathered before they are saved (typing in the formula editor is one save, not many). */
export const SAVE_DELAY_MS = 300;

export interface PageRecordStorage extends KeyValueStorage {
  /** Sends what is not yet saved, at once (the page is going away). */
  flush(): void;
}

const savedAt = (record: unknown): number => (isRecord(record) && typeof record.savedAt === 'number' ? record.savedAt : 0);

function parsed(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/**
 * Reads the backend's configuration and gives the storage the store keeps its record in; null when the
 * configuration cannot be read (the page then keeps its record in local storage alone, as the window does).
 */
export async function openPageRecord(local: KeyValueStorage | null, config: ConfigAccess, deps: PageRecordDeps): Promise<PageRecordStorage | null> {
  let loaded: unknown;
  try {
    loaded = await config.load();
  } catch {
    return null;
  }
  if (!isRecord(loaded)) return null;
  const { pageRecord, ...others } = loaded;
  const localText = (() => {
    try {
      return local?.getItem(STORE_KEY) ?? null;
    } catch {
      return null;
    }
  })();
  const kept = isRecord(pageRecord) ? pageRecord : null;
  let current: string | null = kept !== null && savedAt(kept) > savedAt(parsed(localText)) ? JSON.stringify(kept) : localText;

  let toSave: { record: LooseRecord | null } | null = null;
  let timer: unknown = null;
  let sending = false;
  const send = () => {
    if (timer !== null) deps.clearTimer(timer);
    timer = null;
    if (sending || toSave === null) return;
    const { record } = toSave;
    toSave = null;
    sending = true;
    const next: LooseRecord = record === null ? { ...others } : { ...others, pageRecord: record };
    config.save(next).then(
      () => {
        sending = false;
        send();
      },
      (error: unknown) => {
        sending = false;
        // Kept for the next change (or the page's going away) unless a newer record came meanwhile.
        toSave ??= { record };
        console.error('the settings could not be saved in the application data folder', error);
      },
    );
  };
  const schedule = (record: LooseRecord | null) => {
    toSave = { record };
    if (timer !== null) deps.clearTimer(timer);
    timer = deps.setTimer(send, SAVE_DELAY_MS);
  };
  const writeLocal = (text: string) => {
    try {
      local?.setItem(STORE_KEY, text);
    } catch (error) {
      console.error(`UI state could not be saved under "${STORE_KEY}"`, error);
    }
  };

  return {
    getItem: (key) => (key === STORE_KEY ? current : (local?.getItem(key) ?? null)),
    setItem(key, value) {
      if (key !== STORE_KEY) return local?.setItem(key, value);
      const record = parsed(value);
      if (!isRecord(record)) return;
      const stamped = { ...record, savedAt: deps.now() };
      current = JSON.stringify(stamped);
      writeLocal(current);
      schedule(stamped);
    },
    removeItem(key) {
      if (key !== STORE_KEY) return local?.removeItem(key);
      current = null;
      // Local storage remembers that the record was forgotten, and when: an older copy in the folder, still there
      // if its removal is late, does not come back.
      writeLocal(JSON.stringify({ state: null, savedAt: deps.now() }));
      schedule(null);
    },
    flush: send,
  };
}
