import { describe, expect, it } from 'vitest';
import { audio, sequentialIds, task, video } from '../__fixtures__/media';
import { defaultSettings, normalizeSettings } from '../settings/settings';
import { buildPlan } from './planner';
import { cutShort, deliveryProfileOf, DELIVERY_PROFILES, loudnessLine, loudnessVerdict, normaliseGain, type Measured, type MeterReadings } from './loudness';
import type { BatchSettings } from '../types';

const NOW = new Date(Date.UTC(2026, 4, 10, 9, 15, 0));
const R128 = DELIVERY_PROFILES.r128;
const m = (integratedLufs: number | null, truePeakDbtp: number | null, extra: Partial<Measured> = {}): Measured => ({
  integratedLufs,
  truePeakDbtp,
  durationSec: 94.2,
  silent: false,
  tooShortToGate: false,
  ...extra,
});

describe('profiles and verdicts', () => {
  it('reads the chosen profile, bounds a custom one, and an older preset has none', () => {
    expect(deliveryProfileOf(defaultSettings)).toBeNull();
    expect(deliveryProfileOf(normalizeSettings({ formula: [] }))).toBeNull();
    expect(deliveryProfileOf({ ...defaultSettings, deliveryProfile: 'a85' })).toEqual({ id: 'a85', targetLufs: -24, toleranceLu: 2, truePeakCeilingDbtp: -2 });
    const custom = deliveryProfileOf({ ...defaultSettings, deliveryProfile: 'custom', customProfile: { targetLufs: -18, toleranceLu: Number.NaN, truePeakCeilingDbtp: 5 } });
    expect(custom).toEqual({ id: 'custom', targetLufs: -18, toleranceLu: 1, truePeakCeilingDbtp: -1 });
    expect(deliveryProfileOf({ ...defaultSettings, deliveryProfile: 'louder' as never })).toBeNull();
  });

  it.each([
    ['within the tolerance', m(-23.4, -3), 'pass'],
    ['too loud', m(-19.8, -0.4), 'loudness'],
    ['in tolerance, peaks over the ceiling', m(-23, -0.5), 'truePeak'],
    ['silent', m(null, null, { silent: true }), 'silent'],
    ['too short to gate', m(null, -6, { tooShortToGate: true }), 'tooShort'],
  ] as const)('%s → %s', (_name, measured, want) => {
    expect(loudnessVerdict(measured, R128)).toBe(want);
  });

  it('writes the row line with true minus signs, and none without a loudness', () => {
    expect(loudnessLine(m(-19.84, -0.36))).toBe('\u221219.8 LUFS · \u22120.4 dBTP');
    expect(loudnessLine(m(null, null))).toBeNull();
  });

  it.each([
    [30, 7.1, true],
    [30, 29.98, false],
    [10, 9.6, false],
    [0, 3, false],
  ])('a header of %s s decoding to %s s is cut short: %s', (header, decoded, want) => {
    expect(cutShort(header, decoded)).toBe(want);
  });
});

describe('the normalising gain', () => {
  it.each([
    { name: 'quiet with room: lands on the target', measured: m(-30, -12), codec: 'aac', want: { gainDb: 7, reachesLufs: -23, capped: false } },
    { name: 'loud: brought down', measured: m(-9.5, -0.2), codec: 'aac', want: { gainDb: -13.5, reachesLufs: -23, capped: false } },
    // The lossy encoder's margin: 0.6 dB under the ceiling, so -30 LUFS peaking at -2.5 gets 0.9 dB.
    { name: 'peaky: stops at the ceiling less the lossy margin', measured: m(-30, -2.5), codec: 'aac', want: { gainDb: 0.9, reachesLufs: -29.1, capped: true } },
    { name: 'peaky, lossless: a smaller margin', measured: m(-30, -2.5), codec: 'flac', want: { gainDb: 1.3, capped: true } },
    { name: 'quiet, already over the ceiling: left as it is', measured: m(-30, 0.3), codec: 'aac', want: { gainDb: 0, capped: true } },
  ])('$name', ({ measured, codec, want }) => {
    expect(normaliseGain(measured, R128, codec)).toMatchObject(want);
  });

  it('leaves a track within the tolerance and one without loudness', () => {
    expect(normaliseGain(m(-23.3, -5), R128, 'aac')).toBeNull();
    expect(normaliseGain(m(null, null, { silent: true }), R128, 'aac')).toBeNull();
  });
});

describe('planning under a delivery profile', () => {
  const v = video('/s/ep01.mkv');
  const dub = audio('/d/ep01_ru.flac', { codec: 'flac', durationSec: 30 });
  const board = [task('t1', 0, [v], [dub])];
  const settings = (patch: Partial<BatchSettings>): BatchSettings => ({ ...defaultSettings, deliveryProfile: 'r128', ...patch });
  const plan = (patch: Partial<BatchSettings>, readings: MeterReadings) => buildPlan(board, settings(patch), NOW, sequentialIds(), undefined, undefined, readings);
  const codes = (entries: { code: string }[]) => entries.map((entry) => entry.code);

  it('waits for the measurement, then warns of what it found without changing the track under Measure', () => {
    expect(codes(plan({}, {}).errors)).toContain('LOUDNESS_PENDING');
    expect(codes(plan({}, { [dub.path]: { state: 'running' } }).errors)).toContain('LOUDNESS_PENDING');
    const measured = plan({}, { [dub.path]: { state: 'done', measured: m(-19.8, -0.4, { durationSec: 7.1 }) } });
    expect(measured.errors).toEqual([]);
    expect(codes(measured.warnings)).toEqual(expect.arrayContaining(['LOUDNESS_MISS', 'AUDIO_CUT_SHORT']));
    const track = measured.operations[0]!.audioTracks![0]!;
    expect(track.gainDb).toBeUndefined();
    expect(track.audioAction.type).toBe('copy');
    expect(track.loudness).toEqual({ integratedLufs: -19.8, truePeakDbtp: -0.4 });
  });

  it('under Normalise gives a missing track one gain, transcoding a copy, and notes a capped one', () => {
    const normal = plan({ loudness: 'normalise' }, { [dub.path]: { state: 'done', measured: m(-18, -6) } });
    const track = normal.operations[0]!.audioTracks![0]!;
    expect(track.gainDb).toBe(-5);
    expect(track.audioAction.type).toBe('transcode');
    expect(codes(normal.warnings)).toContain('LOUDNESS_GAIN');
    const capped = plan({ loudness: 'normalise' }, { [dub.path]: { state: 'done', measured: m(-30, -2) } });
    expect(capped.operations[0]!.audioTracks![0]!.loudness).toMatchObject({ capped: true });
    expect(capped.warnings.find((entry) => entry.code === 'LOUDNESS_GAIN_CAPPED')?.context).toMatchObject({ ceiling: '\u22121.0' });
  });

  it('says a silent track and a failed measurement, and plans nothing new under "None"', () => {
    expect(codes(plan({ loudness: 'normalise' }, { [dub.path]: { state: 'done', measured: m(null, null, { silent: true }) } }).warnings)).toContain('LOUDNESS_SILENT');
    expect(codes(plan({}, { [dub.path]: { state: 'failed', message: 'no ffmpeg' } }).warnings)).toContain('LOUDNESS_FAILED');
    const none = plan({ deliveryProfile: 'none' }, {});
    expect(none.errors).toEqual([]);
    expect(none.operations[0]!.audioTracks?.[0]?.loudness).toBeUndefined();
  });
});
