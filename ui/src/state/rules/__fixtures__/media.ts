// Small builders for tasks, entries and probes used by the domain tests.
import { fileNameParts } from '../naming/paths';
import type { AudioAsset, AudioProbe, Task, VideoAsset, VideoProbe } from '../types';

export function sequentialIds(prefix = 'id'): () => string {
  let next = 0;
  return () => `${prefix}-${++next}`;
}

export function videoProbe(patch: Partial<VideoProbe> = {}): VideoProbe {
  return {
    durationSec: 95.4,
    videoCodec: 'h264',
    fps: 25,
    width: 1920,
    height: 1080,
    pixelFormat: 'yuv420p',
    hasSubtitles: false,
    hasChapters: false,
    attachedPics: 0,
    hasDataStreams: false,
    nonTimecodeDataStreams: 0,
    attachmentStreams: 0,
    ...patch,
  };
}

export function audioProbe(patch: Partial<AudioProbe> = {}): AudioProbe {
  return { durationSec: 94.2, codec: 'pcm_s24le', sampleRate: 48000, bitDepth: 24, channels: 2, ...patch };
}

let entryCounter = 0;

function entry<P>(path: string, probe: P | undefined, patch: object) {
  return {
    id: `entry-${++entryCounter}`,
    path,
    ...fileNameParts(path),
    status: probe ? ('ok' as const) : ('pending' as const),
    addedAtMs: 1_700_000_000_000,
    enabled: true,
    ...(probe ? { probe } : {}),
    ...patch,
  };
}

/** A video entry, probed unless `probe` is null. */
export function video(path: string, probe: Partial<VideoProbe> | null = {}, patch: Partial<VideoAsset> = {}): VideoAsset {
  return entry(path, probe === null ? undefined : videoProbe(probe), patch);
}

export function audio(path: string, probe: Partial<AudioProbe> | null = {}, patch: Partial<AudioAsset> = {}): AudioAsset {
  return entry(path, probe === null ? undefined : audioProbe(probe), patch);
}

export function task(id: string, index: number, videos: VideoAsset[], audios: AudioAsset[], enabled = true): Task {
  return {
    id,
    index,
    enabled,
    videos,
    audios,
    pairingStrategy: 'invalid',
    expectedOutputCount: 0,
    status: 'empty',
  };
}
