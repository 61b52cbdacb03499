import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { audio, sequentialIds, task, video } from '../__fixtures__/media';
import { buildPlan, decideAudioAction, decideDuration } from './planner';
import { conflictHint, validationClass } from './validation';
import { estimateOutputBytes, estimatePlanBytes, formatBytes } from './sizeEstimate';
import { startAutoReplanning } from '../../flows/replanning';
import { defaultSettings, updateTokenSettings } from '../settings/settings';
import type { BatchSettings, CounterScope, ExecutionPlan, Task } from '../types';

const NOW = new Date(Date.UTC(2026, 4, 10, 9, 15, 0, 42));
const plan = (tasks: Task[], settings: BatchSettings = defaultSettings) => buildPlan(tasks, settings, NOW, sequentialIds('op'));
const codes = (entries: { code: string }[]) => entries.map((e) => e.code);

describe('buildPlan', () => {
  it('fills the plan record: ids drawn after the operations, time, totals, snapshots', () => {
    const tasks = [
      task('t1', 0, [video('/f/a.mov', { durationSec: 10 })], [audio('/f/a.wav', { durationSec: 12 })]),
      task('t2', 1, [], [], false),
    ];
    const result = plan(tasks);
    expect(result).toMatchObject({
      id: 'op-2',
      schemaVersion: '1.0',
      createdAt: '2026-05-10T09:15:00.042Z',
      status: 'idle',
      totals: { tasks: 2, enabledTasks: 1, operations: 1, estTotalDurationSec: 10 },
      settingsSnapshot: defaultSettings,
      tasksSnapshot: tasks,
      warnings: [],
      errors: [],
    });
    expect(result.operations[0]).toMatchObject({
      id: 'op-1',
      taskId: 't1',
      output: { folder: '/f', filename: 'a_a.mov', fullPath: '/f/a_a.mov', container: 'mov' },
      durationMode: 'shortest',
      longestExtensionMode: 'natural',
      videoAction: { type: 'copy' },
      audioAction: { type: 'copy' },
      keepNonAudioStreams: true,
      status: 'queued',
    });
    // Exactly the keys the backend decodes; no optional run field is present (and none is null).
    expect(Object.keys(result.operations[0]!).sort()).toEqual(
      ['id', 'taskId', 'taskIndex', 'operationIndexInTask', 'operationIndexInPlan', 'source', 'output', 'durationMode', 'longestExtensionMode', 'effectiveDurationSec', 'cutAtSec', 'videoAction', 'audioAction', 'keepNonAudioStreams', 'status'].sort(),
    );
    expect(JSON.stringify(result)).not.toContain('null');
  });

  it('numbers operations within the task and across the plan', () => {
    const result = plan([
      task('t1', 0, [video('/v/1.mov')], [audio('/a/1.wav'), audio('/a/2.wav'), audio('/a/3.wav')]),
      task('t2', 1, [video('/v/2.mov')], [audio('/a/4.wav')]),
    ]);
    expect(result.operations.map((op) => [op.taskIndex, op.operationIndexInTask, op.operationIndexInPlan])).toEqual([
      [0, 0, 0],
      [0, 1, 1],
      [0, 2, 2],
      [1, 0, 3],
    ]);
  });

  it.each([
    ['per-source-video', ['01', '02', '03', '01']],
    ['per-source-audio', ['01', '01', '02', '03']],
    ['per-plan', ['01', '02', '03', '05']],
    ['per-task', ['01', '02', '01', '03']],
  ] as [CounterScope, string[]][])('names with the counter %s, counting the unnamed operation too', (scope, expected) => {
    // The second task shares a video and an audio with the first; its audio not yet probed is counted, never named.
    const settings = updateTokenSettings({ ...defaultSettings, formula: [{ id: 'counter', uid: 'c' }] }, 'counter', { start: 1, step: 1, padding: 2, scope });
    const result = plan(
      [
        task('t1', 0, [video('/v/a.mov')], [audio('/a/1.wav'), audio('/a/2.wav')]),
        task('t2', 1, [video('/v/a.mov'), video('/v/b.mov')], [audio('/a/1.wav'), audio('/a/3.wav', null)]),
      ],
      settings,
    );
    expect(result.operations.map((op) => op.output.filename).filter((name) => name !== '')).toEqual(expected.map((n) => `${n}.mov`));
  });

  it('gives each operation its own warnings, with its task, when tasks share files and durations', () => {
    const settings = { ...defaultSettings, durationMode: 'longest' as const };
    const files = () => [[video('/v/a.mp4', { durationSec: 10 }), video('/v/b.mp4', { durationSec: 10 })], [audio('/a/x.wav', { durationSec: 12 })]] as const;
    const [v1, a1] = files();
    const [v2, a2] = files();
    const result = plan([task('t1', 0, [...v1], [...a1]), task('t2', 1, [...v2], [...a2])], settings);
    const longer = { code: 'AUDIO_LONGER_VIDEO_LONGEST_NATURAL', context: { delta: 2 } };
    const transcode = { code: 'INCOMPATIBLE_AUDIO_TRANSCODE', context: { container: 'mp4', audioCodec: 'pcm_s24le', target: 'aac' } };
    expect(result.warnings.map(({ code, context, taskId }) => ({ code, context, taskId }))).toEqual(
      ['t1', 't1', 't2', 't2'].flatMap((taskId) => [
        { ...longer, taskId },
        { ...transcode, taskId },
      ]),
    );
    expect(result.operations.map((op) => op.videoAction)).toEqual(Array(4).fill({ type: 'copy' }));
  });

  it('reports empty and partial tasks, skipping disabled ones, in task order', () => {
    const result = plan([
      task('empty', 0, [], []),
      task('off', 1, [], [], false),
      task('half', 2, [video('/v/1.mov')], [audio('/a/1.wav', {}, { enabled: false })]),
    ]);
    expect(result.warnings.map((w) => [w.code, w.level, w.taskId])).toEqual([
      ['EMPTY_TASK', 'info', 'empty'],
      ['PARTIAL_TASK', 'warning', 'half'],
    ]);
    expect(result.operations).toEqual([]);
    expect(result.totals).toMatchObject({ tasks: 3, enabledTasks: 2, operations: 0 });
  });

  it('copies audio a container accepts and transcodes the rest, with its warning', () => {
    const settings = { ...defaultSettings, forcedTranscodeBitrateKbps: 320 };
    const result = plan(
      [task('t', 0, [video('/v/a.mov'), video('/v/b.mp4')], [audio('/a/x.wav', { codec: 'pcm_s24le' })])],
      settings,
    );
    expect(result.operations.map((op) => op.audioAction)).toEqual([
      { type: 'copy' },
      { type: 'transcode', codec: 'aac', bitrateKbps: 320 },
    ]);
    expect(result.warnings).toEqual([
      {
        level: 'warning',
        code: 'INCOMPATIBLE_AUDIO_TRANSCODE',
        i18nKey: 'validation.incompatibleAudioTranscode',
        context: { container: 'mp4', audioCodec: 'pcm_s24le', target: 'aac' },
        taskId: 't',
      },
    ]);
    expect(decideAudioAction('avi', 'aac')).toEqual({ type: 'transcode', codec: 'aac', bitrateKbps: 256 });
    expect(decideAudioAction('constructor', 'aac').type).toBe('transcode');
  });

  it.each([
    [95.4, 94.2, 'shortest', 'natural', 94.2, 'copy', undefined],
    [95.4, 94.2, 'longest', 'natural', 95.4, 'copy', { code: 'AUDIO_SHORTER_VIDEO_LONGEST', context: { delta: 1.2 } }],
    [60, 62.3456, 'longest', 'black_frame', 62.3456, 'black_frame', { code: 'AUDIO_LONGER_VIDEO_REENCODE', context: { delta: 2.346, mode: 'black_frame' } }],
    [60, 61, 'longest', 'freeze_frame', 61, 'freeze_frame', { code: 'AUDIO_LONGER_VIDEO_REENCODE', context: { delta: 1, mode: 'freeze_frame' } }],
    [60, 61, 'longest', 'natural', 61, 'copy', { code: 'AUDIO_LONGER_VIDEO_LONGEST_NATURAL', context: { delta: 1 } }],
    [60, 60, 'longest', 'natural', 60, 'copy', undefined],
  ])('duration of video %d s and audio %d s in %s/%s', (v, a, mode, extension, effective, action, warning) => {
    const decision = decideDuration(v, a, mode, extension);
    expect(decision.effectiveDurationSec).toBe(effective);
    expect(decision.videoAction.type === 'copy' ? 'copy' : decision.videoAction.reason).toBe(action);
    if (decision.videoAction.type === 're_encode') {
      expect(decision.videoAction).toMatchObject({ codec: 'libx264', preset: 'ultrafast', crf: 18 });
    }
    expect(decision.warning).toEqual(warning);
  });

  it('leaves an unprobed pair unnamed, transcoded and measured by the video alone until it is probed', () => {
    const settings = { ...defaultSettings, durationMode: 'longest' as const };
    const result = plan([task('t', 0, [video('/v/a.mov', { durationSec: 30 })], [audio('/a/1.wav', null), audio('/a/2.wav', null)])], settings);
    expect(result.operations.map((op) => [op.output.filename, op.effectiveDurationSec, op.audioAction.type])).toEqual([
      ['', 30, 'transcode'],
      ['', 30, 'transcode'],
    ]);
    expect(result.warnings.map((w) => w.code)).toContain('INCOMPATIBLE_AUDIO_TRANSCODE');
    // Names not known yet are no conflict; but an operation without an output path cannot run.
    expect(result.errors).toEqual([
      { level: 'error', code: 'OUTPUTS_AWAIT_PROBES', i18nKey: 'validation.outputsAwaitProbes', context: { count: 2 } },
    ]);
    expect(validationClass('OUTPUTS_AWAIT_PROBES')).toBe('pending');
    // One unnamed operation beside a named one is as unable to run.
    const one = plan([task('t', 0, [video('/v/a.mov')], [audio('/a/1.wav'), audio('/a/2.wav', null)])]);
    expect(one.operations.map((op) => op.output.fullPath)).toEqual(['/a/a_1.mov', '']);
    expect(one.errors).toMatchObject([{ code: 'OUTPUTS_AWAIT_PROBES', context: { count: 1 } }]);
  });

  it('reports each shared output path once, in order of first use, after an empty formula', () => {
    const videoOnly = { ...defaultSettings, formula: [{ id: 'video', uid: 'v' }] };
    const tasks = [task('t', 0, [video('/v/a.mov'), video('/v/b.mov')], [audio('/a/1.wav'), audio('/a/2.wav'), audio('/a/3.wav')])];
    expect(plan(tasks, videoOnly).errors.map((e) => e.context)).toEqual([
      { count: 3, path: '/a/a.mov' },
      { count: 3, path: '/a/b.mov' },
    ]);
    const empty = plan(tasks, { ...defaultSettings, formula: [] });
    expect(codes(empty.errors)).toEqual(['EMPTY_FORMULA', 'CONFLICT_NAMES']);
    expect(empty.operations[0]!.output.filename).toBe('.mov');
    expect(empty.errors[1]!.context).toEqual({ count: 6, path: '/a/.mov' });
    // The second use of 2.mov comes before the second use of 1.mov; the errors still follow the first uses.
    const audioOnly = { ...defaultSettings, formula: [{ id: 'audio', uid: 'a' }] };
    const crossed = [
      task('t1', 0, [video('/v/a.mov')], [audio('/a/1.wav'), audio('/a/2.wav')]),
      task('t2', 1, [video('/v/b.mov')], [audio('/a/2.wav'), audio('/a/1.wav')]),
    ];
    expect(plan(crossed, audioOnly).errors.map((e) => e.context)).toEqual([
      { count: 2, path: '/a/1.mov' },
      { count: 2, path: '/a/2.mov' },
    ]);
    // "/a" and "/a/" are one folder.
    const doubled = [task('t', 0, [video('/v/a.mov')], [audio('/a/1.wav'), audio('/a//1.wav')])];
    expect(plan(doubled, audioOnly).errors.map((e) => e.context)).toEqual([{ count: 2, path: '/a/1.mov' }]);
  });

  it('finds shared paths and overwritten sources among many hundred outputs', () => {
    // The same 600 audio names in two folders, written into one: each name is written twice, the second time
    // after hundreds of other names; the video itself is one of the outputs.
    const audios = ['/a', '/b'].flatMap((folder) => Array.from({ length: 600 }, (_, i) => audio(`${folder}/${i}.wav`)));
    const settings = { ...defaultSettings, formula: [{ id: 'audio', uid: 'a' }], outputMode: 'custom' as const, customOutputPath: '/out' };
    const result = plan([task('t', 0, [video('/out/7.mov')], audios)], settings);
    expect(result.errors.map((e) => e.context)).toEqual([
      ...Array.from({ length: 600 }, (_, i) => ({ count: 2, path: `/out/${i}.mov` })),
      { path: '/out/7.mov' },
    ]);
  });

  it('refuses a plan whose output would overwrite one of its own source files', () => {
    // "a" + "_" + "x" names the output of a.mov+x.wav exactly like the second video of the task.
    const noReplace = updateTokenSettings(
      updateTokenSettings({ ...defaultSettings, outputMode: 'near_video' }, 'video', { replace: { enabled: false, from: '_', to: ' ' } }),
      'audio',
      { replace: { enabled: false, from: '_', to: ' ' } },
    );
    const tasks = [task('t', 0, [video('/f/a.mov'), video('/f/a_x.mov'), video('/f/b.mov')], [audio('/snd/x.wav')])];
    const result = plan(tasks, noReplace);
    expect(result.operations[0]!.output.fullPath).toBe('/f/a_x.mov');
    expect(result.errors).toEqual([
      { level: 'error', code: 'OUTPUT_OVERWRITES_SOURCE', i18nKey: 'validation.outputOverwritesSource', context: { path: '/f/a_x.mov' } },
    ]);
    expect(plan(tasks, { ...noReplace, outputMode: 'near_audio' }).errors).toEqual([]);
    // A source of a later task counts as much as one of the task being named.
    const later = [task('t1', 0, [video('/g/a.mov')], [audio('/snd/x.wav')]), ...tasks.map((t) => ({ ...t, id: 't2', index: 1 }))];
    expect(plan(later, { ...noReplace, outputMode: 'custom', customOutputPath: '/f' }).errors.map((e) => e.context)).toEqual([
      { count: 2, path: '/f/a_x.mov' },
      { path: '/f/a_x.mov' },
    ]);
    // The same folder typed with trailing separators is still the same folder.
    expect(plan(tasks, { ...noReplace, outputMode: 'custom', customOutputPath: '/f//' }).errors).toEqual(result.errors);
  });

  it.each([
    ['unticked', (path: string) => video(path, {}, { enabled: false }), true],
    ['whose probe failed', (path: string) => video(path, null, { status: 'error', errorReason: 'ffprobe could not read this file.', enabled: true }), true],
    ['of a disabled task', (path: string) => video(path), false],
  ])('refuses to write over a file on the board %s', (_, make, sameTask) => {
    // Named by the video alone next to it, a.mov+x.wav writes /f/a.mov... and a.mov is /f/a.mov.
    const settings = { ...defaultSettings, formula: [{ id: 'video', uid: 'v' }], outputMode: 'custom' as const, customOutputPath: '/out' };
    const other = make('/out/a.mov');
    const tasks = sameTask
      ? [task('t', 0, [video('/f/a.mov'), other], [audio('/snd/x.wav')])]
      : [task('t', 0, [video('/f/a.mov')], [audio('/snd/x.wav')]), task('off', 1, [other], [audio('/snd/y.wav')], false)];
    const result = plan(tasks, settings);
    expect(result.operations).toHaveLength(1);
    expect(result.errors).toEqual([
      { level: 'error', code: 'OUTPUT_OVERWRITES_SOURCE', i18nKey: 'validation.outputOverwritesSource', context: { path: '/out/a.mov' } },
    ]);
  });

  it('plans with settings from a hand-edited preset instead of throwing', () => {
    const tasks = [task('t', 0, [video('/v/a_b.mov')], [audio('/a/c.wav')])];
    const broken = { ...defaultSettings, formula: null, tokenSettings: { video: null, counter: 'x' } } as unknown as BatchSettings;
    expect(codes(plan(tasks, broken).errors)).toEqual(['EMPTY_FORMULA']);
    const partial = {
      ...defaultSettings,
      formula: [null, { id: 'video', uid: '1' }, { id: 'prjName', uid: '2' }, { id: 'counter', uid: '3' }],
      tokenSettings: { video: { replace: { from: '_', to: '-' } } },
    } as unknown as BatchSettings;
    // A replacement without `enabled` is off, as the built-in presets are served.
    expect(plan(tasks, partial).operations[0]!.output.filename).toBe('a_bNAME001.mov');
    expect(conflictHint(partial.formula, partial.tokenSettings).fix).toBe('switchToPerPlan');
  });

  it.each([
    [100, false],
    [101, true],
  ])('with %d operations notes a large plan: %s', (count, large) => {
    const audios = Array.from({ length: count }, (_, i) => audio(`/a/${i}.wav`));
    const result = plan([task('t', 0, [video('/v/a.mov')], audios)]);
    const last = result.warnings.at(-1);
    expect(last?.code === 'LARGE_PLAN').toBe(large);
    if (large) expect(last).toMatchObject({ level: 'info', context: { count: 101 } });
  });

  it('writes output paths into the folder the settings choose', () => {
    const tasks = [task('t', 0, [video('/Users/me/Film/Promo_Final.mov')], [audio('/Users/me/Film/audio/mix_ru.wav')])];
    const pathFor = (patch: Partial<BatchSettings>) => plan(tasks, { ...defaultSettings, ...patch }).operations[0]!.output.fullPath;
    expect(pathFor({ outputMode: 'custom', customOutputPath: '/Volumes/Out/' })).toBe('/Volumes/Out/Promo Final_mix ru.mov');
    expect(pathFor({ outputMode: 'near_video' })).toBe('/Users/me/Film/Promo Final_mix ru.mov');
    expect(pathFor({ outputMode: 'near_audio' })).toBe('/Users/me/Film/audio/Promo Final_mix ru.mov');
    expect(pathFor({ outputMode: 'custom', customOutputPath: '' })).toBe('/Promo Final_mix ru.mov');
    // A name past 235 bytes with its container is cut before the container is added.
    const long = plan([task('t', 0, [video(`/v/${'n'.repeat(300)}.mov`)], [audio('/a/x.wav')])], { ...defaultSettings, formula: [{ id: 'video', uid: 'v' }] });
    expect(long.operations[0]!.output.filename).toBe(`${'n'.repeat(231)}.mov`);
    expect(long.operations[0]!.output.fullPath).toBe(`/a/${'n'.repeat(231)}.mov`);
  });

  it('sends a transcode bit rate the backend accepts as an unsigned integer', () => {
    const tasks = [task('t', 0, [video('/v/a.mp4')], [audio('/a/1.wav')])];
    const rate = (value: number) => (plan(tasks, { ...defaultSettings, forcedTranscodeBitrateKbps: value }).operations[0]!.audioAction as { bitrateKbps: number }).bitrateKbps;
    expect([rate(192.4), rate(0), rate(-5), rate(Number.NaN), rate(5000), rate(1e9)]).toEqual([192, 256, 256, 256, 5000, 5000]);
  });
});

describe('conflict hints and presentation', () => {
  it.each([
    [defaultSettings, 'validation.conflictHint', 'addCounter', undefined],
    [{ ...defaultSettings, formula: [...defaultSettings.formula, { id: 'counter', uid: 'c' }] }, 'validation.counterScopeHint', 'switchToPerPlan', { scope: 'per-task' }],
    [
      updateTokenSettings({ ...defaultSettings, formula: [{ id: 'counter', uid: 'c' }] }, 'counter', { scope: 'per-plan' }),
      'validation.conflictManualFix',
      null,
      undefined,
    ],
  ])('offers the right fix %#', (settings, key, fix, params) => {
    const hint = conflictHint(settings.formula, settings.tokenSettings);
    expect([hint.i18nKey, hint.fix, hint.params]).toEqual([key, fix, params]);
  });

  it('groups codes for display, unknown ones as warnings', () => {
    expect(['EMPTY_FORMULA', 'PARTIAL_TASK', 'AUDIO_LONGER_VIDEO_LONGEST_NATURAL', 'EMPTY_TASK', 'SOMETHING_NEW'].map(validationClass)).toEqual([
      'error',
      'warning',
      'note',
      'note',
      'warning',
    ]);
  });
});

describe('size estimate', () => {
  const operation = (patch: object = {}) => ({
    source: {
      video: video('/v/a.mov', { width: 1920, height: 1080, fps: 25 }),
      audio: audio('/a/a.wav', { sampleRate: 48000, channels: 2, bitDepth: 24 }),
    },
    effectiveDurationSec: 10,
    videoAction: { type: 'copy' as const },
    audioAction: { type: 'copy' as const },
    ...patch,
  });

  it('estimates from the picture size and the PCM format when no bit rate is known', () => {
    expect(estimateOutputBytes(operation())).toBe(7_416_000);
    expect(formatBytes(7_416_000)).toBe('7.1 MB');
  });

  it('uses probe bit rates, re-encode and transcode rates, and gives none without probes or length', () => {
    const withRates = operation({
      source: { video: video('/v/a.mov', { bitRate: 8_000_000 }), audio: audio('/a/a.wav', { bitRate: 1_000_000 }) },
    });
    expect(estimateOutputBytes(withRates)).toBe(11_250_000);
    const reencoded = operation({
      videoAction: { type: 're_encode', codec: 'libx264', preset: 'ultrafast', crf: 18, reason: 'black_frame' },
      audioAction: { type: 'transcode', codec: 'aac', bitrateKbps: 256 },
    });
    expect(estimateOutputBytes(reencoded)).toBe(((8_000_000 + 256_000) * 10) / 8);
    expect(estimateOutputBytes(operation({ effectiveDurationSec: 0 }))).toBeNull();
    expect(estimateOutputBytes(operation({ source: { video: video('/v.mov', null), audio: audio('/a.wav') } }))).toBeNull();
    expect(estimatePlanBytes([])).toBeNull();
    const three = [withRates, operation({ effectiveDurationSec: 0 }), reencoded] as unknown as Parameters<typeof estimatePlanBytes>[0];
    expect(estimatePlanBytes(three)).toBe(11_250_000 + 10_320_000);
  });

  it.each([
    [0, '0 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [1_073_741_824, '1.00 GB'],
    [-1, '—'],
    [Number.POSITIVE_INFINITY, '—'],
    [null, '—'],
  ])('writes %d bytes as %j', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('automatic re-planning', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** A minimal store with the same subscribe contract as the real one. */
  function fakeStore() {
    type State = { tasks: Task[]; settings: BatchSettings; currentPlan: ExecutionPlan | null };
    let state: State = { tasks: [task('t', 0, [], [])], settings: defaultSettings, currentPlan: null };
    const listeners = new Set<(s: State, p: State) => void>();
    let plansBuilt = 0;
    return {
      getState: () => state,
      subscribe: (listener: (s: State, p: State) => void) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      set(patch: Partial<State>) {
        const previous = state;
        state = { ...state, ...patch };
        for (const listener of listeners) listener(state, previous);
      },
      setPlan(plan: ExecutionPlan) {
        plansBuilt += 1;
        this.set({ currentPlan: plan });
      },
      plansBuilt: () => plansBuilt,
    };
  }

  it('plans once 200 ms after the last of a burst of edits, and first at start', () => {
    const store = fakeStore();
    startAutoReplanning(store, { setPlan: (p) => store.setPlan(p), newId: sequentialIds('p') });
    vi.advanceTimersByTime(199);
    expect(store.plansBuilt()).toBe(0);
    vi.advanceTimersByTime(1);
    expect(store.plansBuilt()).toBe(1);

    for (let i = 0; i < 6; i += 1) {
      store.set({ settings: { ...store.getState().settings, customOutputPath: `/out/${i}` } });
      vi.advanceTimersByTime(30);
    }
    expect(store.plansBuilt()).toBe(1);
    vi.advanceTimersByTime(199 - 30);
    expect(store.plansBuilt()).toBe(1);
    vi.advanceTimersByTime(1);
    expect(store.plansBuilt()).toBe(2);
    expect(store.getState().currentPlan!.settingsSnapshot.customOutputPath).toBe('/out/5');
  });

  it('is cancelled by the start of a run, idle while it runs, and keeps the finished plan until the next edit', () => {
    const store = fakeStore();
    const { stop } = startAutoReplanning(store, { setPlan: (p) => store.setPlan(p) });
    vi.advanceTimersByTime(200);
    store.set({ tasks: [...store.getState().tasks] });
    const running = { ...store.getState().currentPlan!, status: 'running' as const };
    store.set({ currentPlan: running });
    vi.advanceTimersByTime(500);
    expect(store.getState().currentPlan).toBe(running);

    store.set({ tasks: [...store.getState().tasks] });
    vi.advanceTimersByTime(500);
    expect(store.getState().currentPlan).toBe(running);

    const finished = { ...running, status: 'completed' as const };
    store.set({ currentPlan: finished });
    vi.advanceTimersByTime(500);
    expect(store.getState().currentPlan).toBe(finished);

    store.set({ tasks: [...store.getState().tasks] });
    vi.advanceTimersByTime(200);
    expect(store.getState().currentPlan!.status).toBe('idle');

    stop();
    store.set({ tasks: [...store.getState().tasks] });
    expect(vi.getTimerCount()).toBe(0);
  });
});
