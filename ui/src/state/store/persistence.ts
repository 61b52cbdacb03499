// The record kept between launches: the JSON text of {state: {settings, appPreferences}, version: 0} under the
// local-storage key "trackweld-store". Reading it back never fails the UI: an unreadable entry, text that is not
// JSON or a record of another version gives nothing, and the store keeps its defaults; a write that fails is
// logged and the UI goes on.

import { isRecord, type LooseRecord } from '../rules/records';
import type { PersistStorage, StorageValue } from 'zustand/middleware';

export const STORE_KEY = 'trackweld-store';
export const STORE_VERSION = 0;

/** The part of the web view's local storage the store uses. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export function browserStorage(): KeyValueStorage | null {
  try {
    return typeof window !== 'undefined' && window.localStorage ? window.localStorage : null;
  } catch {
    return null; // storage refused (privacy settings): run without persistence
  }
}

let installedStorage: KeyValueStorage | null = null;

/** Keeps the record in this storage from now on (the browser page's, which also keeps it through the backend). */
export function installPageStorage(storage: KeyValueStorage | null): void {
  installedStorage = storage;
}

/** Where the running UI keeps its record: the storage installed at start, else the web view's local storage. */
export function pageStorage(): KeyValueStorage | null {
  return installedStorage ?? browserStorage();
}


/** Reads and writes the record as JSON text (see above). */
export function recordStorage<S>(storage: KeyValueStorage): PersistStorage<S> {
  // The store hands over a fresh record after every change, also when the kept parts are the very same objects
  // (a probe result arriving, a progress event): those writes are skipped. Slices are replaced, never mutated,
  // so the same objects mean the same text.
  let lastWritten: LooseRecord | null = null;
  const sameAsLastWritten = (state: unknown): boolean => {
    if (lastWritten === null || !isRecord(state)) return false;
    const keys = Object.keys(state);
    return keys.length === Object.keys(lastWritten).length && keys.every((key) => state[key] === lastWritten![key]);
  };
  return {
    getItem(name) {
      let parsed: unknown;
      try {
        const text = storage.getItem(name);
        if (text === null) return null;
        parsed = JSON.parse(text);
      } catch (error) {
        console.error(`stored UI state "${name}" could not be read`, error);
        return null;
      }
      if (!isRecord(parsed)) return null;
      if (typeof parsed.version === 'number' && parsed.version !== STORE_VERSION) {
        console.error(`stored UI state "${name}" has version ${parsed.version}, expected ${STORE_VERSION}; ignored`);
        return null;
      }
      return { state: parsed.state as S, version: STORE_VERSION };
    },
    setItem(name, value: StorageValue<S>) {
      if (sameAsLastWritten(value.state)) return;
      try {
        storage.setItem(name, JSON.stringify({ state: value.state, version: STORE_VERSION }));
        lastWritten = isRecord(value.state) ? { ...value.state } : null;
      } catch (error) {
        console.error(`UI state could not be saved under "${name}"`, error);
      }
    },
    removeItem(name) {
      lastWritten = null;
      try {
        storage.removeItem(name);
      } catch {
        // nothing to remove then
      }
    },
  };
}

/** Where nothing can be kept: every launch starts from the defaults. */
export const noStorage: KeyValueStorage = { getItem: () => null, setItem: () => {}, removeItem: () => {} };

/** Removes the kept record, so that the next start begins from the defaults (the recovery screen's way out). */
export function forgetPersistedState(storage: KeyValueStorage | null = pageStorage()): void {
  try {
    storage?.removeItem(STORE_KEY);
  } catch {
    // nothing kept then
  }
}
