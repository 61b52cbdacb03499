// The QC part of a delivery report under a delivery profile: each delivered output's new tracks judged from their
// own measurement after the run (loudness, true peak, clipping, silences, length against the picture), the
// output's size and SHA-256, its streams, and what became of its subtitles, chapters and attachments; built into
// the record the JSON twin holds, the lines of the text report and the self-contained HTML page.

import { deliveryProfileOf, levelText, loudnessSettingOf, type DeliveryProfile } from '../planning/loudness';
import { speedLabel } from '../planning/sync';
import type { ExecutionPlan, OutputStreamFacts, ReplacementOperation } from '../types';

export type QcVerdict = 'pass' | 'warning' | 'fail';
export type QcCheckName = 'measurement' | 'loudness' | 'truePeak' | 'clipping' | 'silence' | 'length';

/** What the report reads of an `analyze_audio` answer. */
export interface QcAnalysis {
  integratedLufs: number | null;
  loudnessRangeLu: number | null;
  truePeakDbtp: number | null;
  samplePeakDbfs: number | null;
  channels: number;
  sampleRate: number;
  durationSec: number;
  silent: boolean;
  tooShortToGate: boolean;
  clippedRunCount: number;
  clippedRuns: { startSec: number; endSec: number; channel: number }[];
  silenceCount: number;
  silences: { startSec: number; endSec: number }[];
  shortTerm: (number | null)[];
  shortTermStepSec: number;
  perChannel: { position: string; truePeakDbtp: number | null }[];
}

/** What was read of one delivered output after the run (null where it could not be read, with the reason). */
export interface OutputReading {
  digest: { sizeBytes: number; sha256: string } | null;
  /** The output's picture as probed; null when it could not be. */
  picture: { codec: string; width: number; height: number; fps: number; timecode?: string } | null;
  /** By new track, in output order. */
  tracks: ({ analysis: QcAnalysis } | { error: string })[];
}

export interface QcCheck {
  check: QcCheckName;
  verdict: QcVerdict;
  /** The measured value and the limit, as written ("−23.1 LUFS", "−23.0 ±0.5 LU"). */
  value: string;
  limit: string;
}

export interface QcTrack {
  position: number;
  file: string;
  language: string;
  codec: string;
  channels: number | null;
  sampleRate: number | null;
  bitDepth: number | null;
  offsetMs: number;
  speed?: string;
  gainDb?: number;
  durationSec: number | null;
  verdict: QcVerdict;
  checks: QcCheck[];
  analysis: QcAnalysis | null;
}

/**
 * One stream of a delivered output, from the output's own facts where its check read them, else as planned:
 * `role` says whether an audio stream is a new track or one of the video's own kept after them.
 */
export interface QcStream extends OutputStreamFacts {
  role?: 'new' | 'original';
  /** 'output': read from the file; 'plan': what the plan wrote there (an older backend, an unchecked output). */
  from: 'output' | 'plan';
}

export interface QcOutput {
  operationId: string;
  path: string;
  status: string;
  failedOutputPath?: string;
  sizeBytes: number | null;
  sha256: string | null;
  pictureSec: number;
  picture: OutputReading['picture'];
  verdict: QcVerdict;
  tracks: QcTrack[];
  /** Every stream of the output: the picture, every audio stream (new tracks and kept originals), the rest. */
  streams: QcStream[];
  subtitles: { index: number; action: string; codec?: string }[];
  chapters: 'kept' | 'dropped' | 'none';
  attachments: 'kept' | 'dropped' | 'none';
  ffmpegArgs?: string[];
}

export interface QcReport {
  profile: DeliveryProfile;
  loudness: 'measure' | 'normalise';
  ffmpegVersion: string;
  outputs: QcOutput[];
  /** Failed outputs, and where each was kept. */
  failed: { path: string; keptAt?: string; error?: string }[];
  /** Inputs that made no output (an audio no video took). */
  unused: string[];
  counts: { passed: number; warned: number; failed: number };
}

/** What the summary tells of the report: where it was written and, under a delivery profile, each output's QC. */
export interface WrittenReport {
  path: string;
  htmlPath?: string;
  jsonPath?: string;
  qc?: Pick<QcReport, 'counts'> & { outputs: { path: string; verdict: QcVerdict }[] };
}

const RANK: Record<QcVerdict, number> = { pass: 0, warning: 1, fail: 2 };
const worst = (verdicts: QcVerdict[]): QcVerdict => verdicts.reduce<QcVerdict>((a, b) => (RANK[b] > RANK[a] ? b : a), 'pass');

/** The audio may differ from the picture by this much before it is a warning (a frame or two, and priming). */
export const LENGTH_TOLERANCE_SEC = 0.25;

/** The checks of one new track's measurement against the profile and the picture's length. */
export function trackChecks(analysis: QcAnalysis, profile: DeliveryProfile, pictureSec: number): QcCheck[] {
  const target = `${levelText(profile.targetLufs)} ±${profile.toleranceLu.toFixed(1)} LU`;
  const ceiling = `≤ ${levelText(profile.truePeakCeilingDbtp)} dBTP`;
  const checks: QcCheck[] = [];
  if (analysis.silent) checks.push({ check: 'loudness', verdict: 'fail', value: 'silent', limit: target });
  else if (analysis.integratedLufs === null) checks.push({ check: 'loudness', verdict: 'warning', value: 'too short', limit: target });
  else {
    const off = Math.abs(analysis.integratedLufs - profile.targetLufs) > profile.toleranceLu + 1e-9;
    checks.push({ check: 'loudness', verdict: off ? 'fail' : 'pass', value: `${levelText(analysis.integratedLufs)} LUFS`, limit: target });
  }
  const peak = analysis.truePeakDbtp;
  checks.push({
    check: 'truePeak',
    verdict: peak !== null && peak > profile.truePeakCeilingDbtp + 1e-9 ? 'fail' : 'pass',
    value: peak === null ? '—' : `${levelText(peak)} dBTP`,
    limit: ceiling,
  });
  checks.push({ check: 'clipping', verdict: analysis.clippedRunCount > 0 ? 'fail' : 'pass', value: String(analysis.clippedRunCount), limit: '0' });
  checks.push({ check: 'silence', verdict: analysis.silenceCount > 0 && !analysis.silent ? 'warning' : 'pass', value: String(analysis.silenceCount), limit: '0' });
  if (pictureSec > 0) {
    const diff = analysis.durationSec - pictureSec;
    checks.push({
      check: 'length',
      verdict: Math.abs(diff) > LENGTH_TOLERANCE_SEC ? 'warning' : 'pass',
      value: `${analysis.durationSec.toFixed(2)} s`,
      limit: `${pictureSec.toFixed(2)} s ±${LENGTH_TOLERANCE_SEC}`,
    });
  }
  return checks;
}

function codecOf(action: ReplacementOperation['audioAction'], sourceCodec: string): string {
  return action.type === 'transcode' ? action.codec : sourceCodec;
}

/** The output's streams from its own facts, else from the plan (the picture, the new tracks, the kept originals). */
function outputStreams(operation: ReplacementOperation, newTracks: number): QcStream[] {
  const facts = operation.outputCheck?.facts?.streams;
  if (facts !== undefined && facts.length > 0) {
    let audio = 0;
    return facts.map((stream) => {
      if (stream.kind !== 'audio') return { ...stream, from: 'output' as const };
      audio += 1;
      return { ...stream, role: audio <= newTracks ? ('new' as const) : ('original' as const), from: 'output' as const };
    });
  }
  const video = operation.source.video.probe;
  const streams: QcStream[] = [];
  if (video !== null && video !== undefined) {
    const picture: QcStream = { kind: 'video', codec: video.videoCodec, from: 'plan' };
    if (video.width > 0) Object.assign(picture, { width: video.width, height: video.height });
    if (video.fps > 0) picture.frameRate = video.fps;
    streams.push(picture);
  }
  for (const track of operation.audioTracks ?? [{ audio: operation.source.audio, audioAction: operation.audioAction, language: 'und' }]) {
    const probe = track.audio.probe;
    const stream: QcStream = { kind: 'audio', codec: codecOf(track.audioAction, probe?.codec ?? ''), language: track.language, role: 'new', from: 'plan' };
    if (probe?.channels) stream.channels = probe.channels;
    if (probe?.sampleRate) stream.sampleRate = probe.sampleRate;
    streams.push(stream);
  }
  for (const kept of operation.originalAudio ?? []) {
    const info = video?.audioStreams?.[kept.index];
    const stream: QcStream = { kind: 'audio', codec: codecOf(kept.audioAction, info?.codec ?? ''), role: 'original', from: 'plan' };
    if (info?.channels) stream.channels = info.channels;
    if (info?.language) stream.language = info.language;
    streams.push(stream);
  }
  return streams;
}

function judgeOutput(operation: ReplacementOperation, reading: OutputReading | undefined, profile: DeliveryProfile): QcOutput {
  const pictureSec = operation.effectiveDurationSec;
  const planned = operation.audioTracks ?? [
    { audio: operation.source.audio, audioAction: operation.audioAction, language: 'und', offsetMs: 0, default: true },
  ];
  const tracks: QcTrack[] = planned.map((track, index) => {
    const read = reading?.tracks[index];
    const analysis = read !== undefined && 'analysis' in read ? read.analysis : null;
    const checks =
      analysis === null
        ? [{ check: 'measurement' as const, verdict: 'fail' as const, value: read !== undefined && 'error' in read ? read.error : 'not measured', limit: '' }]
        : trackChecks(analysis, profile, pictureSec);
    const probe = track.audio.probe;
    const qc: QcTrack = {
      position: index + 1,
      file: track.audio.path,
      language: track.language,
      codec: codecOf(track.audioAction, probe?.codec ?? ''),
      channels: analysis?.channels ?? probe?.channels ?? null,
      sampleRate: analysis?.sampleRate ?? probe?.sampleRate ?? null,
      bitDepth: track.audioAction.type === 'copy' ? (probe?.bitDepth ?? null) : null,
      offsetMs: track.offsetMs,
      durationSec: analysis?.durationSec ?? null,
      verdict: worst(checks.map((check) => check.verdict)),
      checks,
      analysis,
    };
    if (track.speed !== undefined) qc.speed = speedLabel(track.speed, track.sync);
    if (track.gainDb !== undefined) qc.gainDb = track.gainDb;
    return qc;
  });
  // A new track as the output holds it: its codec, rate, channels and depth from the output's own facts.
  const streams = outputStreams(operation, planned.length);
  const held = streams.filter((stream) => stream.kind === 'audio' && stream.from === 'output');
  tracks.forEach((track, index) => {
    const stream = held[index];
    if (stream === undefined) return;
    if (stream.codec !== undefined) track.codec = stream.codec;
    if (stream.channels !== undefined) track.channels = stream.channels;
    if (stream.sampleRate !== undefined) track.sampleRate = stream.sampleRate;
    track.bitDepth = stream.bitDepth ?? (stream.codec === undefined ? track.bitDepth : null);
  });
  const video = operation.source.video.probe;
  const plan = operation.streamPlan;
  const output: QcOutput = {
    operationId: operation.id,
    path: operation.output.fullPath,
    status: operation.status,
    sizeBytes: reading?.digest?.sizeBytes ?? null,
    sha256: reading?.digest?.sha256 ?? null,
    pictureSec,
    picture: reading?.picture ?? null,
    verdict: worst(tracks.map((track) => track.verdict)),
    tracks,
    streams,
    subtitles: (plan?.subtitles ?? []).map((subtitle) => ({ index: subtitle.index, action: subtitle.action, ...(subtitle.codec === undefined ? {} : { codec: subtitle.codec }) })),
    chapters: video?.hasChapters !== true ? 'none' : (operation.outputCheck?.facts?.chapters ?? 1) > 0 ? 'kept' : 'dropped',
    attachments: (video?.attachmentStreams ?? 0) === 0 ? 'none' : plan?.attachments === 'drop' ? 'dropped' : 'kept',
  };
  if (operation.ffmpegArgs !== undefined) output.ffmpegArgs = operation.ffmpegArgs;
  return output;
}

/** The QC record of a finished plan, or null when the batch had no delivery profile. */
export function buildQcReport(plan: ExecutionPlan, readings: Readonly<Record<string, OutputReading>>, ffmpegVersion: string): QcReport | null {
  const profile = deliveryProfileOf(plan.settingsSnapshot);
  if (profile === null) return null;
  const delivered = plan.operations.filter((operation) => operation.status === 'success' || operation.status === 'skipped');
  const outputs = delivered.map((operation) => judgeOutput(operation, readings[operation.id], profile));
  const counted = (verdict: QcVerdict) => outputs.filter((output) => output.verdict === verdict).length;
  const failed = plan.operations
    .filter((operation) => operation.status === 'failed')
    .map((operation) => ({
      path: operation.output.fullPath,
      ...(operation.failedOutputPath === undefined ? {} : { keptAt: operation.failedOutputPath }),
      ...(operation.errorMessage === undefined ? {} : { error: operation.errorMessage }),
    }));
  const unused = plan.warnings.filter((entry) => entry.code === 'AUDIO_WITHOUT_VIDEO' || entry.code === 'VIDEO_WITHOUT_AUDIO').map((entry) => String(entry.context?.file ?? ''));
  return {
    profile,
    loudness: loudnessSettingOf(plan.settingsSnapshot.loudness),
    ffmpegVersion,
    outputs,
    failed,
    unused: [...new Set(unused)],
    counts: { passed: counted('pass'), warned: counted('warning'), failed: counted('fail') },
  };
}

/** The JSON twin: the record as it is, with the curve kept (scripts may plot it too). */
export function qcReportJson(report: QcReport, meta: { version: string; createdAt: string }): string {
  return `${JSON.stringify({ format: 'trackweld-qc-report', formatVersion: 1, ...meta, ...report }, null, 2)}\n`;
}

// ---------------------------------------------------------------------------------------------------------------
// Timecode on the time axis

/** The picture's timecode at `sec` from its first frame ("01:00:00:00" at 25 fps, plus 61.2 s → "01:01:01:05"). */
export function timecodeAt(start: string | undefined, fps: number, sec: number): string | null {
  const match = start === undefined ? null : /^(\d{2}):(\d{2}):(\d{2})[:;.](\d{2})$/.exec(start);
  if (match === null || !(fps > 0)) return null;
  const base = Math.round(fps);
  const [h, m, s, f] = match.slice(1).map(Number) as [number, number, number, number];
  const frames = ((h * 60 + m) * 60 + s) * base + f + Math.round(sec * fps);
  const pad = (n: number) => String(n).padStart(2, '0');
  const ff = frames % base;
  const total = Math.floor(frames / base);
  return `${pad(Math.floor(total / 3600) % 24)}:${pad(Math.floor(total / 60) % 60)}:${pad(total % 60)}:${pad(ff)}`;
}
