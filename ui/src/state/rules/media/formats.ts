// The files TrackWeld takes: the extensions of each zone, what the page's file picker accepts, and the demuxer
// family a file of each extension should be read as.

import { containerOfExtension, extensionsOf } from './catalogue';
import type { MediaKind } from '../types';

/** The extensions of each zone, as the container catalogue lists them (the backend's file dialogs read it too). */
export const VIDEO_EXTENSIONS: readonly string[] = extensionsOf('video');
/** Audio by extension: .mka, .m4a and .ogg are containers too, but they hold audio and go to the audio zone. */
export const AUDIO_EXTENSIONS: readonly string[] = extensionsOf('audio');

/** What the web view's own file picker accepts for each zone. */
export const PICKER_ACCEPT: Record<MediaKind, string> = {
  video: VIDEO_EXTENSIONS.map((ext) => `.${ext}`).join(','),
  audio: AUDIO_EXTENSIONS.map((ext) => `.${ext}`).join(','),
};

/**
 * Whether the probed contents belong to the extension's family: the demuxer names (ffprobe's `format_name`, a
 * comma-separated list) the catalogue reads its container with. A file whose probe names none of them is not what
 * its name says (a .mkv holding MP4, say). A probe without `formatName` (an older backend) and an extension
 * without a family pass: only a definite mismatch flags the file.
 */
export function contentMatchesExtension(ext: string, formatName: string | undefined): boolean {
  const family = containerOfExtension(ext)?.demuxers;
  if (family === undefined || typeof formatName !== 'string' || formatName === '') return true;
  return formatName.split(',').some((name) => family.includes(name.trim()));
}
