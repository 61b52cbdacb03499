// Dubbing delivery: which audios go into each output (every audio with every video, or by name), the offset of an
// audio row, and the length of a track that starts later or earlier than the picture.

import { matchAudiosToVideos, type AudioMatch } from '../intake/matching';
import { clampOffsetMs } from '../intake/tasks';
import type { AudioAction, AudioAsset, OutputFilesSetting, PairingSetting, ReplacementOperation, SpeedFraction, TrackChannels, TrackSync, VideoAsset } from '../types';

/** The offset field's keys: an arrow steps 1 ms, with Shift 100 ms, with Alt one frame of the paired video. */
export const OFFSET_SHIFT_STEP_MS = 100;

export interface StepKeys {
  shift?: boolean;
  alt?: boolean;
}

/**
 * The offset one arrow press gives from `value` (direction 1 up, -1 down), within ±60 s. With Alt it goes to the
 * next frame start of a picture at `fps` frames per second, rounded to the millisecond, so that steps never drift
 * off the frames (at 23.976 fps: 0, 42, 83, 125 ms); without a known frame rate Alt steps 1 ms.
 */
export function steppedOffsetMs(value: number, direction: 1 | -1, keys: StepKeys, fps?: number): number {
  const base = clampOffsetMs(value);
  let next = base + direction * (keys.shift ? OFFSET_SHIFT_STEP_MS : 1);
  if (keys.alt && !keys.shift && fps !== undefined && Number.isFinite(fps) && fps > 0 && fps <= 1000) {
    const frameMs = 1000 / fps;
    const nearest = Math.round(base / frameMs);
    const onFrame = Math.round(nearest * frameMs) === base;
    const frame = onFrame ? nearest + direction : direction > 0 ? Math.floor(base / frameMs) + 1 : Math.ceil(base / frameMs) - 1;
    next = Math.round(frame * frameMs);
  }
  return clampOffsetMs(next);
}

/** The length of a track in the output: its own length moved by its offset, never below 0. */
export function trackLengthSec(durationSec: number, offsetMs: number): number {
  const length = durationSec + offsetMs / 1000;
  return length > 0 ? Math.round(length * 1e6) / 1e6 : 0;
}

export const pairingOf = (value: unknown): PairingSetting => (value === 'by_name' ? 'by_name' : 'cross');
export const outputFilesOf = (value: unknown): OutputFilesSetting => (value === 'per_video' ? 'per_video' : 'per_pair');

/** One video with the audios that go with it, in the audio zone's order. */
export interface VideoGroup {
  video: VideoAsset;
  audios: AudioAsset[];
}

export interface TaskPairing {
  groups: VideoGroup[];
  /** By name: each usable audio's match, by entry id (empty for every video × every audio). */
  matches: Map<string, AudioMatch>;
  /** Usable audios that go to no video, and those whose video is a tie. */
  unmatched: AudioAsset[];
  ties: AudioAsset[];
  /** Usable videos no audio goes to. */
  withoutAudio: VideoAsset[];
}

/** The groups of a task's usable files under a pairing setting. */
export function pairTask(videos: readonly VideoAsset[], audios: readonly AudioAsset[], pairing: unknown): TaskPairing {
  if (pairingOf(pairing) === 'cross') {
    return { groups: videos.map((video) => ({ video, audios: audios as AudioAsset[] })), matches: new Map(), unmatched: [], ties: [], withoutAudio: [] };
  }
  const matches = matchAudiosToVideos(videos, audios);
  const byVideo = new Map<string, AudioAsset[]>(videos.map((video) => [video.id, []]));
  const unmatched: AudioAsset[] = [];
  const ties: AudioAsset[] = [];
  for (const audio of audios) {
    const match = matches.get(audio.id)!;
    if (match.videoId !== null) byVideo.get(match.videoId)!.push(audio);
    else if (match.reason === 'tie') ties.push(audio);
    else unmatched.push(audio);
  }
  const groups = videos.map((video) => ({ video, audios: byVideo.get(video.id)! }));
  return { groups, matches, unmatched, ties, withoutAudio: groups.filter((group) => group.audios.length === 0).map((group) => group.video) };
}

/** How many outputs a pairing gives: a pair each, or a video each (with at least one audio). */
export function outputCount(pairing: TaskPairing, outputFiles: unknown): number {
  let count = 0;
  for (const group of pairing.groups) {
    if (group.audios.length === 0) continue;
    count += outputFilesOf(outputFiles) === 'per_video' ? 1 : group.audios.length;
  }
  return count;
}

/** One audio stream of an output as the preview and the report list it. */
export interface OutputTrack {
  /** The audio file's name; empty for one of the video's own streams. */
  file: string;
  language: string;
  offsetMs: number;
  isDefault: boolean;
  /** The position of a kept stream among the video's own audio streams (0-based); null for a new track. */
  originalIndex: number | null;
  action: AudioAction;
  /** A new track's speed against the picture (left out for 1) and its sync, as the plan carries them. */
  speed?: SpeedFraction;
  sync?: TrackSync;
  /** What makes its channels, as the plan carries it (left out: the file's own). */
  channels?: TrackChannels;
}

/** Every audio stream an operation writes, in output order: its new tracks, then the video's own kept ones. */
export function outputTracks(op: Pick<ReplacementOperation, 'source' | 'audioAction' | 'audioTracks' | 'originalAudio'>): OutputTrack[] {
  const tracks: OutputTrack[] =
    op.audioTracks === undefined || op.audioTracks.length === 0
      ? [{ file: op.source.audio.filename, language: 'und', offsetMs: 0, isDefault: true, originalIndex: null, action: op.audioAction }]
      : op.audioTracks.map((track) => {
          const listed: OutputTrack = {
            file: track.audio.filename,
            language: track.language,
            offsetMs: track.offsetMs,
            isDefault: track.default,
            originalIndex: null,
            action: track.audioAction,
          };
          if (track.speed !== undefined) listed.speed = track.speed;
          if (track.sync !== undefined) listed.sync = track.sync;
          if (track.channels !== undefined) listed.channels = track.channels;
          return listed;
        });
  const streams = op.source.video.probe?.audioStreams;
  for (const kept of op.originalAudio ?? []) {
    tracks.push({ file: '', language: streams?.[kept.index]?.language ?? 'und', offsetMs: 0, isDefault: false, originalIndex: kept.index, action: kept.audioAction });
  }
  return tracks;
}

/** "+500 ms", "−250 ms", "0 ms". */
export function offsetText(offsetMs: number): string {
  if (offsetMs > 0) return `+${offsetMs} ms`;
  if (offsetMs < 0) return `−${-offsetMs} ms`;
  return '0 ms';
}
