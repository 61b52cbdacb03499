// The planner's output names: each operation's output path, the table of output paths (a hash table, so that a
// plan of many thousand operations finds its shared paths in linear time), and the errors about outputs that
// share a path, overwrite a source file or wait for probes.

import { folderPrefix } from '../naming/paths';
import { finiteOrZero } from '../records';
import { appendNameParts, counterPositions, fitName, prepareNameRecipe, type NameRecipe } from '../naming/naming';
import { usableTokenSettings } from '../naming/formulaTokens';
import { validationEntry as entry } from './validation';
import type { BatchSettings, ReplacementOperation, ValidationEntry } from '../types';

/** File names by the folder prefix before them (everything up to and including the last slash or backslash). */
export type SourceFiles = Map<string, Set<string>>;

export function addSources(sources: SourceFiles, files: ReadonlyArray<{ path: string }>): void {
  for (const { path } of files) {
    const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1;
    const prefix = path.slice(0, cut);
    let names = sources.get(prefix);
    if (names === undefined) {
      names = new Set();
      sources.set(prefix, names);
    }
    names.add(path.slice(cut));
  }
}

/** One output folder while the plan is named. */
interface OutputFolder {
  /** The folder without trailing separators, followed by its separator: what its file names are appended to. */
  readonly prefix: string;
  /** Where the hash of each of its file names starts: the hash of the prefix. */
  readonly seed: number;
}

/**
 * The output paths named so far, by the index of the first operation writing each: an open-addressing table of
 * operation indexes in typed arrays. A map from path to index would add an entry object (and, in some engines, a
 * collected cell) per operation; these arrays hold plain numbers outside the collected heap and grow by doubling.
 */
interface OutputTable {
  /** Operation index + 1 per slot, 0 for an empty slot. */
  firsts: Int32Array;
  /** The path hash of each filled slot, so that a probe compares paths only when their hashes match. */
  hashes: Int32Array;
  count: number;
}

const FIRST_TABLE_SIZE = 1024;

function emptyOutputTable(): OutputTable {
  return { firsts: new Int32Array(FIRST_TABLE_SIZE), hashes: new Int32Array(FIRST_TABLE_SIZE), count: 0 };
}

/** FNV-1a over `text` from `from` to its end, continuing from `hash`. */
function hashText(hash: number, text: string, from: number): number {
  let h = hash;
  for (let k = from; k < text.length; k += 1) h = Math.imul(h ^ text.charCodeAt(k), 16777619);
  return h;
}

const FNV_OFFSET = 0x811c9dc5 | 0;

/**
 * The index of the first operation whose output is `fullPath`, or -1; the path is then recorded as written by
 * operation `index` (when `index` is not negative). `hash` is the path's hash, `operations` the plan so far.
 */
function firstWriter(table: OutputTable, operations: readonly ReplacementOperation[], fullPath: string, hash: number, index: number): number {
  let { firsts, hashes } = table;
  let mask = firsts.length - 1;
  let slot = hash & mask;
  for (;;) {
    const stored = firsts[slot]!;
    if (stored === 0) break;
    if (hashes[slot] === hash && operations[stored - 1]!.output.fullPath === fullPath) return stored - 1;
    slot = (slot + 1) & mask;
  }
  if (index < 0) return -1;
  if (2 * (table.count + 1) > firsts.length) {
    growOutputTable(table);
    ({ firsts, hashes } = table);
    mask = firsts.length - 1;
    slot = hash & mask;
    while (firsts[slot] !== 0) slot = (slot + 1) & mask;
  }
  firsts[slot] = index + 1;
  hashes[slot] = hash;
  table.count += 1;
  return -1;
}

function growOutputTable(table: OutputTable): void {
  const { firsts, hashes } = table;
  const size = 2 * firsts.length;
  const mask = size - 1;
  const newFirsts = new Int32Array(size);
  const newHashes = new Int32Array(size);
  for (let old = 0; old < firsts.length; old += 1) {
    const stored = firsts[old]!;
    if (stored === 0) continue;
    let slot = hashes[old]! & mask;
    while (newFirsts[slot] !== 0) slot = (slot + 1) & mask;
    newFirsts[slot] = stored;
    newHashes[slot] = hashes[old]!;
  }
  table.firsts = newFirsts;
  table.hashes = newHashes;
}

/**
 * Naming as the operations are planned: each operation is named as it is made, while it is still among the newest
 * objects, rather than in a second pass over a plan that may no longer fit in the processor's caches.
 */
export interface Naming {
  readonly recipe: NameRecipe;
  readonly counterStart: number;
  readonly counterStep: number;
  /** The counter's position for each operation in turn. */
  readonly counterPosition: (op: ReplacementOperation) => number;
  /** By the folder as the operation gives it, and by prefix: "/a" and "/a/" are one folder. */
  readonly byFolder: Map<string, OutputFolder>;
  readonly byPrefix: Map<string, OutputFolder>;
  readonly outputs: OutputTable;
  /** Operations sharing an output path, by the index of the first of them. */
  readonly shared: Map<number, number>;
  /** Operations not named yet (a file of theirs is still being probed). */
  unnamed: number;
  /** Reused for every name: the pieces of the full path. */
  readonly parts: string[];
}

export function startNaming(settings: BatchSettings, now: Date): Naming {
  const counter = usableTokenSettings(settings.tokenSettings).counter;
  return {
    recipe: prepareNameRecipe(settings.formula, settings.tokenSettings, now),
    counterStart: finiteOrZero(counter?.start),
    counterStep: finiteOrZero(counter?.step),
    counterPosition: counterPositions(counter?.scope),
    byFolder: new Map(),
    byPrefix: new Map(),
    outputs: emptyOutputTable(),
    shared: new Map(),
    unnamed: 0,
    parts: [],
  };
}

/**
 * Names an operation whose two sources are probed (counters count all operations, named or not) and notes the
 * output paths it shares. A path's hash continues the hash of its folder prefix over the file name, so each
 * folder's prefix is hashed once, not once per operation.
 */
export function nameOperation(naming: Naming, operations: readonly ReplacementOperation[], op: ReplacementOperation, index: number): void {
  const position = naming.counterPosition(op);
  const videoProbe = op.source.video.probe;
  const audioProbe = op.source.audio.probe;
  if (!videoProbe || !audioProbe || (op.audioTracks !== undefined && op.audioTracks.some((track) => !track.audio.probe))) {
    naming.unnamed += 1;
    return;
  }
  const output = op.output;
  let folder = naming.byFolder.get(output.folder);
  if (folder === undefined) {
    const prefix = folderPrefix(output.folder);
    folder = naming.byPrefix.get(prefix);
    if (folder === undefined) {
      folder = { prefix, seed: hashText(FNV_OFFSET, prefix, 0) };
      naming.byPrefix.set(prefix, folder);
    }
    naming.byFolder.set(output.folder, folder);
  }
  // The full path is built in one go from the folder, the name's pieces and the container, and the file name is
  // its tail: pieces added one by one would leave a chain of partial strings behind every name.
  const parts = naming.parts;
  parts.length = 0;
  parts.push(folder.prefix);
  const counterValue = naming.counterStart + naming.counterStep * position;
  const nameBytes = appendNameParts(parts, naming.recipe, op, videoProbe, audioProbe, counterValue);
  // Cut in bytes before the container, so two names cut to one are a conflict found below like any other.
  fitName(parts, 1, nameBytes, output.container);
  parts.push('.', output.container);
  const fullPath = parts.join('');
  const filename = fullPath.slice(folder.prefix.length);
  output.fullPath = fullPath;
  output.filename = filename;

  const first = firstWriter(naming.outputs, operations, fullPath, hashText(folder.seed, fullPath, folder.prefix.length), index);
  if (first >= 0) naming.shared.set(first, (naming.shared.get(first) ?? 1) + 1);
}

/**
 * The errors about the outputs, once every operation is named and every source file known, in this order:
 * - "CONFLICT_NAMES": one per output path shared by two or more named operations, in order of first use;
 * - "OUTPUT_OVERWRITES_SOURCE": one per output path that is also a file on the board, in order of first use.
 *   ffmpeg overwrites outputs without asking and a cancelled operation deletes its output, so such a run would
 *   destroy a file the user brought;
 * - "OUTPUTS_AWAIT_PROBES": once, with the number of operations not named yet because a file of theirs is still
 *   being probed. Such an operation has no output path to write to, so the plan cannot run; and names not known
 *   yet are no conflict: they wait for the probes.
 */
export function outputErrors(naming: Naming, operations: readonly ReplacementOperation[], sources: SourceFiles): ValidationEntry[] {
  const { shared } = naming;
  const conflicts = [...shared.keys()]
    .sort((x, y) => x - y)
    .map((first) => entry('CONFLICT_NAMES', { count: shared.get(first)!, path: operations[first]!.output.fullPath }));
  // A source file is looked up among the outputs of its folder: the plan's files are far fewer than its outputs.
  const overwritten: number[] = [];
  for (const folder of naming.byPrefix.values()) {
    const names = sources.get(folder.prefix);
    if (names === undefined) continue;
    for (const name of names) {
      const first = firstWriter(naming.outputs, operations, folder.prefix + name, hashText(folder.seed, name, 0), -1);
      if (first >= 0) overwritten.push(first);
    }
  }
  overwritten.sort((x, y) => x - y);
  const overwrites = overwritten.map((first) => entry('OUTPUT_OVERWRITES_SOURCE', { path: operations[first]!.output.fullPath }));
  const unnamed = naming.unnamed > 0 ? [entry('OUTPUTS_AWAIT_PROBES', { count: naming.unnamed })] : [];
  return [...conflicts, ...overwrites, ...unnamed];
}

