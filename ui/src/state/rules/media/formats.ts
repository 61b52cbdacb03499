// The files TrackWeld takes: the extensions of each zone, what the page's file picker accepts, and the demuxer
// family a file of each extension should be read as.

import type { MediaKind } from '../types';

export const VIDEO_EXTENSIONS: readonly string[] = ['mp4', 'm4v', 'mov', 'mkv', 'webm', 'ts', 'm2ts', 'mts'];
/** Audio by extension: .mka, .m4a and .ogg are containers too, but they hold audio and go to the audio zone. */
export const AUDIO_EXTENSIONS: readonly string[] = [
  'wav', 'w64', 'aif', 'aiff', 'aifc', 'm4a', 'mp3', 'flac', 'ogg', 'oga', 'opus', 'aac', 'ac3', 'eac3', 'mka', 'caf', 'wv',
];

/** What the web view's own file picker accepts for each zone. */
export const PICKER_ACCEPT: Record<MediaKind, string> = {
  video: VIDEO_EXTENSIONS.map((ext) => `.${ext}`).join(','),
  audio: AUDIO_EXTENSIONS.map((ext) => `.${ext}`).join(','),
};

/**
 * The demuxer names (ffprobe's `format_name`, a comma-separated list) a file of each extension may be read with.
 * A file whose probe names none of its extension's is not what its name says (a .mkv holding MP4, say).
 */
const FORMAT_FAMILIES: Record<string, readonly string[]> = {
  mp4: ['mov', 'mp4'],
  m4v: ['mov', 'mp4'],
  mov: ['mov', 'mp4'],
  m4a: ['mov', 'mp4'],
  mkv: ['matroska', 'webm'],
  webm: ['matroska', 'webm'],
  mka: ['matroska', 'webm'],
  ts: ['mpegts'],
  m2ts: ['mpegts'],
  mts: ['mpegts'],
  wav: ['wav'],
  w64: ['w64'],
  aif: ['aiff'],
  aiff: ['aiff'],
  aifc: ['aiff'],
  mp3: ['mp3'],
  flac: ['flac'],
  ogg: ['ogg'],
  oga: ['ogg'],
  opus: ['ogg'],
  aac: ['aac'],
  ac3: ['ac3'],
  eac3: ['eac3'],
  caf: ['caf'],
  wv: ['wv'],
};

/**
 * Whether the probed contents belong to the extension's family. A probe without `formatName` (an older backend)
 * and an extension without a family pass: only a definite mismatch flags the file.
 */
export function contentMatchesExtension(ext: string, formatName: string | undefined): boolean {
  const family = Object.hasOwn(FORMAT_FAMILIES, ext) ? FORMAT_FAMILIES[ext]! : undefined;
  if (family === undefined || typeof formatName !== 'string' || formatName === '') return true;
  return formatName.split(',').some((name) => family.includes(name.trim()));
}
