import { describe, expect, it } from 'vitest';
import { fileNameOf, fileNameParts, folderOf, joinPath, resolveTyped } from './paths';

describe('paths', () => {
  // One row per path, one column per rule: where the rules part is the point of keeping three.
  it.each([
    ['/a/b/c.mov', '/a/b', '/a/b', '/a/b'],
    ['/c.mov', '', '/', '/'],
    ['/', '', '/', '/'],
    ['C:\\in\\a.wav', 'C:\\in', 'C:\\in', '/'],
    ['C:\\c.mov', 'C:', 'C:\\', '/'],
    ['c.mov', 'c.mov', null, '/'],
    ['/x/a\\b.mov', '/x', '/x/a', '/x'],
  ])('the folder of %j: plan %j, shell %j, posix %j', (path, plan, shell, posix) => {
    expect([folderOf(path, 'plan'), folderOf(path, 'shell'), folderOf(path, 'posix')]).toEqual([plan, shell, posix]);
  });

  it.each([
    ['D:\\Out\\\\', 'x.mov', 'D:\\Out\\x.mov'],
    ['/Volumes/Out/', 'x.mov', '/Volumes/Out/x.mov'],
    ['/', 'x.mov', '/x.mov'],
    ['', 'x.mov', '/x.mov'],
    ['/a/b', 'x.mov', '/a/b/x.mov'],
  ])('joins %j and %j into %j', (folder, name, path) => {
    expect(joinPath(folder, name)).toBe(path);
  });

  it.each([
    ['/home/ann', '/media/clips', '/media/clips'],
    ['/home/ann', 'clips/', '/home/ann/clips'],
    ['/home/ann', '../bob//x.mov', '/home/bob/x.mov'],
    ['/', '../../..', '/'],
    ['/home/ann', '  /tmp/./a b.wav ', '/tmp/a b.wav'],
    ['/home/ann', '   ', null],
  ])('typed in %s: %j → %j', (current, typed, expected) => {
    expect(resolveTyped(current, typed)).toBe(expected);
  });

  it('names a file by either separator, or by the slash alone in the file dialog', () => {
    expect(fileNameParts('C:\\clips\\Promo.Final.MOV')).toEqual({ filename: 'Promo.Final.MOV', stem: 'Promo.Final', ext: 'mov' });
    expect(fileNameParts('/m/README')).toEqual({ filename: 'README', stem: 'README', ext: '' });
    expect(fileNameOf('/x/a\\b.mov', 'posix')).toBe('a\\b.mov');
    expect(fileNameOf('/x/a\\b.mov', 'plan')).toBe('b.mov');
  });
});
