import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { notificationText } from '../rules/settings/notifications';
import { defaultPreferences, normalizePreferences } from '../rules/settings/preferences';
import { defaultSettings } from '../rules/settings/settings';
import { backendBridge, setTransport } from '../backend/bridge';
import { handleFileDrop } from '../flows/fileIntake';
import { FakeBackend } from '../testkit/fakeBackend';
import { loadPresetLists, loadStatusAndVersion } from '../flows/startup';
import { createAppStore, forgetPersistedState, STORE_KEY, type AppStore, type KeyValueStorage, type Preset } from './store';
import { startReplanning } from '../flows/appStore';
import { taskStoreOps } from '../flows/fileIntake';
import { i18n } from '../../texts/i18n';
import { audio, sequentialIds, video, videoProbe } from '../rules/__fixtures__/media';

class MemoryStorage implements KeyValueStorage {
  readonly entries = new Map<string, string>();
  writes = 0;
  getItem(key: string) {
    return this.entries.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.writes += 1;
    this.entries.set(key, value);
  }
  removeItem(key: string) {
    this.entries.delete(key);
  }
}

function storeWith(stored?: unknown, storage = new MemoryStorage()): { store: AppStore; storage: MemoryStorage } {
  if (stored !== undefined) storage.entries.set(STORE_KEY, typeof stored === 'string' ? stored : JSON.stringify(stored));
  return { store: createAppStore({ storage, newId: sequentialIds('id'), now: () => new Date(Date.now()) }), storage };
}

describe('normalizePreferences', () => {
  it.each([
    ['nothing stored', undefined, undefined, undefined, defaultPreferences],
    ['values that are not records', 'x', 42, [true], defaultPreferences],
    [
      'settings as fallback for the two switches',
      { deliveryReport: true },
      { beepOnFinish: true, openOutputAfterFinish: true, deliveryReport: false },
      {},
      { ...defaultPreferences, beepOnFinish: true, openOutputAfterFinish: true, deliveryReport: true },
    ],
    [
      'preferences win over settings',
      { beepOnFinish: false, openOutputAfterFinish: 'yes' },
      { beepOnFinish: true, openOutputAfterFinish: true },
      {},
      { ...defaultPreferences, beepOnFinish: false, openOutputAfterFinish: true },
    ],
    ['first valid language', { language: 'de' }, { language: 'en' }, { language: 'ru' }, { ...defaultPreferences, language: 'en' }],
    ['language from the interface record', {}, { language: 7 }, { language: 'en' }, { ...defaultPreferences, language: 'en' }],
    ['no valid language anywhere', { language: 'de' }, { language: 'EN' }, {}, defaultPreferences],
    ['extra keys dropped, schema version fixed', { schemaVersion: '9', theme: 'dark' }, {}, {}, defaultPreferences],
  ])('%s', (_, preferences, settings, ui, expected) => {
    expect(normalizePreferences(preferences, settings, ui)).toEqual(expected);
  });
});

describe('persistence under "trackweld-store"', () => {
  it('starts a first launch with the defaults and writes nothing until a change', () => {
    const { store, storage } = storeWith();
    expect(store.getState().settings).toEqual(defaultSettings);
    expect(store.getState().appPreferences).toEqual(defaultPreferences);
    expect(storage.writes).toBe(0);
  });

  it('keeps settings and preferences across a restart, and nothing else', () => {
    const { store, storage } = storeWith();
    store.getState().updateSettings({ durationMode: 'longest' });
    store.getState().setAppPreference('language', 'en');
    store.getState().addTask();
    store.getState().setHelpOpen(true);

    const record = JSON.parse(storage.getItem(STORE_KEY)!);
    expect(Object.keys(record).sort()).toEqual(['state', 'version']);
    expect(record.version).toBe(0);
    expect(Object.keys(record.state).sort()).toEqual(['appPreferences', 'settings']);

    const { store: restarted } = storeWith(undefined, storage);
    expect(restarted.getState().settings.durationMode).toBe('longest');
    expect(restarted.getState().appPreferences.language).toBe('en');
    expect(restarted.getState().tasks).toHaveLength(1);
    expect(restarted.getState().ui.helpOpen).toBe(false);
  });

  it('writes again only when the settings or the preferences changed', () => {
    const { store, storage } = storeWith();
    store.getState().updateSettings({ durationMode: 'longest' });
    const afterSettings = storage.writes;
    store.getState().addTask();
    store.getState().setHelpOpen(true);
    store.getState().addNotification({ level: 'info', text: 'x' });
    expect(storage.writes).toBe(afterSettings);
    store.getState().setAppPreference('language', 'en');
    expect(storage.writes).toBe(afterSettings + 1);
    expect(JSON.parse(storage.getItem(STORE_KEY)!).state.appPreferences.language).toBe('en');
  });

  it('moves switches stored inside older settings into the preferences', () => {
    const { store } = storeWith({ state: { settings: { beepOnFinish: true, language: 'en', outputMode: 'elsewhere' }, appPreferences: {} }, version: 0 });
    const state = store.getState();
    expect(state.appPreferences).toEqual({ ...defaultPreferences, beepOnFinish: true, language: 'en' });
    expect(state.settings).not.toHaveProperty('beepOnFinish');
    expect(state.settings.outputMode).toBe('elsewhere');
  });

  it('ignores a record of another version until the next change overwrites it', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const stored = { state: { settings: { durationMode: 'longest' }, appPreferences: { language: 'en' } }, version: 1 };
    const { store, storage } = storeWith(stored);
    expect(store.getState().settings).toEqual(defaultSettings);
    expect(store.getState().appPreferences.language).toBe('ru');
    expect(error).toHaveBeenCalled();
    expect(JSON.parse(storage.getItem(STORE_KEY)!).version).toBe(1);

    store.getState().setPlanPreviewExpanded(true);
    expect(JSON.parse(storage.getItem(STORE_KEY)!)).toEqual({
      state: { settings: defaultSettings, appPreferences: defaultPreferences },
      version: 0,
    });
    error.mockRestore();
  });

  it('starts from the defaults when the entry is not JSON or the storage fails', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(storeWith('{not json').store.getState().settings).toEqual(defaultSettings);

    const broken: KeyValueStorage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('quota');
      },
      removeItem: () => {},
    };
    const store = createAppStore({ storage: broken });
    store.getState().setAppPreference('beepOnFinish', true); // a failed write must not break the operation
    expect(store.getState().appPreferences.beepOnFinish).toBe(true);
    error.mockRestore();
  });
});

describe('notifications', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-05-10T12:00:00Z'));
  });
  afterEach(() => vi.useRealTimers());

  it('keeps the last five, oldest first', () => {
    const { store } = storeWith();
    for (let i = 1; i <= 6; i += 1) store.getState().addNotification({ level: 'info', text: `n${i}` });
    expect(store.getState().notifications.map((n) => n.text)).toEqual(['n2', 'n3', 'n4', 'n5', 'n6']);
    for (let i = 7; i <= 16; i += 1) store.getState().addNotification({ level: 'info', text: `n${i}` });
    expect(store.getState().notifications.map((n) => n.text)).toEqual(['n12', 'n13', 'n14', 'n15', 'n16']);
  });

  it('fades a notification 200 ms before its lifetime ends and then removes it', () => {
    const { store } = storeWith();
    store.getState().addNotification({ level: 'warning', i18nKey: 'report.writeError', ttlMs: 5000 });
    store.getState().addNotification({ level: 'error', text: 'stays' });
    const [timed] = store.getState().notifications;
    expect(timed!.createdAt).toBe(Date.parse('2026-05-10T12:00:00Z'));

    vi.advanceTimersByTime(4799);
    expect(store.getState().notifications[0]!.fading).toBeUndefined();
    vi.advanceTimersByTime(1);
    expect(store.getState().notifications[0]!.fading).toBe(true);
    vi.advanceTimersByTime(199);
    expect(store.getState().notifications).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(store.getState().notifications.map((n) => n.text)).toEqual(['stays']);

    vi.advanceTimersByTime(60_000);
    expect(store.getState().notifications).toHaveLength(1);
  });

  it('fades a notification closed by hand for 200 ms', () => {
    const { store } = storeWith();
    store.getState().addNotification({ level: 'info', text: 'bye' });
    const id = store.getState().notifications[0]!.id;
    store.getState().closeNotification(id);
    expect(store.getState().notifications[0]!.fading).toBe(true);
    vi.advanceTimersByTime(200);
    expect(store.getState().notifications).toEqual([]);
  });

  it('shows the text of its key in the current language', () => {
    const { store } = storeWith();
    store.getState().addNotification({ level: 'warning', i18nKey: 'report.writeError' });
    const notification = store.getState().notifications[0]!;
    expect(notificationText(notification, i18n.getFixedT('en'))).toBe('Failed to write delivery report');
    expect(notificationText(notification, i18n.getFixedT('ru'))).toBe('Не удалось записать отчёт');
  });
});

describe('store operations', () => {
  const preset = (name: string, description: string): Preset => ({
    schemaVersion: '1.0',
    trackweldVersion: '1.5.0',
    name,
    description,
    createdAt: '2026-05-10T00:00:00Z',
    settings: {},
    tasksTemplate: [{ enabled: true }],
  });

  it('replaces a user preset of the same name in place', () => {
    const { store } = storeWith();
    store.getState().setUserPresets([preset('a', '1'), preset('b', '1'), preset('c', '1')]);
    store.getState().upsertUserPreset(preset('b', '2'));
    expect(store.getState().userPresets.map((p) => `${p.name}${p.description}`)).toEqual(['a1', 'b2', 'c1']);
    store.getState().upsertUserPreset(preset('d', '1'));
    store.getState().removeUserPreset('a');
    expect(store.getState().userPresets.map((p) => p.name)).toEqual(['b', 'c', 'd']);
  });

  it('changes only the operation an update names, and keeps the totals when clearing completed ones', () => {
    vi.useFakeTimers();
    const { store } = storeWith();
    startReplanning(store, { newId: sequentialIds('plan'), now: () => new Date(0) });
    const taskId = store.getState().tasks[0]!.id;
    store.getState().addVideos(taskId, [video('/v/a.mov')]);
    store.getState().addAudios(taskId, [audio('/m/x.wav'), audio('/m/y.wav')]);
    expect(store.getState().currentPlan).toBeNull();
    vi.advanceTimersByTime(200);
    vi.useRealTimers();

    const plan = store.getState().currentPlan!;
    expect(plan.operations).toHaveLength(2);
    const [first, second] = plan.operations;
    store.getState().updateOperation(first!.id, { status: 'success', progress: 1 });
    store.getState().updateOperation('unknown', { status: 'failed' });
    const updated = store.getState().currentPlan!;
    expect(updated.operations[0]).toMatchObject({ status: 'success', progress: 1 });
    expect(updated.operations[1]).toBe(second);

    store.getState().clearCompletedOperations();
    expect(store.getState().currentPlan!.operations).toEqual([second]);
    expect(store.getState().currentPlan!.totals).toBe(plan.totals);
  });

  it('leaves a missing plan alone', () => {
    const { store } = storeWith();
    store.getState().setPlanStatus('failed');
    store.getState().updateOperation('x', { progress: 0.5 });
    store.getState().clearCompletedOperations();
    expect(store.getState().currentPlan).toBeNull();
  });
});

describe('start-up', () => {
  afterEach(() => setTransport(null));

  it('stores what the backend answers and falls back where it fails', async () => {
    const presets = [{ name: 'default' }];
    const backend = new FakeBackend({
      get_ffmpeg_status: () => {
        throw { kind: 'Sidecar', message: 'ffmpeg not found' };
      },
      get_platform_info: () => ({ os: 'linux', arch: 'x86_64', version: '2.40' }),
      load_bundled_presets: () => presets,
      load_user_presets: () => {
        throw 'invalid args';
      },
    });
    backend.version = new Error('no shell');
    setTransport(backend);
    const { store } = storeWith();
    const [platformInfo] = await Promise.all([loadStatusAndVersion(store), loadPresetLists(store)]);
    expect(platformInfo).toEqual({ os: 'linux', arch: 'x86_64', version: '2.40' });
    const state = store.getState();
    expect(state.ffmpegStatus).toEqual({ available: false, error: 'ffmpeg not found' });
    expect(state.appVersion).toBe('');
    expect(state.bundledPresets).toEqual(presets);
    expect(state.userPresets).toEqual([]);
  });

  it('stores status and version without waiting for the preset lists', async () => {
    let answerPresets: (list: unknown) => void = () => {};
    setTransport(
      new FakeBackend({
        get_ffmpeg_status: () => ({ available: true, version: '7.1' }),
        get_platform_info: () => null,
        load_bundled_presets: () => new Promise((resolve) => (answerPresets = resolve)),
        load_user_presets: () => [],
      }),
    );
    const { store } = storeWith();
    void loadStatusAndVersion(store);
    const loading = loadPresetLists(store);
    await vi.waitFor(() => expect(store.getState().ffmpegStatus).toEqual({ available: true, version: '7.1' }));
    expect(store.getState().appVersion).toBe('1.5.0');
    expect(store.getState().bundledPresets).toEqual([]);
    answerPresets([{ name: 'default' }]);
    await loading;
    expect(store.getState().bundledPresets).toEqual([{ name: 'default' }]);
  });

  it('forgets the kept record for the recovery screen', () => {
    const { store, storage } = storeWith();
    store.getState().setAppPreference('language', 'en');
    forgetPersistedState(storage);
    expect(storeWith(undefined, storage).store.getState().appPreferences.language).toBe('ru');
  });
});

describe('file intake through the store', () => {
  afterEach(() => setTransport(null));

  it('adds dropped files to the first empty task and stores their probes', async () => {
    setTransport(
      new FakeBackend({
        expand_paths: (args) => args.paths,
        probe_video: () => videoProbe(),
        probe_audio: () => {
          throw { kind: 'Probe', message: 'No such file or directory (os error 2)' };
        },
      }),
    );
    const { store } = storeWith();
    const ctx = {
      store: taskStoreOps(store),
      bridge: backendBridge,
      deps: { newId: sequentialIds('entry'), nowMs: () => 0 },
      t: (key: string) => key,
    };
    const { probing } = await handleFileDrop(ctx, ['/v/a.mov', '/m/x.wav'], { taskId: null, taskDisabled: false, zoneKind: null });
    await probing;
    const [task] = store.getState().tasks;
    expect(task!.videos[0]).toMatchObject({ status: 'ok', probe: videoProbe() });
    expect(task!.audios[0]).toMatchObject({ status: 'error', errorReason: 'File is missing or was moved.', enabled: false });
    expect(task!.status).toBe('partial');
  });
});
