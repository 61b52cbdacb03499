import { describe, expect, it } from 'vitest';
import { audio, sequentialIds, task, video } from '../__fixtures__/media';
import { defaultSettings } from '../settings/settings';
import { buildPlan } from './planner';
import { groupStems, stemRole } from './stems';
import type { AudioAsset, BatchSettings, Task } from '../types';

const NOW = new Date(Date.UTC(2026, 4, 10, 9, 15, 0));
const mono = (path: string, patch: { sampleRate?: number; durationSec?: number; channels?: number } = {}) =>
  audio(path, { channels: 1, durationSec: 30, ...patch });
const FIVE_ONE = ['L', 'R', 'C', 'LFE', 'Ls', 'Rs'];
const stems = (base: string, names = FIVE_ONE, ext = 'wav') => names.map((name) => mono(`/d/${base}_${name}.${ext}`));

function plan(tasks: Task[], patch: Partial<BatchSettings> = {}) {
  return buildPlan(tasks, { ...defaultSettings, pairing: 'by_name', outputFiles: 'per_video', ...patch }, NOW, sequentialIds());
}

describe('stem sets', () => {
  it('reads every suffix spelling, in any case, after _ . or -', () => {
    const cases: [string, string | null][] = [
      ['ep01_ru_L', 'FL'], ['ep01_ru.fl', 'FL'], ['ep01_ru-R', 'FR'], ['ep01_ru_C', 'FC'], ['ep01_ru_lfe', 'LFE'],
      ['ep01_ru_Ls', 'SL'], ['ep01_ru_SR', 'SR'], ['ep01_ru_BL', 'BL'], ['ep01_ru_Br', 'BR'],
      ['ep01_ru', null], ['ep01_rus', null], ['L', null], ['ep01_ru_Lx', null],
    ];
    for (const [stem, role] of cases) expect(stemRole(stem)?.role ?? null, stem).toBe(role);
  });

  it('joins whole sets in their layout order, whatever order they came in', () => {
    const shuffled = [...stems('ep01_ru')].reverse();
    const { sets, singles } = groupStems([...shuffled, mono('/d/ep01_en.wav')]);
    expect(singles.map((a) => a.filename)).toEqual(['ep01_en.wav']);
    expect(sets).toHaveLength(1);
    expect(sets[0]!.problem).toBeUndefined();
    expect(sets[0]!.layout).toBe('5.1');
    expect(sets[0]!.members.map((a) => a.stem)).toEqual(FIVE_ONE.map((name) => `ep01_ru_${name}`));
    const stereo = groupStems(stems('ep02', ['R', 'L'])).sets[0]!;
    expect([stereo.layout, stereo.members.map((a) => a.stem)]).toEqual(['stereo', ['ep02_L', 'ep02_R']]);
    const seven = groupStems(stems('ep03', ['FL', 'FR', 'FC', 'LFE', 'SL', 'SR', 'BL', 'BR'])).sets[0]!;
    expect([seven.layout, seven.problem, seven.members.map((a) => a.stem.slice(5))]).toEqual([
      '7.1', undefined, ['FL', 'FR', 'FC', 'LFE', 'BL', 'BR', 'SL', 'SR'],
    ]);
  });

  it('flags a set that is incomplete, doubled, not mono, or differs in rate or length', () => {
    const five = stems('ep01', FIVE_ONE.slice(0, 5));
    expect(groupStems(five).sets[0]!.problem).toEqual({ kind: 'incomplete', missing: ['SR'] });
    const doubled = [...stems('ep01'), mono('/d/ep01_l.wav')];
    expect(groupStems(doubled).sets[0]!.problem).toEqual({ kind: 'twice', role: 'FL' });
    const cases: [string, AudioAsset, string][] = [
      ['rate', mono('/d/ep01_Rs.wav', { sampleRate: 44100 }), 'rate'],
      ['length', mono('/d/ep01_Rs.wav', { durationSec: 30.002 }), 'length'],
      ['not mono', mono('/d/ep01_Rs.wav', { channels: 2 }), 'notMono'],
    ];
    for (const [name, odd, kind] of cases) {
      expect(groupStems([...stems('ep01', FIVE_ONE.slice(0, 5)), odd]).sets[0]!.problem?.kind, name).toBe(kind);
    }
    // Within 1 ms is one length.
    expect(groupStems([...stems('ep01', FIVE_ONE.slice(0, 5)), mono('/d/ep01_Rs.wav', { durationSec: 30.0009 })]).sets[0]!.problem).toBeUndefined();
  });

  it('leaves files split back by the user, and files of another extension, as files of their own', () => {
    const split = stems('ep01').map((a) => ({ ...a, stemsSplit: true }));
    expect(groupStems(split).sets).toEqual([]);
    const mixed = groupStems([mono('/d/ep01_L.wav'), mono('/d/ep01_R.flac')]);
    expect([mixed.sets.length, mixed.singles.length]).toEqual([0, 2]);
  });
});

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
    ];
    const result = plan([task('t1', 0, [video('/v/ep01.mkv')], rows)]);
    expect(result.operations[0]!.audioTracks!.map((t) => t.channels)).toEqual([
      { operation: 'dualMono', layout: 'stereo' },
      { operation: 'pick', layout: 'stereo', pick: '6,7' },
      { operation: 'downmix', layout: 'stereo', from: '5.1' },
      undefined,
    ]);
    expect(result.warnings.map((w) => [w.code, w.context?.reason])).toContainEqual(['CHANNELS_NOT_APPLICABLE', 'dualMonoNeedsMono']);
  });

  it('changes nothing for a plan without stems, picks or the downmix', () => {
    const tasks = [task('t1', 0, [video('/v/ep01.mkv')], [audio('/d/ep01_ru.wav', { channels: 6 })])];
    const before = plan(tasks);
    expect(before.operations[0]!.audioTracks!.every((t) => t.channels === undefined)).toBe(true);
    const pair = buildPlan([task('t1', 0, [video('/v/ep01.mkv')], [audio('/d/mix.wav', { channels: 6 })])], defaultSettings, NOW, sequentialIds());
    expect(pair.operations[0]!.audioTracks).toBeUndefined();
  });
});
