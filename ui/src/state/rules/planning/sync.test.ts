import { describe, expect, it } from 'vitest';
import { audio, sequentialIds, task, video } from '../__fixtures__/media';
import { defaultSettings, normalizeSettings } from '../settings/settings';
import { buildPlan } from './planner';
import { conformChange, pairKey, pairsToAnalyse, speedFractionOf, speedLabel, trackSyncDecision, type SyncFindings, type SyncPair } from './sync';
import type { AudioAsset, BatchSettings, SyncAnswer, Task } from '../types';

const NOW = new Date(Date.UTC(2026, 4, 10, 9, 15, 0));
const matched = (offsetMs: number, extra: Partial<SyncAnswer> = {}): SyncPair => ({
  state: 'done',
  answer: { status: 'matched', offsetMs, speed: 1, confidence: 0.97, spreadMs: 0.3, ...extra },
});
const verdict = (status: SyncAnswer['status'], extra: Partial<SyncAnswer> = {}): SyncPair => ({ state: 'done', answer: { status, confidence: 0.2, spreadMs: 40, ...extra } });

describe('what a pair\'s analysis makes of its track', () => {
  const v = video('/s/ep01.mkv');
  const dub = (patch: Partial<AudioAsset> = {}) => audio('/d/ep01_ru.flac', {}, patch);
  const key = pairKey(v.path, '/d/ep01_ru.flac');
  const cases: { name: string; pair?: SyncPair; typed?: number; want: object }[] = [
    { name: 'not analysed yet: waits', want: { verdict: 'pending', offsetMs: 0 } },
    { name: 'running: waits, keeping a typed offset', pair: { state: 'running' }, typed: 40, want: { verdict: 'pending', offsetMs: 40 } },
    {
      name: 'matched: the found offset, rounded, and the exact speed',
      pair: matched(-1234.4, { speed: 1.0427083, speedFraction: '1001/960' }),
      want: { verdict: 'applied', offsetMs: -1234, speed: { numerator: 1001, denominator: 960 }, sync: { source: 'found', status: 'matched' } },
    },
    { name: 'matched, typed: the typed offset wins', pair: matched(250), typed: 0, want: { verdict: 'applied', offsetMs: 0, foundMs: 250, sync: { source: 'typed' } } },
    { name: 'unsure: left out until accepted', pair: verdict('unsure', { offsetMs: 90 }), want: { verdict: 'unsure', foundMs: 90 } },
    { name: 'unsure, accepted', pair: { ...(verdict('unsure', { offsetMs: 90 }) as object), accepted: true } as SyncPair, want: { verdict: 'applied', offsetMs: 90, sync: { source: 'found' } } },
    { name: 'no match: left out', pair: verdict('no_match'), want: { verdict: 'no_match' } },
    { name: 'no match, used anyway with 0', pair: verdict('no_match'), typed: 0, want: { verdict: 'applied', offsetMs: 0, sync: { source: 'typed', status: 'no_match' } } },
    { name: 'no reference: the manual offset', pair: verdict('no_reference'), typed: 120, want: { verdict: 'applied', offsetMs: 120 } },
    { name: 'failed: the manual offset and the message', pair: { state: 'failed', message: 'no ffmpeg' }, want: { verdict: 'applied', offsetMs: 0, failure: 'no ffmpeg' } },
  ];
  it.each(cases)('$name', ({ pair, typed, want }) => {
    const findings: SyncFindings = pair === undefined ? {} : { [key]: pair };
    const decision = trackSyncDecision('find', v, dub(typed === undefined ? {} : { offsetMs: typed }), findings);
    expect(decision).toMatchObject(want);
    if (!('speed' in want)) expect(decision.speed).toBeUndefined();
  });

  it('under manual offsets reads the row alone, whatever was found', () => {
    expect(trackSyncDecision('manual', v, dub({ offsetMs: 15 }), { [key]: matched(999) })).toEqual({ verdict: 'manual', offsetMs: 15 });
    expect(trackSyncDecision(undefined, v, dub(), { [key]: verdict('no_match') })).toEqual({ verdict: 'manual', offsetMs: 0 });
  });
});

describe('speeds as exact fractions', () => {
  it.each([
    [{ speedFraction: '1001/960', speed: 1.04 }, { numerator: 1001, denominator: 960 }],
    [{ speedFraction: '25025/24000' }, { numerator: 1001, denominator: 960 }],
    [{ speed: 1.0427083333 }, { numerator: 1001, denominator: 960 }],
    [{ speed: 24000 / 1001 / 24 }, { numerator: 1000, denominator: 1001 }],
    [{ speed: 1.00012 }, { numerator: 25003, denominator: 25000 }],
    [{ speed: 1 }, null],
    [{ speedFraction: '1/1' }, null],
    [{ speed: 7 }, null],
    [{ speedFraction: '0/5' }, null],
  ])('%j → %j', (answer, want) => {
    expect(speedFractionOf(answer)).toEqual(want);
  });

  it('says what the conform does to the sound', () => {
    expect(conformChange({ numerator: 1001, denominator: 960 })).toEqual({ direction: 'slowed', percent: '4.1' });
    expect(conformChange({ numerator: 960, denominator: 1001 })).toEqual({ direction: 'spedUp', percent: '4.3' });
    expect(conformChange({ numerator: 1001, denominator: 1000 })).toEqual({ direction: 'slowed', percent: '0.1' });
  });
});

describe('planning with the sync found from the video\'s audio', () => {
  const find = (patch: Partial<BatchSettings> = {}): BatchSettings => ({ ...defaultSettings, pairing: 'by_name', sync: 'find', keepOriginalAudio: true, ...patch });
  /** Three episodes by name: a dub later, one earlier at 25 → 23.976, and another episode's dub. */
  function season(): { tasks: Task[]; findings: SyncFindings } {
    const videos = ['ep01', 'ep02', 'ep03'].map((stem) => video(`/s/${stem}.mkv`, { durationSec: 30, audioStreams: [{ codec: 'aac' }] }));
    const audios = [
      audio('/d/ep01_ru.flac', { durationSec: 29, codec: 'flac' }),
      audio('/d/ep02_ru.flac', { durationSec: 28.8, codec: 'flac' }),
      audio('/d/ep03_ru.flac', { durationSec: 30, codec: 'flac' }),
    ];
    const findings: SyncFindings = {
      [pairKey('/s/ep01.mkv', '/d/ep01_ru.flac')]: matched(700),
      [pairKey('/s/ep02.mkv', '/d/ep02_ru.flac')]: matched(-250, { speed: 1.0427083, speedFraction: '1001/960', speedLabel: '25 → 23.976' }),
      [pairKey('/s/ep03.mkv', '/d/ep03_ru.flac')]: verdict('no_match'),
    };
    return { tasks: [task('t1', 0, videos, audios)], findings };
  }

  it('applies each found offset and speed, conforms by transcoding, counts the conformed length, and leaves out the dub that does not match', () => {
    const { tasks, findings } = season();
    const plan = buildPlan(tasks, find({ durationMode: 'longest' }), NOW, sequentialIds('op'), undefined, findings);
    expect(plan.errors).toEqual([]);
    expect(plan.operations.map((op) => op.source.video.filename)).toEqual(['ep01.mkv', 'ep02.mkv']);
    const [first, second] = plan.operations.map((op) => op.audioTracks![0]!);
    expect(first).toMatchObject({ offsetMs: 700, audioAction: { type: 'copy' }, sync: { source: 'found', status: 'matched', confidence: 0.97 } });
    expect(first!.speed).toBeUndefined();
    expect(second).toMatchObject({ offsetMs: -250, speed: { numerator: 1001, denominator: 960 }, audioAction: { type: 'transcode' } });
    // 28.8 s at 1001/960 lasts 30.03 s on the picture, 29.78 s after the 250 ms dropped: shorter than the picture.
    expect(plan.operations[1]!.effectiveDurationSec).toBe(30);
    const longer = buildPlan(tasks, find({ durationMode: 'shortest' }), NOW, sequentialIds('op'), undefined, findings);
    expect(longer.operations[1]!.cutAtSec).toBeCloseTo(28.8 * (1001 / 960) - 0.25, 6);
    expect(plan.speedConform).toBe('keepPitch');
    expect(plan.warnings.map((w) => w.code)).toEqual(expect.arrayContaining(['SPEED_CONFORM', 'SYNC_NO_MATCH']));
    const noMatch = plan.warnings.find((w) => w.code === 'SYNC_NO_MATCH')!;
    expect(noMatch.context).toMatchObject({ file: 'ep03_ru.flac', video: 'ep03.mkv' });
    expect(buildPlan(tasks, find({ speedConform: 'pitchFollowsSpeed' }), NOW, sequentialIds('op'), undefined, findings).speedConform).toBe('pitchFollowsSpeed');
  });

  it('names a 1001/1000 speed as the detector did by the picture\'s rate, in the plan\'s note and track', () => {
    const v = video('/s/ep01.mkv', { durationSec: 30, fps: 30000 / 1001, audioStreams: [{ codec: 'aac' }] });
    const dub = audio('/d/ep01_ru.flac', { durationSec: 29, codec: 'flac' });
    const findings: SyncFindings = {
      [pairKey(v.path, dub.path)]: matched(12, { speed: 1.001, speedFraction: '1001/1000', speedLabel: '30 → 29.97' }),
    };
    const plan = buildPlan([task('t1', 0, [v], [dub])], find(), NOW, sequentialIds('op'), undefined, findings);
    const track = plan.operations[0]!.audioTracks![0]!;
    expect(track).toMatchObject({ speed: { numerator: 1001, denominator: 1000 }, sync: { speedLabel: '30 → 29.97' } });
    expect(speedLabel(track.speed!, track.sync)).toBe('30 → 29.97');
    expect(plan.warnings.find((w) => w.code === 'SPEED_CONFORM')!.context).toMatchObject({ speed: '30 → 29.97' });
    // Without the detector's name (a typed speed, an older answer) the film rates name it.
    expect(speedLabel({ numerator: 1001, denominator: 1000 })).toBe('24 → 23.976');
  });

  it('waits for the analyses still on their way, and a typed offset over "no match" makes the operation', () => {
    const { tasks, findings } = season();
    const running = { ...findings, [pairKey('/s/ep01.mkv', '/d/ep01_ru.flac')]: { state: 'running' } as SyncPair };
    const waiting = buildPlan(tasks, find(), NOW, sequentialIds('op'), undefined, running);
    expect(waiting.errors.map((e) => [e.code, e.context?.count])).toEqual([['SYNC_PENDING', 1]]);
    const usedAnyway = tasks.map((t) => ({ ...t, audios: t.audios.map((a) => (a.filename === 'ep03_ru.flac' ? { ...a, offsetMs: 0 } : a)) }));
    const plan = buildPlan(usedAnyway, find(), NOW, sequentialIds('op'), undefined, findings);
    expect(plan.operations).toHaveLength(3);
    expect(plan.operations[2]!.audioTracks![0]).toMatchObject({ offsetMs: 0, sync: { source: 'typed', status: 'no_match' } });
  });

  it('under manual offsets plans exactly as before, whatever was found', () => {
    const { tasks, findings } = season();
    const manual = { ...find(), sync: 'manual' as const };
    const before = buildPlan(tasks, manual, NOW, sequentialIds('op'));
    expect(buildPlan(tasks, manual, NOW, sequentialIds('op'), undefined, findings)).toEqual(before);
    expect(before.operations).toHaveLength(3);
    expect('speedConform' in before).toBe(false);
    expect(before.operations.every((op) => op.audioTracks!.every((t) => !('sync' in t) && !('speed' in t)))).toBe(true);
  });

  it('settings saved before the sync load with manual offsets and pitch kept', () => {
    const { sync, speedConform, ...older } = defaultSettings;
    expect([sync, speedConform]).toEqual(['manual', 'keepPitch']);
    expect(normalizeSettings(older)).toMatchObject({ sync: 'manual', speedConform: 'keepPitch' });
  });

  it('analyses each pair the board makes once both files are probed: by name, every video × audio, each pair once', () => {
    const a = video('/s/ep01.mkv');
    const b = video('/s/ep02.mkv', null);
    const dubs = [audio('/d/ep01_ru.flac'), audio('/d/ep02_ru.flac')];
    const tasks = [task('t1', 0, [a, b], dubs), task('t2', 1, [a], [dubs[0]!])];
    expect(pairsToAnalyse(tasks, 'by_name').map((p) => `${p.video.filename}+${p.audio.filename}`)).toEqual(['ep01.mkv+ep01_ru.flac']);
    expect(pairsToAnalyse(tasks, 'cross').map((p) => `${p.video.filename}+${p.audio.filename}`)).toEqual(['ep01.mkv+ep01_ru.flac', 'ep01.mkv+ep02_ru.flac']);
  });
});
