// Pairing by name: which video of a task each audio belongs to. An audio goes to the video whose stem is the
// longest prefix of its own stem that ends at the stem's end or at a separator ("ep01" takes "ep01_ru" and
// "ep01 - en" but not "ep010_ru"), compared without letter case; when no stem is such a prefix, a shared episode
// code ("S01E02", "1x02") decides. Two videos that fit equally well are a tie: flagged, never guessed. The user's
// own choice of video wins over both.

import type { AudioAsset, VideoAsset } from '../types';

export type MatchReason = 'manual' | 'prefix' | 'episode' | 'tie' | 'none';

export interface AudioMatch {
  /** The video's entry id; null for a tie and for no match. */
  videoId: string | null;
  reason: MatchReason;
  /** For a tie: the ids of the videos that fit equally well. */
  tiedWith?: string[];
}

const SEPARATORS = new Set(['_', '-', '.', ' ']);

/** A stem as it is compared: composed (NFC) and in lower case, so "Épisode" typed either way is one name. */
export function comparableStem(stem: string): string {
  return stem.normalize('NFC').toLocaleLowerCase('en');
}

function isBoundary(text: string, at: number): boolean {
  if (at === text.length) return true;
  const next = text[at]!;
  return SEPARATORS.has(next) || /\s/u.test(next);
}

/** Whether `videoStem` is a prefix of `audioStem` ending at its end or at a separator (both comparable). */
export function isStemPrefix(videoStem: string, audioStem: string): boolean {
  return videoStem !== '' && audioStem.startsWith(videoStem) && isBoundary(audioStem, videoStem.length);
}

/** The episode code of a stem as "season:episode" ("S01E02", "s1e2", "1x02" give "1:2"), or null. */
export function episodeCode(stem: string): string | null {
  const text = comparableStem(stem);
  const long = /(?:^|[^\p{L}\p{N}])s(\d{1,3})[ ._-]?e(\d{1,4})(?![\p{N}])/u.exec(text);
  if (long) return `${Number(long[1])}:${Number(long[2])}`;
  const short = /(?:^|[^\p{L}\p{N}])(\d{1,2})x(\d{1,4})(?![\p{N}])/u.exec(text);
  if (short) return `${Number(short[1])}:${Number(short[2])}`;
  return null;
}

interface ComparedVideo {
  id: string;
  stem: string;
  episode: string | null;
}

/** The automatic match of one audio among the videos (manual choices aside). */
function matchOne(videos: readonly ComparedVideo[], audioStem: string): AudioMatch {
  const stem = comparableStem(audioStem);
  let best = -1;
  let ids: string[] = [];
  for (const video of videos) {
    if (!isStemPrefix(video.stem, stem)) continue;
    if (video.stem.length > best) {
      best = video.stem.length;
      ids = [video.id];
    } else if (video.stem.length === best) {
      ids.push(video.id);
    }
  }
  if (ids.length === 0) {
    const episode = episodeCode(audioStem);
    if (episode !== null) ids = videos.filter((video) => video.episode === episode).map((video) => video.id);
    if (ids.length === 1) return { videoId: ids[0]!, reason: 'episode' };
  } else if (ids.length === 1) {
    return { videoId: ids[0]!, reason: 'prefix' };
  }
  return ids.length > 1 ? { videoId: null, reason: 'tie', tiedWith: ids } : { videoId: null, reason: 'none' };
}

/**
 * The video of every audio, by the audio's entry id. `videos` are the task's usable videos; an audio's manual
 * choice (`videoId`) counts while that video is among them, otherwise the audio is matched by name.
 */
export function matchAudiosToVideos(
  videos: readonly Pick<VideoAsset, 'id' | 'stem'>[],
  audios: readonly Pick<AudioAsset, 'id' | 'stem' | 'videoId'>[],
): Map<string, AudioMatch> {
  const compared = videos.map((video) => ({ id: video.id, stem: comparableStem(video.stem), episode: episodeCode(video.stem) }));
  const ids = new Set(videos.map((video) => video.id));
  const result = new Map<string, AudioMatch>();
  for (const audio of audios) {
    if (audio.videoId !== undefined && ids.has(audio.videoId)) result.set(audio.id, { videoId: audio.videoId, reason: 'manual' });
    else result.set(audio.id, matchOne(compared, audio.stem));
  }
  return result;
}
