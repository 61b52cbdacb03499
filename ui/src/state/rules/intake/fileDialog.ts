// The page's file dialog, without the page: paths, which entries show, the selection and what a choice means.
// Paths are the backend machine's POSIX paths; the page never touches the file system itself.
import { joinPath, resolveTyped } from '../naming/paths';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

/** What `trackweld serve` asks the page for when a command needs a file dialog. */
export interface DialogRequestPayload {
  id: string;
  kind: 'open' | 'save' | 'folder';
  title: string;
  filters: DialogFilter[];
  startFolder?: string;
  multiple: boolean;
  defaultName?: string;
}

/** One entry of `listFolder`; `modified` is ISO-8601 UTC. */
export interface FolderEntry {
  name: string;
  isFolder: boolean;
  size: number;
  modified: string;
}

export type DialogKind = DialogRequestPayload['kind'];

/** The request's extensions, lower-cased without dots; undefined when any file goes ("*" or no filter). */
export function filterExtensions(filters: DialogFilter[]): string[] | undefined {
  const all = new Set<string>();
  for (const filter of filters) {
    for (const raw of filter.extensions) {
      const extension = raw.replace(/^\*?\./, '').toLowerCase();
      if (extension === '*' || extension === '') return undefined;
      all.add(extension);
    }
  }
  return all.size ? [...all] : undefined;
}

const nameOrder = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/**
 * The entries a dialog of this kind lists, folders first, then by name: a folder choice lists folders only,
 * the others the files whose extension the filter takes (letter case aside).
 */
export function visibleEntries(entries: FolderEntry[], kind: DialogKind, extensions?: string[]): FolderEntry[] {
  const wanted = extensions ? new Set(extensions) : null;
  const shown = entries.filter((entry) => {
    if (entry.name.startsWith('.')) return false;
    if (entry.isFolder) return true;
    if (kind === 'folder') return false;
    if (!wanted) return true;
    const dot = entry.name.lastIndexOf('.');
    return dot > 0 && wanted.has(entry.name.slice(dot + 1).toLowerCase());
  });
  return shown.sort((a, b) => (a.isFolder === b.isFolder ? nameOrder.compare(a.name, b.name) : a.isFolder ? -1 : 1));
}

// ---- selection ----

/** Which entries are selected, which one has the keyboard focus, and where a Shift range starts. */
export interface Selection {
  focus: number;
  anchor: number;
  selected: readonly number[];
}

export const noSelection: Selection = { focus: -1, anchor: -1, selected: [] };

export interface Modifiers {
  shift?: boolean;
  ctrl?: boolean;
}

function range(from: number, to: number): number[] {
  const low = Math.min(from, to);
  const high = Math.max(from, to);
  return Array.from({ length: high - low + 1 }, (_, i) => low + i);
}

function single(index: number): Selection {
  return { focus: index, anchor: index, selected: [index] };
}

/** The index a navigation key moves the focus to, or null for any other key. */
export function keyTarget(key: string, focus: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowDown':
      return focus < 0 ? 0 : Math.min(count - 1, focus + 1);
    case 'ArrowUp':
      return focus < 0 ? 0 : Math.max(0, focus - 1);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    case 'PageDown':
      return focus < 0 ? 0 : Math.min(count - 1, focus + 10);
    case 'PageUp':
      return Math.max(0, focus - 10);
    default:
      return null;
  }
}

/**
 * Moves the focus by keyboard: alone it selects the entry; with Shift the selection spans from the anchor;
 * with Ctrl only the focus moves (Space then toggles). A single-choice dialog always selects one.
 */
export function moveFocus(selection: Selection, target: number, modifiers: Modifiers, multiple: boolean): Selection {
  if (multiple && modifiers.shift) {
    const anchor = selection.anchor < 0 ? target : selection.anchor;
    return { focus: target, anchor, selected: range(anchor, target) };
  }
  if (multiple && modifiers.ctrl) return { ...selection, focus: target };
  return single(target);
}

/** A click (or Space on the focused entry): Ctrl toggles one entry, Shift takes the range from the anchor. */
export function clickEntry(selection: Selection, index: number, modifiers: Modifiers, multiple: boolean): Selection {
  if (multiple && modifiers.shift && selection.anchor >= 0) {
    return { focus: index, anchor: selection.anchor, selected: range(selection.anchor, index) };
  }
  if (multiple && modifiers.ctrl) {
    const has = selection.selected.includes(index);
    const selected = has ? selection.selected.filter((i) => i !== index) : [...selection.selected, index].sort((a, b) => a - b);
    return { focus: index, anchor: index, selected };
  }
  return single(index);
}

// ---- what the primary action does ----

export type Outcome =
  | { type: 'choose'; paths: string[] }
  | { type: 'enter'; folder: string }
  | { type: 'none' };

/**
 * The primary button (and Enter in the list): a selected folder is entered, except in a folder choice where
 * it is the choice; selected files are chosen in list order; a save takes the file-name field.
 */
export function primaryOutcome(
  kind: DialogKind,
  folder: string,
  entries: FolderEntry[],
  selection: Selection,
  fileName = '',
): Outcome {
  const picked = [...selection.selected].sort((a, b) => a - b).map((index) => entries[index]).filter((entry) => entry !== undefined);
  const pickedFolders = picked.filter((entry) => entry.isFolder);
  const pickedFiles = picked.filter((entry) => !entry.isFolder);

  if (kind === 'folder') {
    return { type: 'choose', paths: [pickedFolders.length === 1 ? joinPath(folder, pickedFolders[0].name) : folder] };
  }
  if (kind === 'save') {
    const typed = fileName.trim();
    if (typed === '') {
      return pickedFolders.length === 1 ? { type: 'enter', folder: joinPath(folder, pickedFolders[0].name) } : { type: 'none' };
    }
    const target = resolveTyped(folder, typed)!;
    const existingFolder = entries.some((entry) => entry.isFolder && joinPath(folder, entry.name) === target);
    if (existingFolder || typed.endsWith('/')) return { type: 'enter', folder: target };
    return { type: 'choose', paths: [target] };
  }
  if (pickedFiles.length > 0) return { type: 'choose', paths: pickedFiles.map((entry) => joinPath(folder, entry.name)) };
  if (pickedFolders.length === 1) return { type: 'enter', folder: joinPath(folder, pickedFolders[0].name) };
  return { type: 'none' };
}

// ---- columns ----

const sizeUnits = ['KB', 'MB', 'GB', 'TB'];

/** Bytes as a short size: "812 B", "1.4 MB", "23 GB". */
export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return '';
  if (bytes < 1000) return `${bytes} B`;
  let value = bytes;
  let unit = -1;
  while (value >= 999.5 && unit < sizeUnits.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${sizeUnits[unit]}`;
}

const two = (n: number) => String(n).padStart(2, '0');

/** An ISO time as local "YYYY-MM-DD HH:MM"; nothing for a time that does not read. */
export function formatModified(iso: string): string {
  const time = new Date(iso);
  if (Number.isNaN(time.getTime())) return '';
  return `${time.getFullYear()}-${two(time.getMonth() + 1)}-${two(time.getDate())} ${two(time.getHours())}:${two(time.getMinutes())}`;
}
