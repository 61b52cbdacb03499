import { describe, expect, it } from 'vitest';
import { AUDIO_EXTENSIONS, contentMatchesExtension, VIDEO_EXTENSIONS } from './formats';

describe('formats', () => {
  it('lists the same extensions as the backend gives the dialogs of both engines', () => {
    const node = (globalThis as unknown as { process: { getBuiltinModule(name: string): unknown; cwd(): string } }).process;
    const fs = node.getBuiltinModule('node:fs') as { readFileSync(path: string, encoding: 'utf8'): string };
    const source = fs.readFileSync(`${node.cwd()}/../backend/host/pickers.cpp`, 'utf8');
    const listed = (name: string) => {
      const match = new RegExp(`"${name}",\\s*\\{([^}]*)\\}`).exec(source);
      return [...(match?.[1] ?? '').matchAll(/"([^"]+)"/g)].map((m) => m[1]);
    };
    expect(listed('Video files')).toEqual(VIDEO_EXTENSIONS);
    expect(listed('Audio files')).toEqual(AUDIO_EXTENSIONS);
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
