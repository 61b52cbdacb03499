import { describe, expect, it } from 'vitest';
import { AUDIO_EXTENSIONS, contentMatchesExtension, VIDEO_EXTENSIONS } from './formats';

describe('formats', () => {
  it('lists the catalogue extensions per zone, in its order', () => {
    expect(VIDEO_EXTENSIONS).toEqual(['mp4', 'm4v', 'mov', 'mkv', 'webm', 'ts', 'm2ts', 'mts']);
    expect(AUDIO_EXTENSIONS).toEqual([
      'wav', 'w64', 'aif', 'aiff', 'aifc', 'm4a', 'mp3', 'flac', 'ogg', 'oga', 'opus', 'aac', 'ac3', 'eac3', 'mka', 'caf', 'wv',
    ]);
  });

  it.each([
    ['mkv', 'matroska,webm', true],
    ['webm', 'matroska,webm', true],
    ['mka', 'matroska,webm', true],
    ['m4v', 'mov,mp4,m4a,3gp,3g2,mj2', true],
    ['m2ts', 'mpegts', true],
    ['aifc', 'aiff', true],
    ['opus', 'ogg', true],
    ['eac3', 'eac3', true],
    ['mkv', 'mov,mp4,m4a,3gp,3g2,mj2', false],
    ['mp4', 'matroska,webm', false],
    ['ts', 'mov,mp4,m4a,3gp,3g2,mj2', false],
    ['wav', 'w64', false],
    ['mp3', 'wav', false],
    ['flac', 'ogg', false],
    // nothing to judge by: an older backend, or an extension without a family
    ['mkv', undefined, true],
    ['mkv', '', true],
    ['xyz', 'mpegts', true],
  ])('contents of a .%s read as "%s" match: %s', (ext, formatName, expected) => {
    expect(contentMatchesExtension(ext, formatName)).toBe(expected);
  });
});
