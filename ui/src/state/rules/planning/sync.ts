// Sync found from the video's own audio: which pairs are analysed, what each analysis makes of a track (its offset,
// its speed, whether the pair runs at all), the exact fraction of a speed, and the length of a conformed track.
// The analyses themselves run in flows/syncAnalysis.ts; their outcomes are kept by pair (video path, audio path) in
// the store and handed to the planner.

import { clampOffsetMs } from '../intake/tasks';
import { pairTask } from './dubbing';
import type { AudioAsset, SpeedFraction, SyncAnswer, SyncSetting, SyncStatus, Task, TrackSync, VideoAsset } from '../types';

/** One pair's analysis: on its way, answered (an unsure answer may have been accepted), or failed with a message. */
export type SyncPair =
  | { state: 'running' }
  | { state: 'done'; answer: SyncAnswer; accepted?: boolean }
  | { state: 'failed'; message: string };

/** Every pair's analysis, by `pairKey`. */
export type SyncFindings = Readonly<Record<string, SyncPair>>;

export const NO_FINDINGS: SyncFindings = Object.freeze({});

export const syncSettingOf = (value: unknown): SyncSetting => (value === 'find' ? 'find' : 'manual');

/** The key of a pair: its two paths (a file added again, or a duplicated task, keeps its analysis). */
export function pairKey(videoPath: string, audioPath: string): string {
  return `${videoPath}\u0000${audioPath}`;
}

const probed = (entry: { status: string; enabled: boolean; errorReason?: string }) => entry.enabled && entry.errorReason === undefined && entry.status === 'ok';

/**
 * The pairs of the enabled tasks whose two files are probed, in board order, each once: by name (the row's choice
 * of video included) or every video with every audio, as the planner pairs them.
 */
export function pairsToAnalyse(tasks: readonly Task[], pairing: unknown): { video: VideoAsset; audio: AudioAsset; key: string }[] {
  const pairs: { video: VideoAsset; audio: AudioAsset; key: string }[] = [];
  const seen = new Set<string>();
  for (const task of tasks) {
    if (!task.enabled) continue;
    const videos = task.videos.filter(probed);
    const audios = task.audios.filter(probed);
    if (videos.length === 0 || audios.length === 0) continue;
    for (const group of pairTask(videos, audios, pairing).groups) {
      for (const audio of group.audios) {
        const key = pairKey(group.video.path, audio.path);
        if (seen.has(key)) continue;
        seen.add(key);
        pairs.push({ video: group.video, audio, key });
      }
    }
  }
  return pairs;
}

// ---------------------------------------------------------------------------------------------------------------
// Speeds

/** The conform ratios the detector knows, as exact fractions (23.976 is 24000/1001), with their labels. */
export const KNOWN_SPEEDS: readonly { fraction: SpeedFraction; label: string }[] = [
  { fraction: { numerator: 1001, denominator: 1000 }, label: '24 → 23.976' },
  { fraction: { numerator: 1000, denominator: 1001 }, label: '23.976 → 24' },
  { fraction: { numerator: 25, denominator: 24 }, label: '25 → 24' },
  { fraction: { numerator: 24, denominator: 25 }, label: '24 → 25' },
  { fraction: { numerator: 1001, denominator: 960 }, label: '25 → 23.976' },
  { fraction: { numerator: 960, denominator: 1001 }, label: '23.976 → 25' },
];

const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));

function reduced(numerator: number, denominator: number): SpeedFraction {
  const divisor = gcd(numerator, denominator);
  return { numerator: numerator / divisor, denominator: denominator / divisor };
}

/** A measured drift is carried to 10 ppm, what the detector measures (the conform resamples through its numerator). */
const MEASURED_DENOMINATOR = 100_000;
/** The fastest and slowest speeds a track is conformed by; past them an answer is not taken as a speed. */
const SPEED_LIMITS = { min: 0.5, max: 2 };

/**
 * The exact fraction of an answer's speed: the detector's own fraction when it names one, a known ratio the
 * number rounds to, else the number to 10 ppm; null for a speed of 1 (or none, or one outside 0.5..2).
 */
export function speedFractionOf(answer: Pick<SyncAnswer, 'speed' | 'speedFraction'>): SpeedFraction | null {
  const written = /^\s*(\d{1,9})\s*\/\s*(\d{1,9})\s*$/.exec(answer.speedFraction ?? '');
  if (written !== null) {
    const numerator = Number(written[1]);
    const denominator = Number(written[2]);
    const value = numerator / denominator;
    if (numerator > 0 && denominator > 0 && value >= SPEED_LIMITS.min && value <= SPEED_LIMITS.max) {
      return numerator === denominator ? null : reduced(numerator, denominator);
    }
  }
  const speed = answer.speed;
  if (typeof speed !== 'number' || !Number.isFinite(speed) || speed < SPEED_LIMITS.min || speed > SPEED_LIMITS.max) return null;
  for (const known of KNOWN_SPEEDS) {
    if (Math.abs(speed - known.fraction.numerator / known.fraction.denominator) < 2e-6) return known.fraction;
  }
  const numerator = Math.round(speed * MEASURED_DENOMINATOR);
  if (numerator === MEASURED_DENOMINATOR) return null;
  return reduced(numerator, MEASURED_DENOMINATOR);
}

export const speedValue = (speed: SpeedFraction | undefined): number => (speed === undefined ? 1 : speed.numerator / speed.denominator);

/**
 * The label of a speed: the detector's own name for it when the track's sync carries one (it names 1001/1000 by
 * the picture's rate: "24 → 23.976" or "30 → 29.97"), else a known ratio's ("25 → 23.976"), else its drift in ppm
 * ("+120 ppm").
 */
export function speedLabel(speed: SpeedFraction, sync?: Pick<TrackSync, 'speedLabel'>): string {
  if (typeof sync?.speedLabel === 'string' && sync.speedLabel !== '') return sync.speedLabel;
  const known = KNOWN_SPEEDS.find((entry) => entry.fraction.numerator === speed.numerator && entry.fraction.denominator === speed.denominator);
  if (known !== undefined) return known.label;
  const ppm = Math.round((speedValue(speed) - 1) * 1e6);
  return `${ppm > 0 ? '+' : '−'}${Math.abs(ppm)} ppm`;
}

/**
 * What the conform does to the sound, in percent to one decimal: a track faster than the picture is slowed by
 * 1 − 1/speed (25 → 23.976: 4.1 %), a slower one sped up by 1/speed − 1.
 */
export function conformChange(speed: SpeedFraction): { direction: 'slowed' | 'spedUp'; percent: string } {
  const value = speedValue(speed);
  const change = value > 1 ? 1 - 1 / value : 1 / value - 1;
  return { direction: value > 1 ? 'slowed' : 'spedUp', percent: (Math.round(change * 1000) / 10).toFixed(1) };
}

/** The length a track of `durationSec` has once conformed to the picture: a faster one becomes longer. */
export function conformedSec(durationSec: number, speed: SpeedFraction | undefined): number {
  return speed === undefined ? durationSec : (durationSec * speed.numerator) / speed.denominator;
}

// ---------------------------------------------------------------------------------------------------------------
// What a pair's analysis makes of its track

export type TrackSyncVerdict =
  /** Manual offsets: the row's field, as always. */
  | 'manual'
  /** The offset (and speed) to use are known. */
  | 'applied'
  /** The analysis is still on its way (or has not started): the plan waits for it. */
  | 'pending'
  /** The pair makes no operation until the user decides. */
  | 'no_match'
  | 'unsure';

export interface TrackSyncDecision {
  verdict: TrackSyncVerdict;
  offsetMs: number;
  speed?: SpeedFraction;
  sync?: TrackSync;
  /** The analysis' failure, shown on the row; the manual offset applies. */
  failure?: string;
  /** The detector's own verdict, when it answered. */
  status?: SyncStatus;
  /** The found offset, rounded to the millisecond as the field shows it. */
  foundMs?: number;
}

const MANUAL = (audio: AudioAsset): TrackSyncDecision => ({ verdict: 'manual', offsetMs: clampOffsetMs(audio.offsetMs) });

/**
 * One track's offset and speed. Under "find": a typed offset wins over the found one; "matched" (or an accepted
 * "unsure") applies the found offset and speed; "no_match" and an unaccepted "unsure" leave the pair out unless an
 * offset is typed; "no_reference" and a failed analysis take the typed offset (0 when none).
 */
export function trackSyncDecision(setting: unknown, video: VideoAsset, audio: AudioAsset, findings: SyncFindings): TrackSyncDecision {
  if (syncSettingOf(setting) === 'manual') return MANUAL(audio);
  const typed = typeof audio.offsetMs === 'number' ? clampOffsetMs(audio.offsetMs) : undefined;
  const pair = findings[pairKey(video.path, audio.path)];
  if (pair === undefined || pair.state === 'running') return { verdict: 'pending', offsetMs: typed ?? 0 };
  if (pair.state === 'failed') return { verdict: 'applied', offsetMs: typed ?? 0, sync: { source: 'typed' }, failure: pair.message };
  const { answer } = pair;
  const sync: TrackSync = { source: 'typed', status: answer.status, confidence: answer.confidence, spreadMs: answer.spreadMs };
  const found = typeof answer.offsetMs === 'number' && Number.isFinite(answer.offsetMs) ? clampOffsetMs(Math.round(answer.offsetMs)) : undefined;
  const base = { status: answer.status, ...(found === undefined ? {} : { foundMs: found }) };
  const usable = found !== undefined && (answer.status === 'matched' || (answer.status === 'unsure' && pair.accepted === true));
  if (usable) {
    const speed = speedFractionOf(answer);
    const applied: TrackSync = { ...sync, source: typed === undefined ? 'found' : 'typed' };
    // The detector names the speed by the picture's rate (30 → 29.97 under a 29.97 picture): the one name shown.
    if (speed !== null && typeof answer.speedLabel === 'string' && answer.speedLabel !== '') applied.speedLabel = answer.speedLabel;
    const decision: TrackSyncDecision = { ...base, verdict: 'applied', offsetMs: typed ?? found, sync: applied };
    if (speed !== null) decision.speed = speed;
    return decision;
  }
  if (typed !== undefined || answer.status === 'no_reference') return { ...base, verdict: 'applied', offsetMs: typed ?? 0, sync };
  return { ...base, verdict: answer.status === 'unsure' ? 'unsure' : 'no_match', offsetMs: 0, sync };
}
