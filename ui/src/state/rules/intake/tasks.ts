// Tasks and their files: building file entries from picked or dropped paths, the task-list operations (as pure
// functions the store applies), pairing and the state each task derives from its files.

import { newUuid } from './ids';
import { fileNameParts } from '../naming/paths';
import { moveItem } from '../settings/settings';
import { AUDIO_EXTENSIONS, VIDEO_EXTENSIONS } from '../media/formats';
import { DEFAULT_PROBE_FAILURE } from '../media/probeErrors';
import type {
  AudioAsset,
  ChannelPick,
  AudioProbe,
  FileEntry,
  FileStatus,
  IdGenerator,
  PairingStrategy,
  Task,
  TaskStatus,
  VideoAsset,
  VideoProbe,
  ZoneKind,
} from '../types';

/** The reason a file whose contents do not match its extension is flagged with. */
export const CONTENT_MISMATCH_REASON = 'errorReasons.contentMismatch';

const UNSUPPORTED_REASON: Record<ZoneKind, string> = {
  video: 'errorReasons.notVideo',
  audio: 'errorReasons.notAudio',
  auto: 'errorReasons.unrecognized',
};

/** The reason of a name without an extension: no file of any kind TrackWeld knows (a folder, often). */
export const NO_EXTENSION_REASON = 'errorReasons.noExtension';

// ---------------------------------------------------------------------------------------------------------------
// File entries

export interface ClassifiedPaths {
  videos: VideoAsset[];
  audios: AudioAsset[];
  invalidCount: number;
}

export interface EntryDeps {
  newId: IdGenerator;
  nowMs: () => number;
}

export const systemEntryDeps: EntryDeps = { newId: newUuid, nowMs: () => Date.now() };

/**
 * Entries for picked or dropped paths. Supported files go by their extension whatever zone they were given to;
 * unsupported ones are kept, unchecked and marked, in the zone's own list (videos outside any zone).
 */
export function classifyPaths(paths: readonly string[], zoneKind: ZoneKind, deps: EntryDeps = systemEntryDeps): ClassifiedPaths {
  const addedAtMs = deps.nowMs();
  const result: ClassifiedPaths = { videos: [], audios: [], invalidCount: 0 };
  for (const path of paths) {
    const parts = fileNameParts(path);
    const entry = { id: deps.newId(), path, ...parts, addedAtMs };
    if (VIDEO_EXTENSIONS.includes(parts.ext)) {
      result.videos.push({ ...entry, status: 'pending', enabled: true });
    } else if (AUDIO_EXTENSIONS.includes(parts.ext)) {
      result.audios.push({ ...entry, status: 'pending', enabled: true });
    } else {
      const errorReason = parts.ext === '' ? NO_EXTENSION_REASON : UNSUPPORTED_REASON[zoneKind];
      const invalid = { ...entry, status: 'error' as const, enabled: false, errorReason };
      (zoneKind === 'audio' ? result.audios : result.videos).push(invalid);
      result.invalidCount += 1;
    }
  }
  return result;
}

export function isUsable(entry: FileEntry<unknown>): boolean {
  return entry.enabled && entry.errorReason === undefined;
}

/** A ticked file whose probe has not settled yet: until it has, the names of its operations are unknown. */
export function isAwaitingProbe(entry: FileEntry<unknown>): boolean {
  return entry.enabled && (entry.status === 'pending' || entry.status === 'analyzing');
}

// Counted once per task list: Start asks on every change of the store, and a list only changes by replacement.
const awaitingCounts = new WeakMap<readonly Task[], number>();

/** How many ticked files of enabled tasks are still waiting for their probe or being probed. */
export function filesAwaitingProbe(tasks: readonly Task[]): number {
  let count = awaitingCounts.get(tasks);
  if (count !== undefined) return count;
  count = 0;
  for (const task of tasks) {
    if (!task.enabled) continue;
    for (const entry of task.videos) if (isAwaitingProbe(entry)) count += 1;
    for (const entry of task.audios) if (isAwaitingProbe(entry)) count += 1;
  }
  awaitingCounts.set(tasks, count);
  return count;
}

/** How far the analysis of the files added lately has come: `done` of `total` have their outcome. */
export interface AnalysisProgress {
  done: number;
  total: number;
}

const analysisProgresses = new WeakMap<readonly Task[], AnalysisProgress | null>();

/**
 * The analysis under way, or null when no file waits for its probe. It counts the files added since the oldest one
 * still waiting (files are added in batches, each batch sharing its time), so 300 files dropped at once read
 * "123 of 300" whatever the board held before; every file is probed, ticked or not.
 */
export function analysisProgress(tasks: readonly Task[]): AnalysisProgress | null {
  const known = analysisProgresses.get(tasks);
  if (known !== undefined) return known;
  let since = Infinity;
  let waiting = 0;
  const entries = tasks.flatMap((task) => [...task.videos, ...task.audios]);
  for (const entry of entries) {
    if (entry.status !== 'pending' && entry.status !== 'analyzing') continue;
    waiting += 1;
    since = Math.min(since, entry.addedAtMs);
  }
  let progress: AnalysisProgress | null = null;
  if (waiting > 0) {
    const total = entries.filter((entry) => entry.addedAtMs >= since).length;
    progress = { done: Math.max(0, total - waiting), total: Math.max(total, waiting) };
  }
  analysisProgresses.set(tasks, progress);
  return progress;
}

// ---------------------------------------------------------------------------------------------------------------
// Pairing and derived task state

export interface Pairing {
  strategy: PairingStrategy;
  pairs: Array<[VideoAsset, AudioAsset]>;
}

/** Every usable video with every usable audio, videos outer and audios inner, in the users' order. */
export function pairAssets(videos: readonly VideoAsset[], audios: readonly AudioAsset[]): Pairing {
  const usableVideos = videos.filter(isUsable);
  const usableAudios = audios.filter(isUsable);
  if (usableVideos.length === 0 || usableAudios.length === 0) return { strategy: 'invalid', pairs: [] };
  const pairs: Array<[VideoAsset, AudioAsset]> = [];
  for (const video of usableVideos) for (const audio of usableAudios) pairs.push([video, audio]);
  return { strategy: strategyFor(usableVideos.length, usableAudios.length), pairs };
}

function strategyFor(videoCount: number, audioCount: number): PairingStrategy {
  if (videoCount === 0 || audioCount === 0) return 'invalid';
  if (videoCount > 1) return audioCount > 1 ? 'cross_product' : 'many_to_one';
  return audioCount > 1 ? 'one_to_many' : 'one_to_one';
}

export interface DerivedTaskState {
  pairingStrategy: PairingStrategy;
  expectedOutputCount: number;
  status: TaskStatus;
}

export function deriveTaskState(task: Task): DerivedTaskState {
  if (!task.enabled) {
    return { pairingStrategy: task.pairingStrategy, expectedOutputCount: task.expectedOutputCount, status: 'disabled' };
  }
  if (task.videos.length === 0 && task.audios.length === 0) {
    return { pairingStrategy: 'invalid', expectedOutputCount: 0, status: 'empty' };
  }
  // Counting is enough: the pairs themselves are only built by the planner.
  const videoCount = task.videos.filter(isUsable).length;
  const audioCount = task.audios.filter(isUsable).length;
  if (videoCount === 0 || audioCount === 0) {
    return { pairingStrategy: 'invalid', expectedOutputCount: 0, status: 'partial' };
  }
  return { pairingStrategy: strategyFor(videoCount, audioCount), expectedOutputCount: videoCount * audioCount, status: 'ready' };
}

function withDerivedState(task: Task): Task {
  return { ...task, ...deriveTaskState(task) };
}

// ---------------------------------------------------------------------------------------------------------------
// Task-list operations. Each returns a new list and leaves untouched tasks (and the list itself, when nothing
// changes) as they were, so views can tell a change by identity.

export function createTask(index: number, newId: IdGenerator): Task {
  return {
    id: newId(),
    index,
    enabled: true,
    videos: [],
    audios: [],
    pairingStrategy: 'invalid',
    expectedOutputCount: 0,
    status: 'empty',
  };
}

function renumber(tasks: Task[]): Task[] {
  return tasks.map((task, index) => (task.index === index ? task : { ...task, index }));
}

export function addTask(tasks: readonly Task[], newId: IdGenerator): Task[] {
  return [...tasks, createTask(tasks.length, newId)];
}

/** The first task is never removed, so the list is never empty. */
export function removeTask(tasks: readonly Task[], taskId: string): Task[] {
  const position = tasks.findIndex((task) => task.id === taskId);
  if (position <= 0) return tasks as Task[];
  return renumber(tasks.filter((_, i) => i !== position));
}

/** A copy right after the task, with a new id and copies of its entries (same entry ids, probes and states). */
export function duplicateTask(tasks: readonly Task[], taskId: string, newId: IdGenerator): Task[] {
  const position = tasks.findIndex((task) => task.id === taskId);
  if (position < 0) return tasks as Task[];
  const source = tasks[position]!;
  const copy: Task = {
    ...source,
    id: newId(),
    videos: source.videos.map((entry) => ({ ...entry })),
    audios: source.audios.map((entry) => ({ ...entry })),
  };
  const next = tasks.slice();
  next.splice(position + 1, 0, copy);
  return renumber(next);
}

export function reorderTasks(tasks: readonly Task[], from: number, to: number): Task[] {
  const moved = moveItem(tasks, from, to);
  return moved === tasks ? (tasks as Task[]) : renumber(moved);
}

export function clearAllTasks(newId: IdGenerator): Task[] {
  return [createTask(0, newId)];
}

/** Applies `change` to one task and recomputes its derived state; unknown ids change nothing. */
function updateTask(tasks: readonly Task[], taskId: string, change: (task: Task) => Task | null): Task[] {
  const position = tasks.findIndex((task) => task.id === taskId);
  if (position < 0) return tasks as Task[];
  const changed = change(tasks[position]!);
  if (changed === null) return tasks as Task[];
  const next = tasks.slice();
  next[position] = withDerivedState(changed);
  return next;
}

export function toggleTask(tasks: readonly Task[], taskId: string): Task[] {
  return updateTask(tasks, taskId, (task) => ({ ...task, enabled: !task.enabled }));
}

type ListKey = 'videos' | 'audios';
type AnyEntry = FileEntry<VideoProbe> | FileEntry<AudioProbe>;

function changeList(
  tasks: readonly Task[],
  taskId: string,
  list: ListKey,
  change: (entries: AnyEntry[]) => AnyEntry[] | null,
  derive = true,
): Task[] {
  const position = tasks.findIndex((task) => task.id === taskId);
  if (position < 0) return tasks as Task[];
  const task = tasks[position]!;
  const entries = change(task[list]);
  if (entries === null) return tasks as Task[];
  const changed = { ...task, [list]: entries } as Task;
  const next = tasks.slice();
  next[position] = derive ? withDerivedState(changed) : changed;
  return next;
}

/** Changes one entry; an entry that is gone (removed while its probe ran) changes nothing. */
function changeEntry(
  tasks: readonly Task[],
  taskId: string,
  list: ListKey,
  entryId: string,
  change: (entry: AnyEntry) => AnyEntry,
): Task[] {
  return changeList(tasks, taskId, list, (entries) => {
    const position = entries.findIndex((entry) => entry.id === entryId);
    if (position < 0) return null;
    const next = entries.slice();
    next[position] = change(entries[position]!);
    return next;
  });
}

export const addVideos = (tasks: readonly Task[], taskId: string, entries: readonly VideoAsset[]) =>
  changeList(tasks, taskId, 'videos', (list) => [...list, ...entries]);
export const addAudios = (tasks: readonly Task[], taskId: string, entries: readonly AudioAsset[]) =>
  changeList(tasks, taskId, 'audios', (list) => [...list, ...entries]);

const removeEntry = (list: ListKey) => (tasks: readonly Task[], taskId: string, entryId: string) =>
  changeList(tasks, taskId, list, (entries) => {
    const kept = entries.filter((entry) => entry.id !== entryId);
    return kept.length === entries.length ? null : kept;
  });
export const removeVideo = removeEntry('videos');
export const removeAudio = removeEntry('audios');

const reorderEntries = (list: ListKey) => (tasks: readonly Task[], taskId: string, from: number, to: number) =>
  changeList(
    tasks,
    taskId,
    list,
    (entries) => {
      const moved = moveItem(entries, from, to);
      return moved === entries ? null : moved;
    },
    false,
  );
export const reorderVideos = reorderEntries('videos');
export const reorderAudios = reorderEntries('audios');

export const clearVideos = (tasks: readonly Task[], taskId: string) => changeList(tasks, taskId, 'videos', () => []);
export const clearAudios = (tasks: readonly Task[], taskId: string) => changeList(tasks, taskId, 'audios', () => []);

const toggleEntry = (list: ListKey) => (tasks: readonly Task[], taskId: string, entryId: string) =>
  changeEntry(tasks, taskId, list, entryId, (entry) => ({ ...entry, enabled: !entry.enabled }));
export const toggleVideoEnabled = toggleEntry('videos');
export const toggleAudioEnabled = toggleEntry('audios');

export const OFFSET_LIMIT_MS = 60000;

/** An offset as the plan carries it: a whole number of milliseconds within ±60 s; anything else counts as 0. */
export function clampOffsetMs(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 0;
  return Math.min(OFFSET_LIMIT_MS, Math.max(-OFFSET_LIMIT_MS, Math.round(value)));
}

/**
 * Sets what the user chose on an audio row: its language ("und" for none), its offset (clamped to ±60 s, whole
 * milliseconds) or the video it goes to (null: back to matching by name). A value equal to the current one
 * changes nothing.
 */
/** What an audio row's controls change; null clears a field (the row's default applies again). */
export interface AudioTrackPatch {
  language?: string;
  offsetMs?: number | null;
  videoId?: string | null;
  stemsSplit?: true | null;
  channelPick?: ChannelPick | null;
  audioDescription?: boolean;
  commentary?: boolean;
}

export function setAudioTrackFields(
  tasks: readonly Task[],
  taskId: string,
  entryId: string,
  patch: AudioTrackPatch,
): Task[] {
  return changeList(
    tasks,
    taskId,
    'audios',
    (entries) => {
      const position = entries.findIndex((entry) => entry.id === entryId);
      if (position < 0) return null;
      const current = entries[position] as AudioAsset;
      const next: AudioAsset = { ...current };
      if (patch.language !== undefined) next.language = patch.language;
      // null clears a typed offset: the found one (or none) applies again.
      if (patch.offsetMs === null) delete next.offsetMs;
      else if (patch.offsetMs !== undefined) next.offsetMs = clampOffsetMs(patch.offsetMs);
      if (patch.videoId === null) delete next.videoId;
      else if (patch.videoId !== undefined) next.videoId = patch.videoId;
      // null: the stems joined again, the channels as they are.
      if (patch.stemsSplit === null) delete next.stemsSplit;
      else if (patch.stemsSplit !== undefined) next.stemsSplit = patch.stemsSplit;
      if (patch.channelPick === null) delete next.channelPick;
      else if (patch.channelPick !== undefined) next.channelPick = patch.channelPick;
      for (const flag of ['audioDescription', 'commentary'] as const) {
        if (patch[flag] === false) delete next[flag];
        else if (patch[flag] === true) next[flag] = true;
      }
      if (
        next.language === current.language &&
        next.offsetMs === current.offsetMs &&
        next.videoId === current.videoId &&
        next.stemsSplit === current.stemsSplit &&
        next.channelPick === current.channelPick &&
        next.audioDescription === current.audioDescription &&
        next.commentary === current.commentary
      )
        return null;
      const list = entries.slice();
      list[position] = next;
      return list;
    },
    false,
  );
}

function withProbe<P>(entry: FileEntry<P>, probe: P): FileEntry<P> {
  const { errorReason: _dropped, ...rest } = entry;
  return { ...rest, probe, status: 'ok' };
}
export const updateVideoProbe = (tasks: readonly Task[], taskId: string, entryId: string, probe: VideoProbe) =>
  changeEntry(tasks, taskId, 'videos', entryId, (entry) => withProbe(entry as VideoAsset, probe));
export const updateAudioProbe = (tasks: readonly Task[], taskId: string, entryId: string, probe: AudioProbe) =>
  changeEntry(tasks, taskId, 'audios', entryId, (entry) => withProbe(entry as AudioAsset, probe));

/**
 * A new status for an entry. "error" unchecks it and records the reason; any other status clears the reason and
 * checks the entry again if it was in error, so a file that recovers takes part without a further click.
 */
export function withAssetStatus<P>(entry: FileEntry<P>, status: FileStatus, reason?: string): FileEntry<P> {
  const hadError = entry.errorReason !== undefined || entry.status === 'error';
  const { errorReason: _dropped, ...rest } = entry;
  if (status === 'error') return { ...rest, status, enabled: false, errorReason: reason ?? DEFAULT_PROBE_FAILURE };
  return { ...rest, status, enabled: hadError ? true : entry.enabled };
}
export const setVideoAssetStatus = (tasks: readonly Task[], taskId: string, entryId: string, status: FileStatus, reason?: string) =>
  changeEntry(tasks, taskId, 'videos', entryId, (entry) => withAssetStatus<unknown>(entry, status, reason) as AnyEntry);
export const setAudioAssetStatus = (tasks: readonly Task[], taskId: string, entryId: string, status: FileStatus, reason?: string) =>
  changeEntry(tasks, taskId, 'audios', entryId, (entry) => withAssetStatus<unknown>(entry, status, reason) as AnyEntry);
