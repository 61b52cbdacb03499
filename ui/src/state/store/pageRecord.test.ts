// The browser page's record kept through the backend's config.json: what a new page (a new port, empty local
// storage) reads back, which copy wins, and how saves reach the backend.
import { describe, expect, it, vi } from 'vitest';
import { createAppStore } from './store';
import { openPageRecord, SAVE_DELAY_MS, type ConfigAccess } from './pageRecord';
import { STORE_KEY, type KeyValueStorage } from './persistence';
import type { LooseRecord } from '../rules/records';

function memoryStorage(): KeyValueStorage & { map: Map<string, string> } {
  const map = new Map<string, string>();
  return { map, getItem: (k) => map.get(k) ?? null, setItem: (k, v) => void map.set(k, v), removeItem: (k) => void map.delete(k) };
}

/** config.json as the backend keeps it, with saves that can be made to fail. */
function backendConfig(initial: LooseRecord = { schemaVersion: '1.0', lastUsedPresetName: 'mine' }) {
  const state = { file: initial, saves: [] as LooseRecord[], failing: false };
  const access: ConfigAccess = {
    load: async () => structuredClone(state.file),
    save: async (config) => {
      if (state.failing) throw { kind: 'ConnectionLost', message: 'lost' };
      state.saves.push(config);
      state.file = structuredClone(config);
      return null;
    },
  };
  return { state, access };
}

function clock() {
  let time = 1_000;
  const timers = new Map<number, () => void>();
  let next = 1;
  return {
    deps: {
      now: () => time,
      setTimer: (run: () => void, delayMs: number) => {
        expect(delayMs).toBe(SAVE_DELAY_MS);
        timers.set(next, run);
        return next++;
      },
      clearTimer: (handle: unknown) => void timers.delete(handle as number),
    },
    tick: (ms = 1) => (time += ms),
    async fire() {
      for (const [id, run] of [...timers]) {
        timers.delete(id);
        run();
      }
      await new Promise((resolve) => setTimeout(resolve, 0));
    },
  };
}

const language = (storage: KeyValueStorage) => createAppStore({ storage }).getState().appPreferences.language;

describe('the browser page record in the application data folder', () => {
  it('survives a restart: a new page with empty local storage reads back the settings and the language', async () => {
    const backend = backendConfig();
    const time = clock();
    const first = (await openPageRecord(memoryStorage(), backend.access, time.deps))!;
    const store = createAppStore({ storage: first });
    store.getState().setAppPreference('language', 'en');
    store.getState().updateSettings({ outputMode: 'custom', customOutputPath: '/out' });
    expect(backend.state.saves).toEqual([]); // gathered first
    await time.fire();
    expect(backend.state.saves).toHaveLength(1);
    // The other fields of config.json are kept as they were.
    expect(backend.state.file).toMatchObject({ schemaVersion: '1.0', lastUsedPresetName: 'mine', pageRecord: { version: 0, savedAt: 1_000 } });

    const second = (await openPageRecord(memoryStorage(), backend.access, time.deps))!;
    const restored = createAppStore({ storage: second }).getState();
    expect(restored.appPreferences.language).toBe('en');
    expect(restored.settings).toMatchObject({ outputMode: 'custom', customOutputPath: '/out' });
  });

  it('takes the later of the two copies: a reload whose save is still on its way keeps the newer local one', async () => {
    const stamped = (lang: string, savedAt: number) => ({ version: 0, savedAt, state: { appPreferences: { language: lang } } });
    const cases: [string, LooseRecord | undefined, string | null, string][] = [
      ['the folder newer', stamped('en', 2_000), JSON.stringify(stamped('ru', 1_000)), 'en'],
      ['the local copy newer', stamped('ru', 1_000), JSON.stringify(stamped('en', 2_000)), 'en'],
      ['a local copy from before the folder kept any (no time)', stamped('en', 5), JSON.stringify({ version: 0, state: { appPreferences: { language: 'ru' } } }), 'en'],
      ['nothing in the folder yet: the local copy', undefined, JSON.stringify({ version: 0, state: { appPreferences: { language: 'en' } } }), 'en'],
    ];
    for (const [name, kept, local, expected] of cases) {
      const backend = backendConfig(kept === undefined ? { schemaVersion: '1.0' } : { schemaVersion: '1.0', pageRecord: kept });
      const storage = memoryStorage();
      if (local !== null) storage.map.set(STORE_KEY, local);
      const page = (await openPageRecord(storage, backend.access, clock().deps))!;
      expect(language(page), name).toBe(expected);
    }
  });

  it('sends one save at a time, the latest, tries a failed one again, and sends at once when the page goes', async () => {
    const backend = backendConfig();
    const time = clock();
    const local = memoryStorage();
    const page = (await openPageRecord(local, backend.access, time.deps))!;
    const store = createAppStore({ storage: page });
    backend.state.failing = true;
    const complaint = vi.spyOn(console, 'error').mockImplementation(() => {});
    store.getState().setAppPreference('language', 'en');
    await time.fire();
    expect(backend.state.saves).toEqual([]);
    expect(complaint).toHaveBeenCalledWith('the settings could not be saved in the application data folder', expect.anything());
    complaint.mockRestore();
    expect(JSON.parse(local.map.get(STORE_KEY)!).state.appPreferences.language).toBe('en'); // the local copy has it
    backend.state.failing = false;
    page.flush();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(backend.state.saves.map((config) => (config.pageRecord as { state: { appPreferences: { language: string } } }).state.appPreferences.language)).toEqual(['en']);
    time.tick();
    store.getState().setAppPreference('beepOnFinish', true);
    page.flush();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(backend.state.saves).toHaveLength(2);
  });

  it('forgets the record in both places, so that the recovery screen starts from the defaults', async () => {
    const backend = backendConfig({ schemaVersion: '1.0', pageRecord: { version: 0, savedAt: 500, state: { appPreferences: { language: 'en' } } } });
    const time = clock();
    const local = memoryStorage();
    const page = (await openPageRecord(local, backend.access, time.deps))!;
    expect(language(page)).toBe('en');
    page.removeItem(STORE_KEY);
    // Reloaded before the removal reached the folder: the local copy, later, says it was forgotten.
    expect(language((await openPageRecord(local, backend.access, time.deps))!)).toBe('ru');
    await time.fire();
    expect(backend.state.file).toEqual({ schemaVersion: '1.0' });
    expect(language((await openPageRecord(memoryStorage(), backend.access, time.deps))!)).toBe('ru');
  });

  it('leaves the page to its local storage when the backend cannot give its configuration', async () => {
    const refused: ConfigAccess = { load: () => Promise.reject(new Error('no answer')), save: async () => null };
    expect(await openPageRecord(memoryStorage(), refused, clock().deps)).toBeNull();
  });
});
