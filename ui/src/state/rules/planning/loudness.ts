// Delivery profiles and loudness: the profiles' figures, what a new audio's measurement says against a profile
// (passes, misses its loudness or its ceiling, silent, cut short of its header), and the one gain that normalises a
// track. Every loudness decision of the planner and the report is made here.

import type { AudioAsset, BatchSettings, DeliveryProfileSetting, LoudnessSetting, Task, TrackLoudness } from '../types';

export interface DeliveryProfile {
  id: Exclude<DeliveryProfileSetting, 'none'>;
  targetLufs: number;
  /** The measured loudness passes within target ± tolerance. */
  toleranceLu: number;
  truePeakCeilingDbtp: number;
}

/**
 * The presets' figures. EBU R128 takes the ±0.5 LU its file-based deliveries are held to (±1 is for live
 * programmes); A/85's ±2 dB is the practice its broadcasters accept, with its −2 dBTP ceiling.
 */
export const DELIVERY_PROFILES: Readonly<Record<Exclude<DeliveryProfileSetting, 'none' | 'custom'>, DeliveryProfile>> = {
  r128: { id: 'r128', targetLufs: -23, toleranceLu: 0.5, truePeakCeilingDbtp: -1 },
  a85: { id: 'a85', targetLufs: -24, toleranceLu: 2, truePeakCeilingDbtp: -2 },
  streaming: { id: 'streaming', targetLufs: -14, toleranceLu: 1, truePeakCeilingDbtp: -1 },
  podcast: { id: 'podcast', targetLufs: -16, toleranceLu: 1, truePeakCeilingDbtp: -1 },
};

export const PROFILE_CHOICES: readonly DeliveryProfileSetting[] = ['none', 'r128', 'a85', 'streaming', 'podcast', 'custom'];

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const within = (value: unknown, min: number, max: number, fallback: number): number =>
  finite(value) && value >= min && value <= max ? value : fallback;

/** The batch's profile, or null under "None" (and for a value this version does not know). */
export function deliveryProfileOf(settings: Pick<BatchSettings, 'deliveryProfile' | 'customProfile'>): DeliveryProfile | null {
  const id = settings.deliveryProfile;
  if (id === 'custom') {
    const custom = settings.customProfile ?? {};
    return {
      id: 'custom',
      targetLufs: within(custom.targetLufs, -60, 0, -23),
      toleranceLu: within(custom.toleranceLu, 0.1, 10, 1),
      truePeakCeilingDbtp: within(custom.truePeakCeilingDbtp, -20, 0, -1),
    };
  }
  return id !== undefined && id in DELIVERY_PROFILES ? DELIVERY_PROFILES[id as keyof typeof DELIVERY_PROFILES] : null;
}

export function loudnessSettingOf(value: unknown): LoudnessSetting {
  return value === 'normalise' ? 'normalise' : 'measure';
}

// ---------------------------------------------------------------------------------------------------------------
// Measurements

/** What the rules read of a measurement (the `analyze_audio` answer). */
export interface Measured {
  integratedLufs: number | null;
  truePeakDbtp: number | null;
  /** What decodes, frames over the rate. */
  durationSec: number;
  silent: boolean;
  tooShortToGate: boolean;
}

export type MeterReading = { state: 'running' } | { state: 'done'; measured: Measured } | { state: 'failed'; message: string };
/** By the audio file's path. */
export type MeterReadings = Readonly<Record<string, MeterReading>>;
export const NO_READINGS: MeterReadings = Object.freeze({});

/** The measurement read from the command's answer, or null for one that cannot be read. */
export function measuredOf(reply: unknown): Measured | null {
  if (typeof reply !== 'object' || reply === null) return null;
  const r = reply as Record<string, unknown>;
  if (!finite(r.durationSec) || r.durationSec < 0) return null;
  return {
    integratedLufs: finite(r.integratedLufs) ? r.integratedLufs : null,
    truePeakDbtp: finite(r.truePeakDbtp) ? r.truePeakDbtp : null,
    durationSec: r.durationSec,
    silent: r.silent === true,
    tooShortToGate: r.tooShortToGate === true,
  };
}

/** The enabled tasks' new audio files that are probed, each once: what is measured at intake. */
export function audiosToMeasure(tasks: readonly Task[]): AudioAsset[] {
  const seen = new Set<string>();
  const audios: AudioAsset[] = [];
  for (const task of tasks) {
    if (!task.enabled) continue;
    for (const audio of task.audios) {
      if (audio.status !== 'ok' || audio.probe === undefined || seen.has(audio.path)) continue;
      seen.add(audio.path);
      audios.push(audio);
    }
  }
  return audios;
}

/**
 * Whether the sound decodes short of the length its header claims (a download cut off): more than half a second
 * and more than 2 % short. Containers round their lengths, and a lossy stream's priming is a few milliseconds.
 */
export function cutShort(headerSec: number | undefined, decodedSec: number): boolean {
  if (!finite(headerSec) || headerSec <= 0) return false;
  const missing = headerSec - decodedSec;
  return missing > 0.5 && missing > headerSec * 0.02;
}

export type LoudnessVerdict = 'pass' | 'loudness' | 'truePeak' | 'silent' | 'tooShort';

/** What a measurement says against the profile: the loudness is judged before the ceiling. */
export function loudnessVerdict(measured: Measured, profile: DeliveryProfile): LoudnessVerdict {
  if (measured.silent) return 'silent';
  if (measured.integratedLufs === null) return 'tooShort';
  if (Math.abs(measured.integratedLufs - profile.targetLufs) > profile.toleranceLu + 1e-9) return 'loudness';
  if (measured.truePeakDbtp !== null && measured.truePeakDbtp > profile.truePeakCeilingDbtp + 1e-9) return 'truePeak';
  return 'pass';
}

/** A level to one decimal with a true minus sign: "−19.8". */
export function levelText(value: number): string {
  const rounded = Math.round(value * 10) / 10;
  const text = Math.abs(rounded).toFixed(1);
  return rounded < 0 ? `\u2212${text}` : text;
}

/** "−19.8 LUFS · −0.4 dBTP"; null when there is no loudness to show (silent, too short). */
export function loudnessLine(measured: Pick<Measured, 'integratedLufs' | 'truePeakDbtp'>): string | null {
  if (measured.integratedLufs === null) return null;
  const peak = measured.truePeakDbtp === null ? '' : ` · ${levelText(measured.truePeakDbtp)} dBTP`;
  return `${levelText(measured.integratedLufs)} LUFS${peak}`;
}

// ---------------------------------------------------------------------------------------------------------------
// Normalising

/**
 * The true-peak room left for the encoder below the ceiling. A lossy encoder's reconstruction overshoots the
 * peaks it was given by a few tenths of a dB; 4× oversampling can read a quarter-rate crest up to 0.17 dB low. So
 * a gain aims 0.6 dB under the ceiling for a lossy target and 0.2 dB under it for a lossless one.
 */
export const LOSSY_PEAK_MARGIN_DB = 0.6;
export const LOSSLESS_PEAK_MARGIN_DB = 0.2;
const LOSSLESS_CODECS = new Set(['flac', 'alac', 'pcm_s16le', 'pcm_s24le', 'pcm_s32le', 'pcm_f32le', 'pcm_s16be', 'pcm_s24be', 'truehd']);

export function peakMarginDb(targetCodec: string): number {
  return LOSSLESS_CODECS.has(targetCodec) ? LOSSLESS_PEAK_MARGIN_DB : LOSSY_PEAK_MARGIN_DB;
}

export interface GainDecision {
  /** Rounded to 0.01 dB, as the argument builder spells it. */
  gainDb: number;
  reachesLufs: number;
  reachesDbtp: number | null;
  /** The gain stops at the ceiling, short of the target. */
  capped: boolean;
}

/**
 * The one linear gain that brings a track whose loudness misses the profile onto its target; it stops where the
 * true peak, raised by the same gain, would come within the encoder's margin of the ceiling. Null when nothing is
 * to be done: the loudness is within the tolerance, or there is none to normalise (silent, too short).
 */
export function normaliseGain(measured: Measured, profile: DeliveryProfile, targetCodec: string): GainDecision | null {
  if (measured.integratedLufs === null || loudnessVerdict(measured, profile) !== 'loudness') return null;
  let gain = profile.targetLufs - measured.integratedLufs;
  let capped = false;
  if (measured.truePeakDbtp !== null) {
    const room = profile.truePeakCeilingDbtp - peakMarginDb(targetCodec) - measured.truePeakDbtp;
    if (gain > room) {
      // Never below 0 dB: a quiet track whose peaks already pass the ceiling is left as it is (and said so).
      gain = Math.max(0, room);
      capped = true;
    }
  }
  const gainDb = Math.round(gain * 100) / 100;
  return {
    gainDb,
    reachesLufs: measured.integratedLufs + gainDb,
    reachesDbtp: measured.truePeakDbtp === null ? null : measured.truePeakDbtp + gainDb,
    capped,
  };
}

/** What the plan records of a track's measurement and gain, for the report. */
export function trackLoudnessRecord(measured: Measured, gain: GainDecision | null): TrackLoudness {
  const record: TrackLoudness = { integratedLufs: measured.integratedLufs, truePeakDbtp: measured.truePeakDbtp };
  if (gain !== null) {
    record.reachesLufs = Math.round(gain.reachesLufs * 100) / 100;
    if (gain.reachesDbtp !== null) record.reachesDbtp = Math.round(gain.reachesDbtp * 100) / 100;
    if (gain.capped) record.capped = true;
  }
  return record;
}
