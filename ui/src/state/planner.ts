// The planner: turns the task list and the batch settings into an execution plan (pairs, names, output folders,
// durations, stream actions, errors and warnings), plus the helpers the plan preview shows from it.
// `buildPlan` reads only its arguments; ids and the time are handed in so a plan can be reproduced exactly.
// It is linear in the number of operations: counters by source file and the conflict groups use maps.

import { newUuid } from './ids';
import { appendNameParts, capNameLength, counterIndexes, formulaItems, MAX_NAME_LENGTH, prepareNameRecipe, usableTokenSettings } from './naming';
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

/** `decideAudioAction` remembered per container and codec for one plan (keyed by container, then codec). */
type AudioDecisions = Map<string, Map<string, AudioAction>>;

function decidedAudioAction(decided: AudioDecisions, container: string, codec: string, bitrateKbps: number): AudioAction {
  let byCodec = decided.get(container);
  if (byCodec === undefined) {
    byCodec = new Map();
    decided.set(container, byCodec);
  }
  let action = byCodec.get(codec);
  if (action === undefined) {
    action = decideAudioAction(container, codec, bitrateKbps);
    byCodec.set(codec, action);
  }
  return action;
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
      videoAction: { type: 're_encode', codec: 'libx264', preset: 'ultrafast', crf: 18, reason },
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
  /** Output folder by the source path it depends on (or "" for a custom folder). */
  readonly folders: Map<string, string>;
  readonly operations: ReplacementOperation[];
  readonly warnings: ValidationEntry[];
  /** The source files of the operations, by folder prefix: what an output must not be. */
  readonly sources: SourceFiles;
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
    folders: new Map(),
    operations: [],
    warnings: [],
    sources: new Map(),
  };
  const { operations, warnings } = scratch;
  const errors: ValidationEntry[] = [];

  if (formulaItems(settings.formula).length === 0) errors.push(entry('EMPTY_FORMULA'));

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
    addSources(scratch.sources, videos);
    addSources(scratch.sources, audios);
    let indexInTask = 0;
    for (const video of videos) {
      for (const audio of audios) {
        planOperation(scratch, task, video, audio, indexInTask, idGenerator());
        indexInTask += 1;
      }
    }
  }

  errors.push(...nameAndCheckOutputs(operations, settings, now, scratch.sources));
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

/** Appends the operation of one pair, unnamed, with its warnings. */
function planOperation(scratch: PlanScratch, task: Task, video: VideoAsset, audio: AudioAsset, indexInTask: number, id: string): void {
  const { settings, operations, warnings } = scratch;
  const container = video.ext;
  const codec = audio.probe?.codec ?? 'unknown';
  const audioAction = decidedAudioAction(scratch.audioDecisions, container, codec, scratch.bitrateKbps);
  const duration = decideDuration(
    finiteOrZero(video.probe?.durationSec),
    finiteOrZero(audio.probe?.durationSec),
    settings.durationMode,
    settings.longestExtensionMode,
  );
  if (duration.warning) warnings.push(entry(duration.warning.code, duration.warning.context, task.id));
  if (audioAction.type === 'transcode') {
    warnings.push(entry('INCOMPATIBLE_AUDIO_TRANSCODE', { container, audioCodec: codec, target: TRANSCODE_CODEC }, task.id));
  }
  operations.push({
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
    videoAction: duration.videoAction,
    audioAction,
    keepNonAudioStreams: true,
    status: 'queued',
  });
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
  /** The index of the first operation writing each file name. */
  readonly firstUse: Map<string, number>;
  /** The plan's source files in this folder, if it holds any. */
  readonly sources: Set<string> | undefined;
}

/**
 * Names every operation whose two sources are probed (counters count all operations, named or not) and gives the
 * errors about the outputs, in this order:
 * - "CONFLICT_NAMES": one per output path shared by two or more operations (unnamed ones share ""), in order of
 *   first use;
 * - "OUTPUT_OVERWRITES_SOURCE": one per output path that is also a source file of the plan. ffmpeg overwrites
 *   outputs without asking and a cancelled operation deletes its output, so such a run would destroy a file the
 *   batch reads from.
 * A file name holds no separator, so two paths are equal exactly when their folder prefixes and file names are:
 * outputs are compared folder by folder by file name, and no full path is hashed whole.
 */
function nameAndCheckOutputs(
  operations: ReplacementOperation[],
  settings: BatchSettings,
  now: Date,
  sources: SourceFiles,
): ValidationEntry[] {
  if (operations.length === 0) return [];
  const counter = usableTokenSettings(settings.tokenSettings).counter;
  const start = finiteOrZero(counter?.start);
  const step = finiteOrZero(counter?.step);
  const indexes = counterIndexes(counter?.scope, operations);
  const recipe = prepareNameRecipe(settings.formula, settings.tokenSettings, now);
  // By the folder as the operation gives it, and by prefix: "/a" and "/a/" are one folder.
  const byFolder = new Map<string, OutputFolder>();
  const byPrefix = new Map<string, OutputFolder>();
  // Operations sharing an output path, by the index of the first of them.
  const shared = new Map<number, number>();
  let firstUnnamed = -1;
  let unnamed = 0;
  const overwrites: ValidationEntry[] = [];
  const reported = new Set<string>();
  const parts: string[] = [];

  for (let i = 0; i < operations.length; i += 1) {
    const op = operations[i]!;
    const videoProbe = op.source.video.probe;
    const audioProbe = op.source.audio.probe;
    if (!videoProbe || !audioProbe) {
      if (unnamed === 0) firstUnnamed = i;
      unnamed += 1;
      continue;
    }
    const output = op.output;
    let folder = byFolder.get(output.folder);
    if (folder === undefined) {
      const prefix = folderPrefix(output.folder);
      folder = byPrefix.get(prefix);
      if (folder === undefined) {
        folder = { prefix, firstUse: new Map(), sources: sources.get(prefix) };
        byPrefix.set(prefix, folder);
      }
      byFolder.set(output.folder, folder);
    }
    // The full path is built in one go from the folder, the name's pieces and the container, and the file name is
    // its tail: pieces added one by one would leave a chain of partial strings behind every name.
    parts.length = 0;
    parts.push(folder.prefix);
    const nameLength = appendNameParts(parts, recipe, op, videoProbe, audioProbe, start + step * indexes[i]!);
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

    const first = folder.firstUse.get(filename);
    if (first === undefined) folder.firstUse.set(filename, i);
    else shared.set(first, (shared.get(first) ?? 1) + 1);
    if (folder.sources?.has(filename) === true && !reported.has(fullPath)) {
      reported.add(fullPath);
      overwrites.push(entry('OUTPUT_OVERWRITES_SOURCE', { path: fullPath }));
    }
  }

  if (unnamed >= 2) shared.set(firstUnnamed, unnamed);
  const conflicts = [...shared.keys()]
    .sort((x, y) => x - y)
    .map((first) => entry('CONFLICT_NAMES', { count: shared.get(first)!, path: operations[first]!.output.fullPath }));
  return [...conflicts, ...overwrites];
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
