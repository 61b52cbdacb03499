// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { FolderEntry } from './fileDialog';
import {
  clickEntry,
  filterExtensions,
  formatSize,
  keyTarget,
  moveFocus,
  noSelection,
  primaryOutcome,
  visibleEntries,
  type Selection,
} from './fileDialog';

const file = (name: string, size = 1): FolderEntry => ({ name, isFolder: false, size, modified: '2026-01-02T03:04:05Z' });
const folder = (name: string): FolderEntry => ({ name, isFolder: true, size: 0, modified: '2026-01-02T03:04:05Z' });

describe('visibleEntries', () => {
  const listing = [file('b.MOV'), file('notes.txt'), folder('Zeta'), file('.hidden.mp4'), file('a10.mp4'), file('a9.mp4'), folder('alpha'), file('mp4')];

  it('keeps folders first and the files the filter takes, whatever the letter case', () => {
    const extensions = filterExtensions([{ name: 'Video files', extensions: ['mp4', 'MOV'] }]);
    expect(visibleEntries(listing, 'open', extensions).map((entry) => entry.name)).toEqual(['alpha', 'Zeta', 'a9.mp4', 'a10.mp4', 'b.MOV']);
  });

  it('lists every file without a filter, and folders only for a folder choice', () => {
    expect(filterExtensions([{ name: 'All', extensions: ['*'] }])).toBeUndefined();
    expect(visibleEntries(listing, 'save', undefined)).toHaveLength(7);
    expect(visibleEntries(listing, 'folder', ['mp4']).map((entry) => entry.name)).toEqual(['alpha', 'Zeta']);
  });
});

describe('selection', () => {
  it('walks with the keys and spans a Shift range from where it started', () => {
    const count = 6;
    let selection: Selection = noSelection;
    const press = (key: string, modifiers = {}, multiple = true) => {
      selection = moveFocus(selection, keyTarget(key, selection.focus, count)!, modifiers, multiple);
      return selection;
    };
    expect(press('ArrowDown')).toEqual({ focus: 0, anchor: 0, selected: [0] });
    expect(press('ArrowDown').selected).toEqual([1]);
    expect(press('ArrowDown', { shift: true }).selected).toEqual([1, 2]);
    expect(press('End', { shift: true }).selected).toEqual([1, 2, 3, 4, 5]);
    expect(press('ArrowUp', { shift: true }).selected).toEqual([1, 2, 3, 4]);
    expect(press('Home', { shift: true }).selected).toEqual([0, 1]);
    // Ctrl moves only the focus; the selection stays for a Space to extend.
    expect(press('End', { ctrl: true })).toEqual({ focus: 5, anchor: 1, selected: [0, 1] });
    expect(press('ArrowDown').selected).toEqual([5]);
    expect(press('ArrowUp', { shift: true }, false).selected).toEqual([4]);
    expect(keyTarget('ArrowDown', 2, 0)).toBeNull();
  });

  it('toggles with Ctrl, takes ranges with Shift, and keeps a single choice single', () => {
    let selection = clickEntry(noSelection, 1, {}, true);
    selection = clickEntry(selection, 4, { ctrl: true }, true);
    expect(selection.selected).toEqual([1, 4]);
    selection = clickEntry(selection, 1, { ctrl: true }, true);
    expect(selection.selected).toEqual([4]);
    // The last Ctrl-click is where a Shift range starts, even one that unselected.
    selection = clickEntry(selection, 3, { shift: true }, true);
    expect(selection.selected).toEqual([1, 2, 3]);
    expect(clickEntry(selection, 0, { ctrl: true }, false).selected).toEqual([0]);
    expect(clickEntry(selection, 0, { shift: true }, false).selected).toEqual([0]);
  });
});

describe('primaryOutcome', () => {
  const entries = [folder('sub'), file('a.mp4'), file('b.mp4')];
  const picked = (...selected: number[]): Selection => ({ focus: selected[0] ?? -1, anchor: selected[0] ?? -1, selected });

  it.each<[string, Parameters<typeof primaryOutcome>, ReturnType<typeof primaryOutcome>]>([
    ['open: files in list order, folders among them left out', ['open', '/m', entries, picked(2, 0, 1)], { type: 'choose', paths: ['/m/a.mp4', '/m/b.mp4'] }],
    ['open: a lone folder is entered', ['open', '/m', entries, picked(0)], { type: 'enter', folder: '/m/sub' }],
    ['open: nothing selected', ['open', '/m', entries, noSelection], { type: 'none' }],
    ['folder: the selected sub-folder', ['folder', '/m', entries, picked(0)], { type: 'choose', paths: ['/m/sub'] }],
    ['folder: else the folder shown', ['folder', '/', entries, noSelection], { type: 'choose', paths: ['/'] }],
    ['save: the name typed, in the folder shown', ['save', '/m', entries, picked(1), 'new.json'], { type: 'choose', paths: ['/m/new.json'] }],
    ['save: a typed absolute path', ['save', '/m', entries, noSelection, '/tmp/x.json'], { type: 'choose', paths: ['/tmp/x.json'] }],
    ['save: a name of a folder enters it', ['save', '/m', entries, noSelection, 'sub'], { type: 'enter', folder: '/m/sub' }],
    ['save: no name', ['save', '/m', entries, noSelection, '  '], { type: 'none' }],
  ])('%s', (_, args, expected) => {
    expect(primaryOutcome(...args)).toEqual(expected);
  });
});

it.each([
  [0, '0 B'],
  [999, '999 B'],
  [1000, '1.0 KB'],
  [1_450_000, '1.4 MB'],
  [999_999, '1.0 MB'],
  [23_000_000_000, '23 GB'],
])('%d bytes read %s', (bytes, text) => {
  expect(formatSize(bytes)).toBe(text);
});
