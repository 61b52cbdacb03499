// The planner: turns the task list and the batch settings into an execution plan (pairs, names, output folders,
// durations, stream actions, errors and warnings), plus the helpers the plan preview shows from it.
// `buildPlan` reads only its arguments; ids and the time are handed in so a plan can be reproduced exactly.
// It is linear in the number of operations: counters by source file use maps, shared output paths a hash table.

import { decideCutAt, decidePad } from './ffmpegDecisions';
import { newUuid } from './ids';
import { appendNameParts, capNameLength, formulaItems, MAX_NAME_LENGTH, prepareNameRecipe, usableTokenSettings } from './naming';
import type { NameRecipe } from './naming';
import { isUsable } from './tasks';
import type {
  AudioAction,
  AudioAsset,
  BatchSettings,
  ExecutionPlan,
  FormulaItem,
  IdGenerator,
  ReplacementOperation,
  Task,
  TokenSettings,
  ValidationClass,
  ValidationCode,
  ValidationContext,
  ValidationEntry,
  ValidationLevel,
  VideoAction,
  VideoAsset,
} from './types';

// ---------------------------------------------------------------------------------------------------------------
// Validation codes

interface CodeInfo {
  level: ValidationLevel;
  i18nKey: string;
  /** How the views group the entry. */
  displayClass: ValidationClass;
  /** Help section the entry's "Why?" link opens. */
  helpSection: string;
}

export const VALIDATION_CODES: Record<ValidationCode, CodeInfo> = {
  EMPTY_FORMULA: { level: 'error', i18nKey: 'validation.emptyFormula', displayClass: 'error', helpSection: 'faq' },
  CONFLICT_NAMES: { level: 'error', i18nKey: 'validation.conflictNames', displayClass: 'error', helpSection: 'faq' },
  OUTPUT_OVERWRITES_SOURCE: {
    level: 'error',
    i18nKey: 'validation.outputOverwritesSource',
    displayClass: 'error',
    helpSection: 'conflicts',
  },
  OUTPUTS_AWAIT_PROBES: {
    level: 'error',
    i18nKey: 'validation.outputsAwaitProbes',
    displayClass: 'pending',
    helpSection: 'faq',
  },
  PARTIAL_TASK: { level: 'warning', i18nKey: 'validation.partialTask', displayClass: 'warning', helpSection: 'task' },
  AUDIO_LONGER_VIDEO_REENCODE: {
    level: 'warning',
    i18nKey: 'validation.audioLongerVideoReencode',
    displayClass: 'warning',
    helpSection: 'duration',
  },
  AUDIO_LONGER_VIDEO_LONGEST_NATURAL: {
    level: 'warning',
    i18nKey: 'validation.audioLongerVideoLongestNatural',
    displayClass: 'note',
    helpSection: 'duration',
  },
  INCOMPATIBLE_AUDIO_TRANSCODE: {
    level: 'warning',
    i18nKey: 'validation.incompatibleAudioTranscode',
    displayClass: 'note',
    helpSection: 'compatibility',
  },
  AUDIO_SHORTER_VIDEO_LONGEST: {
    level: 'info',
    i18nKey: 'validation.audioShorterVideoLongest',
    displayClass: 'note',
    helpSection: 'duration',
  },
  EMPTY_TASK: { level: 'info', i18nKey: 'validation.emptyTask', displayClass: 'note', helpSection: 'task' },
  LARGE_PLAN: { level: 'info', i18nKey: 'validation.largePlan', displayClass: 'note', helpSection: 'faq' },
};

/** The group an entry is shown in; codes this version does not know are shown as warnings. */
export function validationClass(code: string): ValidationClass {
  return VALIDATION_CODES[code as ValidationCode]?.displayClass ?? 'warning';
}

export function validationHelpSection(code: string): string | undefined {
  return VALIDATION_CODES[code as ValidationCode]?.helpSection;
}

/** The entry's text in the current language. */
export function validationText(entry: ValidationEntry, t: (key: string, params?: Record<string, unknown>) => string): string {
  return t(entry.i18nKey, entry.context);
}

function entry(code: ValidationCode, context?: ValidationContext, taskId?: string): ValidationEntry {
  const { level, i18nKey } = VALIDATION_CODES[code];
  // Each shape is written out whole: fields added after the object is made would cost a large plan one more
  // allocation per entry.
  if (context === undefined) return taskId === undefined ? { level, code, i18nKey } : { level, code, i18nKey, taskId };
  return taskId === undefined ? { level, code, i18nKey, context } : { level, code, i18nKey, context, taskId };
}

/** More operations than this make the plan carry a note that the run will take time. */
export const LARGE_PLAN_THRESHOLD = 100;

// ---------------------------------------------------------------------------------------------------------------
// Audio and duration decisions

/** Audio codecs each container takes as they are. */
export const AUDIO_COMPATIBILITY: Record<string, ReadonlySet<string>> = {
  mov: new Set([
    'aac', 'mp3', 'alac', 'ac3', 'eac3', 'flac',
    'pcm_s16le', 'pcm_s16be', 'pcm_s24le', 'pcm_s24be', 'pcm_s32le', 'pcm_s32be', 'pcm_f32le', 'pcm_f32be', 'pcm_f64le',
  ]),
  mp4: new Set(['aac', 'mp3', 'alac', 'ac3', 'eac3', 'flac']),
};

export const TRANSCODE_CODEC = 'aac';
export const DEFAULT_TRANSCODE_BITRATE_KBPS = 256;

export function decideAudioAction(container: string, codec: string, bitrateKbps = DEFAULT_TRANSCODE_BITRATE_KBPS): AudioAction {
  if (Object.hasOwn(AUDIO_COMPATIBILITY, container) && AUDIO_COMPATIBILITY[container]!.has(codec)) return AUDIO_COPY;
  return { type: 'transcode', codec: TRANSCODE_CODEC, bitrateKbps };
}

// Actions are never changed once planned, so one object of each kind serves every operation of a plan; this
// keeps a plan of many thousand operations from allocating (and collecting) one per operation.
const AUDIO_COPY: AudioAction = Object.freeze({ type: 'copy' }) as AudioAction;

/** `decideAudioAction` remembered per container and codec for one plan, with the warning a transcode gives. */
interface PlannedAudio extends SharedDecision {
  readonly action: AudioAction;
}

/** Keyed by container, then codec. */
type AudioDecisions = Map<string, Map<string, PlannedAudio>>;

function decidedAudioAction(decided: AudioDecisions, container: string, codec: string, bitrateKbps: number): PlannedAudio {
  let byCodec = decided.get(container);
  if (byCodec === undefined) {
    byCodec = new Map();
    decided.set(container, byCodec);
  }
  let planned = byCodec.get(codec);
  if (planned === undefined) {
    planned = { action: decideAudioAction(container, codec, bitrateKbps), entry: undefined, entryTask: undefined };
    byCodec.set(codec, planned);
  }
  return planned;
}

export interface DurationDecision {
  effectiveDurationSec: number;
  videoAction: VideoAction;
  warning?: { code: ValidationCode; context: ValidationContext };
}

const roundDelta = (seconds: number) => Math.round(seconds * 1000) / 1000;

const COPY: VideoAction = Object.freeze({ type: 'copy' }) as VideoAction;

export function decideDuration(videoSec: number, audioSec: number, durationMode: string, extension: string): DurationDecision {
  const v = videoSec;
  const a = audioSec;
  if (durationMode === 'shortest') return { effectiveDurationSec: Math.min(v, a), videoAction: COPY };
  if (a > v) {
    const delta = roundDelta(a - v);
    if (extension === 'natural') {
      return { effectiveDurationSec: a, videoAction: COPY, warning: { code: 'AUDIO_LONGER_VIDEO_LONGEST_NATURAL', context: { delta } } };
    }
    const reason = extension === 'freeze_frame' ? 'freeze_frame' : 'black_frame';
    return {
      effectiveDurationSec: a,
      videoAction: { type: 're_encode', codec: 'libx264', preset: 'ultrafast', crf: 18, reason, ...decidePad(reason, a, v) },
      warning: { code: 'AUDIO_LONGER_VIDEO_REENCODE', context: { delta, mode: extension } },
    };
  }
  if (a < v) {
    return { effectiveDurationSec: v, videoAction: COPY, warning: { code: 'AUDIO_SHORTER_VIDEO_LONGEST', context: { delta: roundDelta(v - a) } } };
  }
  return { effectiveDurationSec: v, videoAction: COPY };
}

// ---------------------------------------------------------------------------------------------------------------
// Paths

/** The backslash for paths written with backslashes only, the slash otherwise. */
export function pathSeparator(path: string): '/' | '\\' {
  return path.includes('\\') && !path.includes('/') ? '\\' : '/';
}

export function parentFolder(path: string): string {
  const cut = path.lastIndexOf(pathSeparator(path));
  return cut < 0 ? path : path.slice(0, cut);
}

/** Joins without doubling the separator; an empty folder gives a path at the root. */
export function joinPath(folder: string, name: string): string {
  return folderPrefix(folder) + name;
}

/** The folder without trailing separators, followed by its separator: what a name is appended to. */
function folderPrefix(folder: string): string {
  return folder.replace(/[/\\]+$/, '') + pathSeparator(folder);
}

export function outputFolderFor(settings: Pick<BatchSettings, 'outputMode' | 'customOutputPath'>, videoPath: string, audioPath: string): string {
  switch (settings.outputMode) {
    case 'near_video':
      return parentFolder(videoPath);
    case 'custom':
      return String(settings.customOutputPath ?? '');
    default:
      // "near_audio", and any mode this version does not know.
      return parentFolder(audioPath);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The plan

const finiteOrZero = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

function positiveBitrate(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback;
}

/**
 * The transcode bit rate sent to the backend, which reads it as an unsigned integer and refuses the whole plan
 * otherwise: a fraction is rounded, and a value that is not a positive number gives the default.
 */
function transcodeBitrateKbps(value: unknown): number {
  const rounded = Math.round(positiveBitrate(value, DEFAULT_TRANSCODE_BITRATE_KBPS));
  return rounded > 0 ? rounded : DEFAULT_TRANSCODE_BITRATE_KBPS;
}

/**
 * What one plan works out once and looks up per operation. The per-operation work below is plain module code
 * taking this record, never closures made afresh per plan: the JavaScript engine would optimise those afresh for
 * every plan, which costs more than the work itself on a plan of ten thousand operations.
 */
interface PlanScratch {
  readonly settings: BatchSettings;
  readonly bitrateKbps: number;
  readonly audioDecisions: AudioDecisions;
  readonly durationDecisions: DurationDecisions;
  /** Output folder by the source path it depends on (or "" for a custom folder). */
  readonly folders: Map<string, string>;
  readonly operations: ReplacementOperation[];
  readonly warnings: ValidationEntry[];
  /** Every file on the board, by folder prefix: what an output must not be. */
  readonly sources: SourceFiles;
  readonly now: Date;
  /** Made with the first operation: a plan without operations names nothing. */
  naming: Naming | null;
}

export function buildPlan(
  tasks: readonly Task[],
  settings: BatchSettings,
  now: Date = new Date(),
  idGenerator: IdGenerator = newUuid,
): ExecutionPlan {
  const scratch: PlanScratch = {
    settings,
    bitrateKbps: transcodeBitrateKbps(settings.forcedTranscodeBitrateKbps),
    audioDecisions: new Map(),
    durationDecisions: new Map(),
    folders: new Map(),
    operations: [],
    warnings: [],
    sources: new Map(),
    now,
    naming: null,
  };
  const { operations, warnings } = scratch;
  const errors: ValidationEntry[] = [];

  if (formulaItems(settings.formula).length === 0) errors.push(entry('EMPTY_FORMULA'));

  // ffmpeg writes over an existing output without asking, so an output must not take the place of any file the
  // user has put on the board: one of a disabled task, an unticked one or one that failed its probe included.
  for (const task of tasks) {
    addSources(scratch.sources, task.videos);
    addSources(scratch.sources, task.audios);
  }

  for (const task of tasks) {
    if (!task.enabled) continue;
    if (task.videos.length === 0 && task.audios.length === 0) {
      warnings.push(entry('EMPTY_TASK', undefined, task.id));
      continue;
    }
    // The pairs of `pairAssets`, in its order (videos outer, audios inner), without building the list of pairs.
    const videos = task.videos.filter(isUsable);
    const audios = task.audios.filter(isUsable);
    if (videos.length === 0 || audios.length === 0) {
      warnings.push(entry('PARTIAL_TASK', undefined, task.id));
      continue;
    }
    let indexInTask = 0;
    for (const video of videos) {
      for (const audio of audios) {
        planOperation(scratch, task, video, audio, indexInTask, idGenerator());
        indexInTask += 1;
      }
    }
  }

  if (scratch.naming !== null) errors.push(...outputErrors(scratch.naming, operations, scratch.sources));
  if (operations.length > LARGE_PLAN_THRESHOLD) warnings.push(entry('LARGE_PLAN', { count: operations.length }));

  let estTotalDurationSec = 0;
  for (const op of operations) estTotalDurationSec += op.effectiveDurationSec;

  return {
    id: idGenerator(),
    schemaVersion: '1.0',
    createdAt: now.toISOString(),
    settingsSnapshot: settings,
    tasksSnapshot: tasks as Task[],
    operations,
    totals: {
      tasks: tasks.length,
      enabledTasks: tasks.filter((task) => task.enabled).length,
      operations: operations.length,
      estTotalDurationSec,
    },
    warnings,
    errors,
    status: 'idle',
  };
}

/**
 * A decision shared by the operations it applies to, with the warning it gives. A plan's files are few next to its
 * operations (every video of a task meets every audio), so one decision serves many operations and one warning
 * entry serves all of a task's operations that give it: a plan of many thousand operations then allocates (and
 * collects) only its operations, not a copy of the same decision and warning for each.
 */
interface SharedDecision {
  /** The warning's entry for `entryTask`, made when the first of its operations is planned. */
  entry: ValidationEntry | undefined;
  entryTask: string | undefined;
}

interface PlannedDuration extends SharedDecision {
  readonly decision: DurationDecision;
}

/** `decideDuration` remembered for one plan, by video duration, then audio duration. */
type DurationDecisions = Map<number, Map<number, PlannedDuration>>;

function plannedDuration(scratch: PlanScratch, videoSec: number, audioSec: number): PlannedDuration {
  let byAudio = scratch.durationDecisions.get(videoSec);
  if (byAudio === undefined) {
    byAudio = new Map();
    scratch.durationDecisions.set(videoSec, byAudio);
  }
  let planned = byAudio.get(audioSec);
  if (planned === undefined) {
    const { durationMode, longestExtensionMode } = scratch.settings;
    planned = { decision: decideDuration(videoSec, audioSec, durationMode, longestExtensionMode), entry: undefined, entryTask: undefined };
    byAudio.set(audioSec, planned);
  }
  return planned;
}

/** Whether the shared warning entry of a decision is still to be made for this task. */
function entryDue(shared: SharedDecision, taskId: string): boolean {
  return shared.entry === undefined || shared.entryTask !== taskId;
}

/** Appends the operation of one pair, named, with its warnings. */
function planOperation(scratch: PlanScratch, task: Task, video: VideoAsset, audio: AudioAsset, indexInTask: number, id: string): void {
  const { settings, operations, warnings } = scratch;
  const container = video.ext;
  const codec = audio.probe?.codec ?? 'unknown';
  const audioDecision = decidedAudioAction(scratch.audioDecisions, container, codec, scratch.bitrateKbps);
  const audioAction = audioDecision.action;
  const planned = plannedDuration(scratch, finiteOrZero(video.probe?.durationSec), finiteOrZero(audio.probe?.durationSec));
  const duration = planned.decision;
  const durationWarning = duration.warning;
  if (durationWarning) {
    if (entryDue(planned, task.id)) {
      planned.entry = entry(durationWarning.code, durationWarning.context, task.id);
      planned.entryTask = task.id;
    }
    warnings.push(planned.entry!);
  }
  if (audioAction.type === 'transcode') {
    if (entryDue(audioDecision, task.id)) {
      audioDecision.entry = entry('INCOMPATIBLE_AUDIO_TRANSCODE', { container, audioCodec: codec, target: TRANSCODE_CODEC }, task.id);
      audioDecision.entryTask = task.id;
    }
    warnings.push(audioDecision.entry!);
  }
  const operation: ReplacementOperation = {
    id,
    taskId: task.id,
    taskIndex: task.index,
    operationIndexInTask: indexInTask,
    operationIndexInPlan: operations.length,
    source: { video, audio },
    output: { folder: outputFolderOf(scratch, video.path, audio.path), filename: '', fullPath: '', container },
    durationMode: settings.durationMode,
    longestExtensionMode: settings.longestExtensionMode,
    effectiveDurationSec: duration.effectiveDurationSec,
    cutAtSec: decideCutAt(settings.durationMode, duration.effectiveDurationSec),
    videoAction: duration.videoAction,
    audioAction,
    keepNonAudioStreams: true,
    status: 'queued',
  };
  scratch.naming ??= startNaming(settings, scratch.now);
  nameOperation(scratch.naming, operations, operation, operations.length);
  operations.push(operation);
}

/** The folder depends on one source path (or on none): it is worked out once per file, not once per operation. */
function outputFolderOf(scratch: PlanScratch, videoPath: string, audioPath: string): string {
  const { settings, folders } = scratch;
  const key = settings.outputMode === 'near_video' ? videoPath : settings.outputMode === 'custom' ? '' : audioPath;
  let folder = folders.get(key);
  if (folder === undefined) {
    folder = outputFolderFor(settings, videoPath, audioPath);
    folders.set(key, folder);
  }
  return folder;
}

/** File names by the folder prefix before them (everything up to and including the last slash or backslash). */
type SourceFiles = Map<string, Set<string>>;

function addSources(sources: SourceFiles, files: ReadonlyArray<{ path: string }>): void {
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
interface Naming {
  readonly recipe: NameRecipe;
  readonly counterScope: unknown;
  readonly counterStart: number;
  readonly counterStep: number;
  /** Operations so far by source path, for a counter by source file. */
  readonly bySource: Map<string, number>;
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

function startNaming(settings: BatchSettings, now: Date): Naming {
  const counter = usableTokenSettings(settings.tokenSettings).counter;
  return {
    recipe: prepareNameRecipe(settings.formula, settings.tokenSettings, now),
    counterScope: counter?.scope,
    counterStart: finiteOrZero(counter?.start),
    counterStep: finiteOrZero(counter?.step),
    bySource: new Map(),
    byFolder: new Map(),
    byPrefix: new Map(),
    outputs: emptyOutputTable(),
    shared: new Map(),
    unnamed: 0,
    parts: [],
  };
}

/** The 0-based position the counter counts for an operation, as `counterIndexes` gives it. */
function counterPosition(naming: Naming, op: ReplacementOperation): number {
  const scope = naming.counterScope;
  if (scope === 'per-source-video' || scope === 'per-source-audio') {
    const path = scope === 'per-source-video' ? op.source.video.path : op.source.audio.path;
    const count = naming.bySource.get(path) ?? 0;
    naming.bySource.set(path, count + 1);
    return count;
  }
  return scope === 'per-plan' ? op.operationIndexInPlan : op.operationIndexInTask;
}

/**
 * Names an operation whose two sources are probed (counters count all operations, named or not) and notes the
 * output paths it shares. A path's hash continues the hash of its folder prefix over the file name, so each
 * folder's prefix is hashed once, not once per operation.
 */
function nameOperation(naming: Naming, operations: readonly ReplacementOperation[], op: ReplacementOperation, index: number): void {
  const position = counterPosition(naming, op);
  const videoProbe = op.source.video.probe;
  const audioProbe = op.source.audio.probe;
  if (!videoProbe || !audioProbe) {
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
  const nameLength = appendNameParts(parts, naming.recipe, op, videoProbe, audioProbe, counterValue);
  if (nameLength > MAX_NAME_LENGTH) {
    const name = capNameLength(parts.slice(1).join(''));
    parts.length = 1;
    parts.push(name);
  }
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
function outputErrors(naming: Naming, operations: readonly ReplacementOperation[], sources: SourceFiles): ValidationEntry[] {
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

// ---------------------------------------------------------------------------------------------------------------
// Conflict hints

export type ConflictFix = 'addCounter' | 'switchToPerPlan' | null;

export interface ConflictHint {
  i18nKey: string;
  params?: Record<string, string>;
  /** What the offered button does; null when the user has to adjust the formula by hand. */
  fix: ConflictFix;
  fixI18nKey?: string;
}

/** The hint the plan preview offers for a name conflict, from the formula and the counter scope. */
export function conflictHint(formula: readonly FormulaItem[], tokenSettings: TokenSettings): ConflictHint {
  if (!formulaItems(formula).some((item) => item.id === 'counter')) {
    return { i18nKey: 'validation.conflictHint', fix: 'addCounter', fixI18nKey: 'validation.addCounterFix' };
  }
  const scope = usableTokenSettings(tokenSettings).counter.scope;
  if (scope !== 'per-plan') {
    return {
      i18nKey: 'validation.counterScopeHint',
      params: { scope: String(scope) },
      fix: 'switchToPerPlan',
      fixI18nKey: 'validation.switchToPerPlan',
    };
  }
  return { i18nKey: 'validation.conflictManualFix', fix: null };
}

/**
 * The hint for an output that would take the place of a file on the board (`path`). A counter gives every output
 * a name of its own; with one already in the formula, only the user knows what to change.
 */
export function overwriteHint(formula: readonly FormulaItem[], path: string): ConflictHint {
  const params = { name: path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1) };
  if (!formulaItems(formula).some((item) => item.id === 'counter')) {
    return { i18nKey: 'validation.overwriteHint', params, fix: 'addCounter', fixI18nKey: 'validation.addCounterFix' };
  }
  return { i18nKey: 'validation.overwriteManualFix', params, fix: null };
}

// ---------------------------------------------------------------------------------------------------------------
// Size estimate

const DEFAULT_WIDTH = 1920;
const DEFAULT_HEIGHT = 1080;
const DEFAULT_FPS = 25;

/** Rough output size in bytes, or null when a probe is missing or the duration is not positive. */
export function estimateOutputBytes(
  operation: Pick<ReplacementOperation, 'source' | 'effectiveDurationSec' | 'videoAction' | 'audioAction'>,
): number | null {
  const video = operation.source.video.probe;
  const audio = operation.source.audio.probe;
  const seconds = finiteOrZero(operation.effectiveDurationSec);
  if (!video || !audio || seconds <= 0) return null;
  const width = positiveBitrate(video.width, DEFAULT_WIDTH);
  const height = positiveBitrate(video.height, DEFAULT_HEIGHT);
  let videoBps: number;
  if (operation.videoAction.type === 'copy') {
    videoBps = positiveBitrate(video.bitRate, 0) || Math.round(width * height * positiveBitrate(video.fps, DEFAULT_FPS) * 0.07);
  } else {
    videoBps = Math.round((8_000_000 * (width * height)) / (DEFAULT_WIDTH * DEFAULT_HEIGHT));
  }
  let audioBps: number;
  if (operation.audioAction.type === 'copy') {
    const bitDepth = audio.bitDepth;
    audioBps =
      positiveBitrate(audio.bitRate, 0) ||
      (typeof bitDepth === 'number' ? finiteOrZero(audio.sampleRate) * finiteOrZero(audio.channels) * bitDepth : 256_000);
  } else {
    audioBps = positiveBitrate(operation.audioAction.bitrateKbps, 128) * 1000;
  }
  return Math.round(((videoBps + audioBps) * seconds) / 8);
}

/** Sum of the operations' estimates, or null when none has one. */
export function estimatePlanBytes(operations: readonly ReplacementOperation[]): number | null {
  let total: number | null = null;
  for (const op of operations) {
    const bytes = estimateOutputBytes(op);
    if (bytes !== null) total = (total ?? 0) + bytes;
  }
  return total;
}

const KIB = 1024;
const MIB = 1024 * 1024;
const GIB = 1024 * 1024 * 1024;

/** "512 KB", "7.1 MB", "1.25 GB"; "—" for no value, a negative or a non-finite one. */
export function formatBytes(bytes: number | null | undefined): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes < 0) return '—';
  if (bytes < MIB) return `${Math.round(bytes / KIB)} KB`;
  if (bytes < GIB) return `${(bytes / MIB).toFixed(1)} MB`;
  return `${(bytes / GIB).toFixed(2)} GB`;
}
