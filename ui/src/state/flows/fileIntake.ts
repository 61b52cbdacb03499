// How files reach a task: the zone's browse button (system picker, or the web view's own picker when that
// fails), files and folders dropped on the window, and the probing of every new file through the backend.
// Store changes go through the store's own operations, handed in as `TaskStoreOps`, so these flows work with the
// real store and with a plain object in tests.

import { BACKEND_EVENTS, backendBridge, listenToEvent, type BackendBridge } from '../backend/bridge';

export type { FileDragPayload, FileDropPayload } from '../backend/bridge';
import { classifyPaths, CONTENT_MISMATCH_REASON, isUsable, type EntryDeps } from '../rules/intake/tasks';
import { contentMatchesExtension, PICKER_ACCEPT } from '../rules/media/formats';
import { probeErrorMessage } from '../rules/media/probeErrors';
import type { AudioAsset, AudioProbe, FileStatus, MediaKind, Task, VideoAsset, VideoProbe, ZoneKind } from '../rules/types';
import type { AppStore } from '../store/store';
import { resolveSimultaneous } from '../rules/planning/simultaneous';
import { createLimiter, type Limiter } from './probeLimiter';

export type Translate = (key: string, params?: Record<string, unknown>) => string;

export interface NewNotification {
  level: 'info' | 'warning' | 'error';
  text?: string;
  i18nKey?: string;
  ttlMs?: number;
}

/** The store operations the flows use. */
export interface TaskStoreOps {
  getTasks(): Task[];
  addTask(): void;
  addVideos(taskId: string, entries: VideoAsset[]): void;
  addAudios(taskId: string, entries: AudioAsset[]): void;
  updateVideoProbe(taskId: string, entryId: string, probe: VideoProbe): void;
  updateAudioProbe(taskId: string, entryId: string, probe: AudioProbe): void;
  setVideoAssetStatus(taskId: string, entryId: string, status: FileStatus, reason?: string): void;
  setAudioAssetStatus(taskId: string, entryId: string, status: FileStatus, reason?: string): void;
  addNotification(notification: NewNotification): void;
}

export type IntakeBridge = Pick<BackendBridge, 'browseFiles' | 'expandPaths' | 'probeVideo' | 'probeAudio'>;

export interface IntakeContext {
  store: TaskStoreOps;
  bridge: IntakeBridge;
  deps: EntryDeps;
  t: Translate;
  /** The web view's own file picker; by default a hidden file input. */
  pickFiles?: (accept: string) => Promise<string[]>;
  /** How many probes run at once, shared by every addition; without it each addition probes one at a time. */
  probes?: Limiter;
}

// ---------------------------------------------------------------------------------------------------------------
// Probing

/** One at a time: what the flows do when no limiter is handed in. */
const oneAtATime = () => createLimiter(() => 1);

/** Whether the entry is still on the board: a probe still waiting for its turn is not run for a removed file. */
function stillListed(store: TaskStoreOps, taskId: string, kind: MediaKind, entryId: string): boolean {
  const task = store.getTasks().find((candidate) => candidate.id === taskId);
  return task !== undefined && (kind === 'video' ? task.videos : task.audios).some((entry) => entry.id === entryId);
}

/**
 * Probes the entries through the limiter (by default one after another), in their order, each file's outcome
 * stored the moment it is known; each failure is recorded on its entry and the others go on. A file whose contents
 * are not what its extension says (a .mkv holding MP4) is flagged, not probed into the plan. Settles when every
 * entry has.
 */
export async function probeVideos(ctx: Pick<IntakeContext, 'store' | 'bridge' | 'probes'>, taskId: string, entries: readonly VideoAsset[]): Promise<void> {
  const probes = ctx.probes ?? oneAtATime();
  await Promise.all(
    entries.map((entry) =>
      probes.run(async () => {
        if (!stillListed(ctx.store, taskId, 'video', entry.id)) return;
        ctx.store.setVideoAssetStatus(taskId, entry.id, 'analyzing');
        try {
          const probe = await ctx.bridge.probeVideo<VideoProbe>(entry.path);
          if (contentMatchesExtension(entry.ext, probe?.formatName)) ctx.store.updateVideoProbe(taskId, entry.id, probe);
          else ctx.store.setVideoAssetStatus(taskId, entry.id, 'error', CONTENT_MISMATCH_REASON);
        } catch (error) {
          ctx.store.setVideoAssetStatus(taskId, entry.id, 'error', probeErrorMessage(error));
        }
      }),
    ),
  );
}

export async function probeAudios(ctx: Pick<IntakeContext, 'store' | 'bridge' | 'probes'>, taskId: string, entries: readonly AudioAsset[]): Promise<void> {
  const probes = ctx.probes ?? oneAtATime();
  await Promise.all(
    entries.map((entry) =>
      probes.run(async () => {
        if (!stillListed(ctx.store, taskId, 'audio', entry.id)) return;
        ctx.store.setAudioAssetStatus(taskId, entry.id, 'analyzing');
        try {
          const probe = await ctx.bridge.probeAudio<AudioProbe>(entry.path);
          if (contentMatchesExtension(entry.ext, probe?.formatName)) ctx.store.updateAudioProbe(taskId, entry.id, probe);
          else ctx.store.setAudioAssetStatus(taskId, entry.id, 'error', CONTENT_MISMATCH_REASON);
        } catch (error) {
          ctx.store.setAudioAssetStatus(taskId, entry.id, 'error', probeErrorMessage(error));
        }
      }),
    ),
  );
}

/**
 * The store's one probe limiter: as many probes at once as the "Simultaneous operations" setting says ("auto":
 * the backend machine's cores, at most 4; 2 until they are known), shared by every browse and drop.
 */
const storeLimiters = new WeakMap<AppStore, Limiter>();
export function probeLimiterOf(store: AppStore): Limiter {
  let limiter = storeLimiters.get(store);
  if (limiter === undefined) {
    limiter = createLimiter(() => resolveSimultaneous(store.getState().settings.simultaneousOperations, store.getState().cores));
    storeLimiters.set(store, limiter);
  }
  return limiter;
}

// ---------------------------------------------------------------------------------------------------------------
// Browsing into one zone

/** The web view's own picker: a hidden multiple-file input; a file's name stands in where no path is given. */
export function pickWithFileInput(accept: string): Promise<string[]> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.accept = accept;
    input.style.display = 'none';
    const finish = (paths: string[]) => {
      input.remove();
      resolve(paths);
    };
    input.addEventListener('change', () => {
      const files = Array.from(input.files ?? []);
      finish(files.map((file) => (file as File & { path?: string }).path || file.name));
    });
    input.addEventListener('cancel', () => finish([]));
    document.body.appendChild(input);
    input.click();
  });
}

/** Adds the files the user picks for one zone, then probes the videos and then the audios, waiting for all. */
export async function browseIntoZone(ctx: IntakeContext, taskId: string, kind: MediaKind): Promise<void> {
  let paths: string[];
  try {
    paths = await ctx.bridge.browseFiles(kind);
  } catch {
    paths = await (ctx.pickFiles ?? pickWithFileInput)(PICKER_ACCEPT[kind]);
  }
  if (!Array.isArray(paths) || paths.length === 0) return;
  const { videos, audios, invalidCount } = classifyPaths(paths, kind, ctx.deps);
  if (invalidCount > 0 && invalidCount === videos.length + audios.length) {
    ctx.store.addNotification({
      level: 'info',
      text: ctx.t('notifications.allFilesInvalid', { count: invalidCount }),
      ttlMs: 5000,
    });
  }
  // One limiter for both lists keeps the order: the videos' probes start first, the audios' as they end.
  const probing = { ...ctx, probes: ctx.probes ?? oneAtATime() };
  const runs: Promise<void>[] = [];
  if (videos.length > 0) {
    ctx.store.addVideos(taskId, videos);
    runs.push(probeVideos(probing, taskId, videos.filter(isUsable)));
  }
  if (audios.length > 0) {
    ctx.store.addAudios(taskId, audios);
    runs.push(probeAudios(probing, taskId, audios.filter(isUsable)));
  }
  await Promise.all(runs);
}

// ---------------------------------------------------------------------------------------------------------------
// Dropping on the window

/** The marks the task board puts on its elements so a drop can find its task and zone. */
export const DROP_MARKS = {
  taskId: 'data-task-id',
  taskDisabled: 'data-task-disabled',
  zoneKind: 'data-zone-kind',
} as const;

export interface DropTarget {
  taskId: string | null;
  taskDisabled: boolean;
  zoneKind: MediaKind | null;
}

/** The task card and zone that hold an element (the element under the drop position), from the board's marks. */
export function dropTargetOf(element: Element | null): DropTarget {
  const card = element?.closest(`[${DROP_MARKS.taskId}]`) ?? null;
  const zone = element?.closest(`[${DROP_MARKS.zoneKind}]`) ?? null;
  const kind = zone?.getAttribute(DROP_MARKS.zoneKind);
  const taskDisabled = card?.getAttribute(DROP_MARKS.taskDisabled);
  return {
    taskId: card?.getAttribute(DROP_MARKS.taskId) ?? null,
    taskDisabled: taskDisabled !== null && taskDisabled !== undefined && taskDisabled !== 'false',
    zoneKind: kind === 'video' || kind === 'audio' ? kind : null,
  };
}

function differsFrom(expanded: readonly string[], dropped: readonly string[]): boolean {
  if (expanded.length !== dropped.length) return true;
  const droppedSet = new Set(dropped);
  return expanded.some((path) => !droppedSet.has(path));
}

function dropTaskId(store: TaskStoreOps, target: DropTarget): string | null {
  const tasks = store.getTasks();
  if (target.taskId !== null && tasks.some((task) => task.id === target.taskId)) return target.taskId;
  const empty = tasks.find((task) => task.videos.length === 0 && task.audios.length === 0);
  if (empty) return empty.id;
  store.addTask();
  return store.getTasks().at(-1)?.id ?? null;
}

/**
 * Handles paths dropped on the window. Returns once the entries are added; the probes of the videos and of the
 * audios go on side by side (the returned `probing` settles when both are done).
 */
export async function handleFileDrop(
  ctx: IntakeContext,
  dropped: readonly string[],
  target: DropTarget,
): Promise<{ probing: Promise<void> }> {
  const idle = { probing: Promise.resolve() };
  if (dropped.length === 0 || target.taskDisabled) return idle;
  let zoneKind: ZoneKind = target.zoneKind ?? 'auto';
  let paths: string[];
  try {
    paths = await ctx.bridge.expandPaths([...dropped]);
  } catch {
    paths = [...dropped];
  }
  if (!Array.isArray(paths)) paths = [...dropped];
  if (paths.length === 0) return idle;
  // A folder was expanded: its contents were not chosen for this zone, so they are classified on their own.
  if (differsFrom(paths, dropped)) zoneKind = 'auto';
  const { videos, audios, invalidCount } = classifyPaths(paths, zoneKind, ctx.deps);
  const taskId = dropTaskId(ctx.store, target);
  if (taskId === null) return idle;
  const runs: Promise<void>[] = [];
  if (videos.length > 0) {
    ctx.store.addVideos(taskId, videos);
    runs.push(probeVideos(ctx, taskId, videos.filter(isUsable)));
  }
  if (audios.length > 0) {
    ctx.store.addAudios(taskId, audios);
    runs.push(probeAudios(ctx, taskId, audios.filter(isUsable)));
  }
  if (invalidCount > 0 && invalidCount === videos.length + audios.length) {
    ctx.store.addNotification({ level: 'warning', text: ctx.t('notifications.unsupportedDrop', { count: invalidCount }), ttlMs: 4000 });
  }
  return { probing: Promise.all(runs).then(() => undefined) };
}

/** The store's task operations in the form the file-intake flows (browse, drop, probe) take them. */
export function taskStoreOps(store: AppStore): TaskStoreOps {
  const state = () => store.getState();
  return {
    getTasks: () => state().tasks,
    addTask: () => state().addTask(),
    addVideos: (taskId, entries) => state().addVideos(taskId, entries),
    addAudios: (taskId, entries) => state().addAudios(taskId, entries),
    updateVideoProbe: (taskId, entryId, probe) => state().updateVideoProbe(taskId, entryId, probe),
    updateAudioProbe: (taskId, entryId, probe) => state().updateAudioProbe(taskId, entryId, probe),
    setVideoAssetStatus: (taskId, entryId, status, reason) => state().setVideoAssetStatus(taskId, entryId, status, reason),
    setAudioAssetStatus: (taskId, entryId, status, reason) => state().setAudioAssetStatus(taskId, entryId, status, reason),
    addNotification: (notification) => state().addNotification(notification),
  };
}

/** What the browse and drop flows need, bound to a store and the backend. */
export function intakeContextOf(store: AppStore, deps: EntryDeps, t: Translate): IntakeContext {
  return { store: taskStoreOps(store), bridge: backendBridge, deps, t, probes: probeLimiterOf(store) };
}

/**
 * Listens to the desktop window's file drops and drags (both carry the page position); the returned function ends
 * both subscriptions, also one still on its way.
 */
export function listenToWindowFileEvents(onDrop: (payload: unknown) => void, onDrag: (payload: unknown) => void): () => void {
  let stopped = false;
  const unsubscribes: Array<() => void> = [];
  for (const [event, listener] of [
    [BACKEND_EVENTS.fileDrop, onDrop],
    [BACKEND_EVENTS.fileDrag, onDrag],
  ] as const) {
    listenToEvent(event, listener).then(
      (unsubscribe) => (stopped ? unsubscribe() : unsubscribes.push(unsubscribe)),
      (error: unknown) => console.error(`cannot listen to ${event}`, error),
    );
  }
  return () => {
    stopped = true;
    for (const unsubscribe of unsubscribes.splice(0)) unsubscribe();
  };
}
