import { describe, expect, it } from 'vitest';
import { audio, sequentialIds, task, video } from '../__fixtures__/media';
import { buildPlan } from './planner';
import { steppedOffsetMs } from './dubbing';
import { clampOffsetMs } from '../intake/tasks';
import { estimateOutputBytes } from './sizeEstimate';
import { defaultSettings, normalizeSettings } from '../settings/settings';
import { presetSettingsPatch } from '../settings/presets';
import { setAudioTrackFields } from '../intake/tasks';
import type { AudioStreamInfo, BatchSettings, ReplacementOperation, Task } from '../types';

const NOW = new Date(Date.UTC(2026, 4, 10, 9, 15, 0));
const settingsWith = (patch: Partial<BatchSettings>): BatchSettings => ({ ...defaultSettings, ...patch });
const plan = (tasks: Task[], patch: Partial<BatchSettings> = {}) => buildPlan(tasks, settingsWith(patch), NOW, sequentialIds('op'));

const ORIGINAL: AudioStreamInfo[] = [{ codec: 'aac', channels: 2, language: 'jpn', title: 'Original' }];

/** A season folder: ep01..ep03 with ru and en dubs, and a stray ep04_ru. */
function season(ext = 'mov', durations: Record<string, number> = {}) {
  const videos = ['ep01', 'ep02', 'ep03'].map((stem) => video(`/s/${stem}.${ext}`, { durationSec: 20, audioStreams: ORIGINAL }));
  const audios = ['ep01_ru', 'ep01_en', 'ep02_ru', 'ep02_en', 'ep03_ru', 'ep03_en', 'ep04_ru'].map((stem) =>
    audio(`/d/${stem}.wav`, { durationSec: durations[stem] ?? 20, codec: 'pcm_s16le' }),
  );
  return { videos, audios };
}

/** What a reader checks of an operation: its output name and each track's file, code, offset and default. */
function layout(op: ReplacementOperation) {
  return {
    name: op.output.filename,
    audio: op.source.audio.filename,
    tracks: op.audioTracks?.map((t) => `${t.audio.filename} ${t.language}${t.title ? `/${t.title}` : ''} ${t.offsetMs}${t.default ? ' default' : ''} ${t.audioAction.type}`),
    originals: op.originalAudio?.map((o) => `${o.index} ${o.audioAction.type}`),
  };
}

describe('planning dubbing deliveries', () => {
  it('leaves a plain plan exactly as it was: no tracks, no originals, the same keys', () => {
    const tasks = [task('t1', 0, [video('/f/a.mov')], [audio('/f/a.wav'), audio('/f/b.wav')])];
    const result = plan(tasks);
    for (const op of result.operations) {
      expect(Object.keys(op)).not.toContain('audioTracks');
      expect(Object.keys(op)).not.toContain('originalAudio');
    }
    // An audio entry the user never touched carries no new keys either.
    expect(Object.keys(result.operations[0]!.source.audio).sort()).toEqual(['addedAtMs', 'enabled', 'ext', 'filename', 'id', 'path', 'probe', 'status', 'stem']);
  });

  it('matches by name, one file per video, tracks in zone order, originals after them', () => {
    const { videos, audios } = season();
    audios[1]!.offsetMs = 500;
    const result = plan([task('t1', 0, videos, audios)], {
      pairing: 'by_name',
      outputFiles: 'per_video',
      keepOriginalAudio: true,
      formula: [{ id: 'video', uid: 'a' }, { id: 'separator', uid: 'b' }, { id: 'language', uid: 'c' }],
    });
    expect(result.operations.map(layout)).toEqual([
      {
        name: 'ep01_rus+eng.mov',
        audio: 'ep01_ru.wav',
        tracks: ['ep01_ru.wav rus/Russian 0 default copy', 'ep01_en.wav eng/English 500 copy'],
        originals: ['0 copy'],
      },
      { name: 'ep02_rus+eng.mov', audio: 'ep02_ru.wav', tracks: ['ep02_ru.wav rus/Russian 0 default copy', 'ep02_en.wav eng/English 0 copy'], originals: ['0 copy'] },
      { name: 'ep03_rus+eng.mov', audio: 'ep03_ru.wav', tracks: ['ep03_ru.wav rus/Russian 0 default copy', 'ep03_en.wav eng/English 0 copy'], originals: ['0 copy'] },
    ]);
    // The offset counts in the length: 20 s of English starting 0.5 s late is 20.5 s, and "shortest" cuts at the picture.
    expect(result.operations.map((op) => [op.effectiveDurationSec, op.cutAtSec])).toEqual([[20, 20], [20, 20], [20, 20]]);
    expect(result.errors).toEqual([]);
    expect(result.warnings.map((w) => [w.code, w.context])).toEqual([['AUDIO_WITHOUT_VIDEO', { file: 'ep04_ru.wav' }]]);
    // The first track's audio and action stay where older readers look.
    expect(result.operations[0]!.audioAction).toEqual({ type: 'copy' });
    expect(result.operations[0]!.source.audio).toBe(result.operations[0]!.audioTracks![0]!.audio);
    // Exactly the keys the backend decodes, as they travel.
    const travelled = JSON.parse(JSON.stringify(result.operations[0]));
    expect(Object.keys(travelled.audioTracks[0]).sort()).toEqual(['audio', 'audioAction', 'default', 'language', 'offsetMs', 'title']);
    expect(travelled.originalAudio).toEqual([{ index: 0, audioAction: { type: 'copy' } }]);
  });

  it('makes a file per matched pair, each with its language, and flags the videos and audios left alone', () => {
    const { videos, audios } = season('mkv');
    const result = plan([task('t1', 0, [...videos, video('/s/extra.mkv')], audios)], { pairing: 'by_name' });
    expect(result.operations.map((op) => `${op.source.video.filename}+${op.source.audio.filename}: ${op.audioTracks!.map((t) => t.language).join(',')}`)).toEqual([
      'ep01.mkv+ep01_ru.wav: rus',
      'ep01.mkv+ep01_en.wav: eng',
      'ep02.mkv+ep02_ru.wav: rus',
      'ep02.mkv+ep02_en.wav: eng',
      'ep03.mkv+ep03_ru.wav: rus',
      'ep03.mkv+ep03_en.wav: eng',
    ]);
    expect(result.warnings.map((w) => [w.code, w.context?.file])).toEqual([
      ['VIDEO_WITHOUT_AUDIO', 'extra.mkv'],
      ['AUDIO_WITHOUT_VIDEO', 'ep04_ru.wav'],
    ]);
  });

  it('flags a tie and makes no operation of it', () => {
    const result = plan([task('t1', 0, [video('/s/ep01.mov'), video('/s/ep01.mkv')], [audio('/d/ep01_ru.wav')])], { pairing: 'by_name' });
    expect(result.operations).toEqual([]);
    expect(result.warnings.map((w) => [w.code, w.context])).toEqual([
      ['VIDEO_WITHOUT_AUDIO', { file: 'ep01.mov' }],
      ['VIDEO_WITHOUT_AUDIO', { file: 'ep01.mkv' }],
      ['AUDIO_MATCH_TIE', { file: 'ep01_ru.wav', videos: 'ep01.mov, ep01.mkv' }],
    ]);
  });

  it('names a file per video only once every one of its audios is probed', () => {
    const result = plan([task('t1', 0, [video('/s/ep01.mov')], [audio('/d/ep01_ru.wav'), audio('/d/ep01_en.wav', null)])], { outputFiles: 'per_video' });
    expect(result.operations[0]!.output.filename).toBe('');
    expect(result.errors.map((e) => [e.code, e.context])).toEqual([['OUTPUTS_AWAIT_PROBES', { count: 1 }]]);
  });

  it('counts every new track in the size estimate', () => {
    const tracks = [audio('/d/a_ru.m4a', { codec: 'aac', bitRate: 128_000, durationSec: 10 }), audio('/d/a_en.m4a', { codec: 'aac', bitRate: 128_000, durationSec: 10 })];
    const source = video('/s/a.mp4', { durationSec: 10, bitRate: 1_000_000 });
    const [one, both] = [plan([task('t1', 0, [source], tracks.slice(0, 1))]), plan([task('t1', 0, [source], tracks)], { outputFiles: 'per_video' })];
    expect([estimateOutputBytes(one.operations[0]!), estimateOutputBytes(both.operations[0]!)]).toEqual([(1_128_000 * 10) / 8, (1_256_000 * 10) / 8]);
  });

  it('refuses an offset that drops the whole audio, and takes one that leaves some of it', () => {
    const cases: Array<[number, boolean]> = [[-20_000, true], [-25_000, true], [-19_000, false], [20_000, false]];
    for (const [offsetMs, refused] of cases) {
      const { videos, audios } = season('mkv');
      audios[1]!.offsetMs = offsetMs;
      const result = plan([task('t1', 0, videos, audios)], { pairing: 'by_name', outputFiles: 'per_video' });
      const errors = result.errors.filter((entry) => entry.code === 'OFFSET_DROPS_TRACK');
      expect(errors.map((entry) => entry.context?.file), `offset ${offsetMs}`).toEqual(refused ? ['ep01_en.wav'] : []);
    }
  });

  it('notes a language MOV has no code for, and writes the track untagged', () => {
    const result = plan([task('t1', 0, [video('/s/a.mov'), video('/s/b.mp4')], [audio('/d/a_hr.wav', { codec: 'aac' })])]);
    expect(result.operations.map((op) => op.audioTracks![0]!.language)).toEqual(['und', 'hrv']);
    expect(result.warnings.filter((w) => w.code === 'LANGUAGE_NOT_TAGGABLE').map((w) => w.context)).toEqual([
      { file: 'a_hr.wav', language: 'Croatian', container: 'mov' },
    ]);
  });

  it('puts every audio into every video with "Every video × every audio" and one file per video', () => {
    const result = plan([task('t1', 0, [video('/s/a.mp4'), video('/s/b.mp4')], [audio('/d/x.wav', { codec: 'aac' }), audio('/d/y.wav', { codec: 'aac' })])], {
      outputFiles: 'per_video',
    });
    expect(result.operations.map((op) => [op.source.video.filename, op.audioTracks!.map((t) => `${t.audio.filename} ${t.language}`)])).toEqual([
      ['a.mp4', ['x.wav und', 'y.wav und']],
      ['b.mp4', ['x.wav und', 'y.wav und']],
    ]);
  });

  it.each([
    // container, offset, codec: the track's action and whether a note says why it is transcoded
    ['mov', -250, 'pcm_s16le', 'copy', false],
    ['mp4', -250, 'aac', 'copy', false],
    ['mkv', -250, 'pcm_s16le', 'transcode flac', true],
    ['mkv', -250, 'aac', 'transcode aac', true],
    ['webm', -250, 'opus', 'transcode opus', true],
    ['ts', -250, 'aac', 'transcode aac', true],
    ['mkv', 250, 'aac', 'copy', false],
    ['ts', 250, 'aac', 'copy', false],
  ])('in %s an offset of %d ms on %s gives %s', (container, offsetMs, codec, action, noted) => {
    const result = plan([task('t1', 0, [video(`/s/v.${container}`, { durationSec: 10, videoCodec: container === 'webm' ? 'vp9' : 'h264' })], [audio('/d/a.wav', { codec, durationSec: 10 }, { offsetMs })])]);
    const track = result.operations[0]!.audioTracks![0]!;
    expect(track.audioAction.type === 'copy' ? 'copy' : `transcode ${track.audioAction.codec}`).toBe(action);
    expect(result.operations[0]!.audioAction).toEqual(track.audioAction);
    expect(result.warnings.some((w) => w.code === 'OFFSET_TRANSCODE')).toBe(noted);
  });

  it.each([
    // mode, video s, tracks [s, offset ms]: effective length and cut
    ['shortest', 20, [[20, 0], [20, 500]], 20, 20],
    ['shortest', 20, [[10, 0], [15, 2000]], 17, 17],
    ['shortest', 20, [[19, -1000]], 18, 18],
    ['longest', 20, [[20, 0], [20, 3000]], 23, null],
    ['longest', 20, [[5, -10000]], 20, null],
  ] as const)('%s with a %d s picture and tracks %j lasts %d s, cut at %j', (durationMode, videoSec, tracks, effective, cut) => {
    const audios = tracks.map(([sec, offsetMs], i) => audio(`/d/a${i}.m4a`, { codec: 'aac', durationSec: sec }, { offsetMs }));
    const result = plan([task('t1', 0, [video('/s/v.mp4', { durationSec: videoSec })], audios)], { durationMode, outputFiles: 'per_video' });
    expect([result.operations[0]!.effectiveDurationSec, result.operations[0]!.cutAtSec]).toEqual([effective, cut]);
  });

  it('keeps the originals in both layouts, transcoding a codec the container refuses, and says when the probe does not list them', () => {
    const withOriginals = video('/s/v.mp4', { audioStreams: [{ codec: 'aac' }, { codec: 'pcm_s24le' }] });
    const older = video('/s/w.mp4');
    const result = plan([task('t1', 0, [withOriginals, older], [audio('/d/a.m4a', { codec: 'aac' })])], { keepOriginalAudio: true });
    expect(result.operations.map(layout).map((l) => l.originals)).toEqual([
      ['0 copy', '1 transcode'],
      undefined,
    ]);
    expect(result.operations[1]!.audioTracks).toHaveLength(1);
    expect(result.warnings.map((w) => w.code)).toContain('ORIGINAL_AUDIO_UNKNOWN');
  });
});

describe('settings, presets and audio rows of dubbing', () => {
  it('loads settings and presets saved before with the defaults, and keeps the stored values', () => {
    expect(normalizeSettings({ outputMode: 'near_video' })).toMatchObject({ pairing: 'cross', outputFiles: 'per_pair', keepOriginalAudio: false });
    expect(normalizeSettings({ pairing: 'by_name', outputFiles: 'per_video', keepOriginalAudio: true })).toMatchObject({
      pairing: 'by_name',
      outputFiles: 'per_video',
      keepOriginalAudio: true,
    });
    const preset = { schemaVersion: '1.0', trackweldVersion: '1.0', name: 'Old', createdAt: '', settings: { durationMode: 'longest' }, tasksTemplate: [] };
    expect(presetSettingsPatch(preset).settings).toMatchObject({ pairing: 'cross', outputFiles: 'per_pair', keepOriginalAudio: false });
  });

  it.each([
    [500, 500],
    [-60000, -60000],
    [60001, 60000],
    [-1e9, -60000],
    [12.6, 13],
    [Number.NaN, 0],
    ['100', 0],
  ])('clamps an offset of %j to %j', (value, expected) => {
    expect(clampOffsetMs(value)).toBe(expected);
  });

  it('sets and clears the language, the offset and the chosen video of an audio row', () => {
    const tasks = [task('t1', 0, [video('/s/ep01.mov')], [audio('/d/x.wav')])];
    const id = tasks[0]!.audios[0]!.id;
    const set = setAudioTrackFields(tasks, 't1', id, { language: 'de', offsetMs: 99999, videoId: 'v' });
    expect(set[0]!.audios[0]).toMatchObject({ language: 'de', offsetMs: 60000, videoId: 'v' });
    const cleared = setAudioTrackFields(set, 't1', id, { videoId: null });
    expect(cleared[0]!.audios[0]).not.toHaveProperty('videoId');
    expect(setAudioTrackFields(cleared, 't1', id, { language: 'de' })).toBe(cleared);
    expect(setAudioTrackFields(cleared, 't1', 'missing', { language: 'de' })).toBe(cleared);
  });
});

describe('offset steps', () => {
  // [from, direction, keys, fps, to]
  it.each([
    [0, 1, {}, 25, 1],
    [0, -1, {}, undefined, -1],
    [250, 1, { shift: true }, 25, 350],
    [250, -1, { shift: true }, 25, 150],
    [0, 1, { alt: true }, 25, 40],
    [40, -1, { alt: true }, 25, 0],
    // 23.976 fps: the frame starts, rounded, and never a drift from adding 42 again and again
    [0, 1, { alt: true }, 24000 / 1001, 42],
    [42, 1, { alt: true }, 24000 / 1001, 83],
    [83, 1, { alt: true }, 24000 / 1001, 125],
    [42, -1, { alt: true }, 24000 / 1001, 0],
    [-42, 1, { alt: true }, 24000 / 1001, 0],
    [0, -1, { alt: true }, 24000 / 1001, -42],
    // between two frames: to the next frame start that way
    [50, 1, { alt: true }, 24000 / 1001, 83],
    [50, -1, { alt: true }, 24000 / 1001, 42],
    // no frame rate known: 1 ms
    [10, 1, { alt: true }, undefined, 11],
    [10, 1, { alt: true }, 0, 11],
    // never past ±60 s
    [59_990, 1, { shift: true }, 25, 60_000],
    [-60_000, -1, { alt: true }, 25, -60_000],
  ] as const)('%i ms, %i, %j at %s fps gives %i ms', (from, direction, keys, fps, to) => {
    expect(steppedOffsetMs(from, direction, keys, fps)).toBe(to);
  });
});
