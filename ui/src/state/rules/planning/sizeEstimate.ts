// The rough size of a plan's outputs, shown in the plan preview: from the probes' bit rates, or from the picture
// size and the PCM format when no bit rate is known.

import { finiteOrZero, positiveOr } from '../records';
import type { AudioAction, AudioProbe, ReplacementOperation } from '../types';

const DEFAULT_WIDTH = 1920;
const DEFAULT_HEIGHT = 1080;
const DEFAULT_FPS = 25;

/** Rough output size in bytes, or null when a probe is missing or the duration is not positive. */
export function estimateOutputBytes(
  operation: Pick<ReplacementOperation, 'source' | 'effectiveDurationSec' | 'videoAction' | 'audioAction' | 'audioTracks'>,
): number | null {
  const video = operation.source.video.probe;
  const audio = operation.source.audio.probe;
  const seconds = finiteOrZero(operation.effectiveDurationSec);
  if (!video || !audio || seconds <= 0) return null;
  const width = positiveOr(video.width, DEFAULT_WIDTH);
  const height = positiveOr(video.height, DEFAULT_HEIGHT);
  let videoBps: number;
  if (operation.videoAction.type === 'copy') {
    videoBps = positiveOr(video.bitRate, 0) || Math.round(width * height * positiveOr(video.fps, DEFAULT_FPS) * 0.07);
  } else {
    videoBps = Math.round((8_000_000 * (width * height)) / (DEFAULT_WIDTH * DEFAULT_HEIGHT));
  }
  // Every new track of an output with its list of tracks; the video's own kept streams are not known in size.
  const tracks = operation.audioTracks;
  let audioBps = 0;
  if (tracks !== undefined && tracks.length > 0) {
    for (const track of tracks) {
      if (!track.audio.probe) return null;
      audioBps += trackBps(track.audio.probe, track.audioAction);
    }
  } else {
    audioBps = trackBps(audio, operation.audioAction);
  }
  return Math.round(((videoBps + audioBps) * seconds) / 8);
}

function trackBps(audio: AudioProbe, action: AudioAction): number {
  if (action.type !== 'copy') return positiveOr(action.bitrateKbps, 128) * 1000;
  const bitDepth = audio.bitDepth;
  return (
    positiveOr(audio.bitRate, 0) ||
    (typeof bitDepth === 'number' ? finiteOrZero(audio.sampleRate) * finiteOrZero(audio.channels) * bitDepth : 256_000)
  );
}

/** Sum of the operations' estimates, or null when none has one; `estimate` may be a cached estimateOutputBytes. */
export function estimatePlanBytes(
  operations: readonly ReplacementOperation[],
  estimate: (operation: ReplacementOperation) => number | null = estimateOutputBytes,
): number | null {
  let total: number | null = null;
  for (const op of operations) {
    const bytes = estimate(op);
    if (bytes !== null) total = (total ?? 0) + bytes;
  }
  return total;
}

const KIB = 1024;
const MIB = 1024 * 1024;
const GIB = 1024 * 1024 * 1024;

/** "512 KB", "7.1 MB", "1.25 GB"; "—" for no value, a negative or a non-finite one. */
export function formatBytes(bytes: number | null | undefined): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes < 0) return '—';
  if (bytes < MIB) return `${Math.round(bytes / KIB)} KB`;
  if (bytes < GIB) return `${(bytes / MIB).toFixed(1)} MB`;
  return `${(bytes / GIB).toFixed(2)} GB`;
}
