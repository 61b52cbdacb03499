import { describe, expect, it } from 'vitest';
import { audio, sequentialIds, task, video } from '../__fixtures__/media';
import { defaultSettings } from '../settings/settings';
import { buildPlan } from './planner';
import { layoutText, parsePickText, pickText } from './channels';
import type { BatchSettings, Task } from '../types';

const NOW = new Date(Date.UTC(2026, 4, 10, 9, 15, 0));
const mono = (path: string, patch: { sampleRate?: number; durationSec?: number; channels?: number } = {}) =>
  audio(path, { channels: 1, durationSec: 30, ...patch });
const FIVE_ONE = ['L', 'R', 'C', 'LFE', 'Ls', 'Rs'];
const stems = (base: string, names = FIVE_ONE, ext = 'wav') => names.map((name) => mono(`/d/${base}_${name}.${ext}`));

function plan(tasks: Task[], patch: Partial<BatchSettings> = {}) {
  return buildPlan(tasks, { ...defaultSettings, pairing: 'by_name', outputFiles: 'per_video', ...patch }, NOW, sequentialIds());
}

describe('stems, downmix and channel picks in the plan', () => {
  it('makes one 5.1 track of six stems, and the stereo downmix right after it when asked', () => {
    const tasks = [task('t1', 0, [video('/v/ep01.mkv')], [...stems('ep01_ru'), mono('/d/ep01_en.wav')])];
    const off = plan(tasks);
    expect(off.errors).toEqual([]);
    expect(off.operations).toHaveLength(1);
    const tracks = off.operations[0]!.audioTracks!;
    expect(tracks.map((t) => [t.audio.filename, t.language, t.channels?.layout, t.channels?.stems?.length, t.default])).toEqual([
      ['ep01_ru_L.wav', 'rus', '5.1', 6, true],
      ['ep01_en.wav', 'eng', undefined, undefined, false],
    ]);
    expect(tracks[0]!.audioAction.type).toBe('transcode');

    const added = plan(tasks, { stereoDownmix: 'add' }).operations[0]!.audioTracks!;
    expect(added.map((t) => [t.language, t.title, t.channels?.operation, t.channels?.layout, t.channels?.from, t.default])).toEqual([
      ['rus', 'Russian', 'keep', '5.1', '5.1', true],
      ['rus', 'Russian Stereo', 'downmix', 'stereo', '5.1', false],
      ['eng', 'English', undefined, undefined, undefined, false],
    ]);
    expect(added[1]!.channels!.stems).toBe(added[0]!.channels!.stems);
  });

  it('makes no track of a flagged set, and says why', () => {
    const short = task('t1', 0, [video('/v/ep01.mkv')], stems('ep01_ru', FIVE_ONE.slice(0, 5)));
    const odd = task('t2', 1, [video('/v/ep02.mkv')], [...stems('ep02_ru', FIVE_ONE.slice(0, 5)), mono('/d/ep02_ru_Rs.wav', { sampleRate: 44100 })]);
    const result = plan([short, odd]);
    expect(result.operations).toEqual([]);
    const codes = result.warnings.map((w) => [w.code, w.context?.missing ?? w.context?.reason]);
    expect(codes).toContainEqual(['STEMS_INCOMPLETE', 'SR']);
    expect(codes).toContainEqual(['STEMS_MISMATCH', 'rate']);
  });

  it('plans each row channel choice, and keeps the channels where it does not fit the file', () => {
    const rows = [
      audio('/d/ep01_ru.wav', { channels: 1 }, { channelPick: { mode: 'dualMono' } }),
      audio('/d/ep01_en.wav', { channels: 8 }, { channelPick: { mode: 'pick', layout: 'stereo', channels: [6, 7] } }),
      audio('/d/ep01_ja.wav', { channels: 6 }, { channelPick: { mode: 'downmix' } }),
      audio('/d/ep01_de.wav', { channels: 2 }, { channelPick: { mode: 'dualMono' } }),
      audio('/d/ep01_fr.wav', { channels: 8 }, { channelPick: { mode: 'pick', layout: '5.1', channels: [0, 1, 2, 3, 4, 5] } }),
      audio('/d/ep01_it.wav', { channels: 8 }, { channelPick: { mode: 'pick', layout: '5.1', channels: [0, 1] } }),
    ];
    const result = plan([task('t1', 0, [video('/v/ep01.mkv')], rows)]);
    expect(result.operations[0]!.audioTracks!.map((t) => t.channels)).toEqual([
      { operation: 'dualMono', layout: 'stereo' },
      { operation: 'pick', layout: 'stereo', pick: '6,7' },
      { operation: 'downmix', layout: 'stereo', from: '5.1' },
      undefined,
      { operation: 'pick', layout: '5.1', pick: '0,1,2,3,4,5' },
      undefined, // two channels cannot form a 5.1
    ]);
    const reasons = result.warnings.map((w) => [w.code, w.context?.reason]);
    expect(reasons).toContainEqual(['CHANNELS_NOT_APPLICABLE', 'dualMonoNeedsMono']);
    expect(reasons).toContainEqual(['CHANNELS_NOT_APPLICABLE', 'pickOutside']);
  });

  it('changes nothing for a plan without stems, picks or the downmix', () => {
    const tasks = [task('t1', 0, [video('/v/ep01.mkv')], [audio('/d/ep01_ru.wav', { channels: 6 })])];
    const before = plan(tasks);
    expect(before.operations[0]!.audioTracks!.every((t) => t.channels === undefined)).toBe(true);
    const pair = buildPlan([task('t1', 0, [video('/v/ep01.mkv')], [audio('/d/mix.wav', { channels: 6 })])], defaultSettings, NOW, sequentialIds());
    expect(pair.operations[0]!.audioTracks).toBeUndefined();
  });
});

describe('the Audio token of an output holding several audios', () => {
  it('names every audio by its language, as the Language token names the tracks; one audio keeps its name', () => {
    const audios = [audio('/d/ep01_en.wav'), audio('/d/ep01_ru.wav'), audio('/d/ep01_ja.wav')];
    const three = plan([task('t1', 0, [video('/v/ep01.mkv')], audios)]);
    expect(three.operations[0]!.output.filename).toBe('ep01_en+ru+ja.mkv');
    const one = plan([task('t1', 0, [video('/v/ep01.mkv')], [audio('/d/ep01_en.wav')])]);
    expect(one.operations[0]!.output.filename).toBe('ep01_ep01 en.mkv');
    // A set of stems is one audio, named by the language of the name its files share; its downmix adds none.
    const withStems = plan([task('t1', 0, [video('/v/ep01.mkv')], [...stems('ep01_ru'), audio('/d/ep01_en.wav')])], { stereoDownmix: 'add' });
    expect(withStems.operations[0]!.output.filename).toBe('ep01_ru+en.mkv');
  });
});

describe('track rules', () => {
  const audios = () => [...stems('ep01_ru'), audio('/d/ep01_en.wav', { codec: 'aac' })];
  it('makes the first track of the chosen language the default, never a downmix; the first without one', () => {
    const cases: [string, boolean[]][] = [
      ['first', [true, false, false]],
      ['en', [false, false, true]],
      ['ru', [true, false, false]],
      ['ja', [true, false, false]],
    ];
    for (const [defaultTrack, flags] of cases) {
      const tracks = plan([task('t1', 0, [video('/v/ep01.mkv')], audios())], { stereoDownmix: 'add', defaultTrack }).operations[0]!.audioTracks!;
      expect(tracks.map((track) => track.default), defaultTrack).toEqual(flags);
    }
  });

  it('titles the new tracks by the template, each token filled; empty keeps the language name', () => {
    const titles = (trackTitle: string) =>
      plan([task('t1', 0, [video('/v/ep01.mkv')], audios())], { stereoDownmix: 'add', trackTitle }).operations[0]!.audioTracks!.map((track) => track.title);
    expect(titles('')).toEqual(['Russian', 'Russian Stereo', 'English']);
    expect(titles('{language} {layout}')).toEqual(['Russian 5.1', 'Russian 2.0', 'English 2.0']);
    expect(titles('{codec} · {language}')).toEqual(['FLAC · Russian', 'FLAC · Russian', 'AAC · English']);
    expect(titles('{nothing}')).toEqual(['{nothing}', '{nothing}', '{nothing}']);
  });
});

describe('track flags', () => {
  it('marks a track for audio description or as a commentary where the container carries it, else notes it', () => {
    const rows = () => [audio('/d/ep01_ru.wav', {}, { audioDescription: true }), audio('/d/ep01_en.wav', {}, { commentary: true })];
    const flags = (ext: string) => {
      const result = plan([task('t1', 0, [video(`/v/ep01.${ext}`)], rows())]);
      const tracks = result.operations[0]!.audioTracks!.map((track) => [track.audioDescription ?? false, track.commentary ?? false]);
      return [tracks, result.warnings.filter((w) => w.code === 'TRACK_FLAG_NOT_CARRIED').map((w) => w.context?.flag)];
    };
    expect(flags('mkv')).toEqual([[[true, false], [false, true]], []]);
    expect(flags('mov')).toEqual([[[false, false], [false, false]], ['audioDescription', 'commentary']]);
    expect(flags('ts')).toEqual([[[true, false], [false, false]], ['commentary']]);
    // A single pair with a flag is written with its tracks, so the flag has a place.
    const pair = buildPlan([task('t1', 0, [video('/v/ep01.mkv')], [audio('/d/mix.wav', {}, { commentary: true })])], defaultSettings, NOW, sequentialIds());
    expect(pair.operations[0]!.audioTracks?.[0]?.commentary).toBe(true);
  });
});

describe('a free pick typed by the user', () => {
  it.each([
    ['1-6', 8, [0, 1, 2, 3, 4, 5]],
    ['7, 8', 8, [6, 7]],
    ['1–3, 5,8', 8, [0, 1, 2, 4, 7]],
    ['8,7', 8, [7, 6]], // the order written is the layout's order
    ['3', 2, null], // past the file's channels
    ['0-2', 8, null], // counted from 1
    ['6-1', 8, null],
    ['1-3,2', 8, null], // a channel twice
    ['1,,2', 8, null],
    ['', 8, null],
    ['1-x', 8, null],
  ])('%j of %i channels', (text, count, channels) => {
    expect(parsePickText(text, count)).toEqual(channels);
  });

  it('reads back as it is shown in the preview', () => {
    const t = (key: string, params?: Record<string, unknown>) => `${key} ${JSON.stringify(params)}`;
    expect(pickText([0, 1, 2, 3, 4, 5])).toBe('1–6');
    expect(pickText([0, 1, 2, 4, 7, 6])).toBe('1–3, 5, 8, 7');
    expect(layoutText({ operation: 'pick', layout: '5.1', pick: '0,1,2,3,4,5' }, t)).toBe('channels.layout.pick {"layout":"5.1","channels":"1–6"}');
  });
});
