import { describe, expect, it } from 'vitest';
import { audio } from '../__fixtures__/media';
import { groupStems, stemRole } from './stems';
import type { AudioAsset } from '../types';

const mono = (path: string, patch: { sampleRate?: number; durationSec?: number; channels?: number } = {}) =>
  audio(path, { channels: 1, durationSec: 30, ...patch });
const FIVE_ONE = ['L', 'R', 'C', 'LFE', 'Ls', 'Rs'];
const stems = (base: string, names = FIVE_ONE, ext = 'wav') => names.map((name) => mono(`/d/${base}_${name}.${ext}`));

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
