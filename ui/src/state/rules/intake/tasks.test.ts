import { describe, expect, it } from 'vitest';
import { audio, audioProbe, sequentialIds, task, video, videoProbe } from '../__fixtures__/media';
import { browseIntoZone, handleFileDrop, type IntakeBridge, type NewNotification, type TaskStoreOps } from '../../flows/fileIntake';
import {
  addTask,
  addVideos,
  classifyPaths,
  clearAllTasks,
  deriveTaskState,
  duplicateTask,
  pairAssets,
  removeTask,
  reorderTasks,
  setAudioAssetStatus,
  toggleAudioEnabled,
  toggleTask,
  toggleVideoEnabled,
  updateAudioProbe,
} from './tasks';
import { AUDIO_EXTENSIONS, VIDEO_EXTENSIONS } from '../media/formats';
import * as ops from './tasks';
import type { AudioAsset, Task, VideoAsset } from '../types';

const deps = () => ({ newId: sequentialIds('e'), nowMs: () => 1234 });

describe('classifyPaths', () => {
  it('names entries and places supported files by extension, whatever the zone', () => {
    const { videos, audios, invalidCount } = classifyPaths(
      ['/m/Clip.MOV', 'C:\\takes\\mix.wav', '/m/archive.tar.gz', '/m/README'],
      'video',
      deps(),
    );
    expect(videos.map((v) => [v.filename, v.stem, v.ext, v.status, v.enabled, v.errorReason])).toEqual([
      ['Clip.MOV', 'Clip', 'mov', 'pending', true, undefined],
      ['archive.tar.gz', 'archive.tar', 'gz', 'error', false, 'errorReasons.notVideo'],
      ['README', 'README', '', 'error', false, 'errorReasons.noExtension'],
    ]);
    expect(audios.map((a) => [a.filename, a.path])).toEqual([['mix.wav', 'C:\\takes\\mix.wav']]);
    expect(invalidCount).toBe(2);
    expect(new Set([...videos, ...audios].map((e) => e.addedAtMs))).toEqual(new Set([1234]));
    expect(videos[0]).not.toHaveProperty('errorReason');
  });

  it.each([
    ['audio', 'audios', 'errorReasons.notAudio'],
    ['auto', 'videos', 'errorReasons.unrecognized'],
  ] as const)('keeps an unsupported file given to %s in the %s with %s', (zone, list, reason) => {
    const result = classifyPaths(['/notes.txt'], zone, deps());
    expect(result[list][0]).toMatchObject({ status: 'error', enabled: false, errorReason: reason });
    expect(result.invalidCount).toBe(1);
  });

  // A native dialog can hand over a folder or a file without a type: it is no media file, whatever the zone.
  it.each(['video', 'audio', 'auto'] as const)('refuses a name without an extension given to %s, saying so', (zone) => {
    const result = classifyPaths(['/home/me/Videos', '/m/take.'], zone, deps());
    const list = zone === 'audio' ? result.audios : result.videos;
    expect(list.map((e) => [e.filename, e.status, e.enabled, e.errorReason])).toEqual([
      ['Videos', 'error', false, 'errorReasons.noExtension'],
      ['take.', 'error', false, 'errorReasons.noExtension'],
    ]);
    expect(result.invalidCount).toBe(2);
  });
});

describe('pairing and task state', () => {
  const videos = [video('/v/1.mov'), video('/v/2.mov')];
  const audios = [audio('/a/1.wav'), audio('/a/2.wav'), audio('/a/3.wav')];

  it('pairs videos outer and audios inner, with the strategy of the counts', () => {
    const { strategy, pairs } = pairAssets(videos, audios);
    expect(strategy).toBe('cross_product');
    expect(pairs.map(([v, a]) => `${v.stem}+${a.stem}`)).toEqual(['1+1', '1+2', '1+3', '2+1', '2+2', '2+3']);
    expect(pairAssets(videos.slice(0, 1), audios).strategy).toBe('one_to_many');
    expect(pairAssets(videos, audios.slice(0, 1)).strategy).toBe('many_to_one');
    expect(pairAssets(videos.slice(0, 1), audios.slice(0, 1)).strategy).toBe('one_to_one');
  });

  it('derives strategy, count and status as files are unchecked, broken and the task disabled', () => {
    let tasks: Task[] = [task('t', 0, [], [])];
    expect(deriveTaskState(tasks[0]!)).toEqual({ pairingStrategy: 'invalid', expectedOutputCount: 0, status: 'empty' });
    tasks = addVideos(tasks, 't', videos);
    tasks = ops.addAudios(tasks, 't', audios);
    expect(tasks[0]).toMatchObject({ pairingStrategy: 'cross_product', expectedOutputCount: 6, status: 'ready' });
    tasks = toggleAudioEnabled(tasks, 't', audios[0]!.id);
    expect(tasks[0]!.expectedOutputCount).toBe(4);
    tasks = toggleTask(tasks, 't');
    expect(tasks[0]).toMatchObject({ pairingStrategy: 'cross_product', expectedOutputCount: 4, status: 'disabled' });
    tasks = ops.clearAudios(tasks, 't');
    expect(tasks[0]).toMatchObject({ expectedOutputCount: 4, status: 'disabled' });
    tasks = toggleTask(tasks, 't');
    expect(tasks[0]).toMatchObject({ pairingStrategy: 'invalid', expectedOutputCount: 0, status: 'partial' });

    const unsupported = classifyPaths(['/x.txt', '/y.doc'], 'auto', deps());
    expect(deriveTaskState(task('u', 0, unsupported.videos, unsupported.audios)).status).toBe('partial');
  });

  it('probe failures uncheck an entry and a later success checks it again', () => {
    let tasks = [task('t', 0, [video('/v/1.mov')], [audio('/a/1.wav', null)])];
    const entryId = tasks[0]!.audios[0]!.id;
    tasks = setAudioAssetStatus(tasks, 't', entryId, 'error');
    expect(tasks[0]!.audios[0]).toMatchObject({ status: 'error', enabled: false, errorReason: 'ffprobe could not read this file.' });
    expect(tasks[0]!.status).toBe('partial');
    tasks = setAudioAssetStatus(tasks, 't', entryId, 'analyzing');
    expect(tasks[0]!.audios[0]).toMatchObject({ status: 'analyzing', enabled: true });
    tasks = updateAudioProbe(tasks, 't', entryId, audioProbe());
    expect(tasks[0]!.audios[0]).toMatchObject({ status: 'ok', enabled: true });
    expect(tasks[0]!.audios[0]).not.toHaveProperty('errorReason');
    expect(tasks[0]!.status).toBe('ready');
    // A result for an entry removed in the meantime changes nothing.
    expect(updateAudioProbe(tasks, 't', 'gone', audioProbe())).toBe(tasks);
  });
});

describe('task list operations', () => {
  const three = () => {
    const ids = sequentialIds('t');
    return addTask(addTask(clearAllTasks(ids), ids), ids);
  };

  it('never removes the first task, whichever task is first', () => {
    const tasks = three();
    expect(removeTask(tasks, tasks[0]!.id)).toBe(tasks);
    const moved = reorderTasks(tasks, 0, 1);
    expect(moved.map((t) => [t.id, t.index])).toEqual([
      [tasks[1]!.id, 0],
      [tasks[0]!.id, 1],
      [tasks[2]!.id, 2],
    ]);
    expect(removeTask(moved, tasks[1]!.id)).toBe(moved);
    expect(removeTask(moved, tasks[0]!.id).map((t) => t.index)).toEqual([0, 1]);
    expect(reorderTasks(tasks, 1, 1)).toBe(tasks);
    expect(reorderTasks(tasks, 0, 3)).toBe(tasks);
  });

  it('duplicates right after the original with copies of the same entries', () => {
    const base = addVideos(three(), 't-2', [video('/v/1.mov')]);
    const copies = duplicateTask(base, 't-2', () => 'copy');
    expect(copies.map((t) => t.id)).toEqual(['t-1', 't-2', 'copy', 't-3']);
    expect(copies.map((t) => t.index)).toEqual([0, 1, 2, 3]);
    expect(copies[2]!.videos[0]).toEqual(base[1]!.videos[0]);
    expect(copies[2]!.videos[0]).not.toBe(base[1]!.videos[0]);
    expect(toggleVideoEnabled(copies, 'copy', copies[2]!.videos[0]!.id)[1]!.videos[0]!.enabled).toBe(true);
  });
});

// ---------------------------------------------------------------------------------------------------------------
// Flows against a plain store built from the pure operations, and a scripted bridge.

function harness(initial: Task[], options: { expand?: (paths: string[]) => Promise<string[]>; browse?: () => Promise<string[]> } = {}) {
  let tasks = initial;
  const notifications: NewNotification[] = [];
  const probed: string[] = [];
  const newTaskIds = sequentialIds('new');
  const store: TaskStoreOps = {
    getTasks: () => tasks,
    addTask: () => (tasks = addTask(tasks, newTaskIds)),
    addVideos: (id, e) => (tasks = addVideos(tasks, id, e)),
    addAudios: (id, e) => (tasks = ops.addAudios(tasks, id, e)),
    updateVideoProbe: (id, e, p) => (tasks = ops.updateVideoProbe(tasks, id, e, p)),
    updateAudioProbe: (id, e, p) => (tasks = ops.updateAudioProbe(tasks, id, e, p)),
    setVideoAssetStatus: (id, e, s, r) => (tasks = ops.setVideoAssetStatus(tasks, id, e, s, r)),
    setAudioAssetStatus: (id, e, s, r) => (tasks = ops.setAudioAssetStatus(tasks, id, e, s, r)),
    addNotification: (n) => notifications.push(n),
  };
  const probe = async (path: string) => {
    probed.push(path);
    if (path.includes('broken')) throw { kind: 'Probe', message: 'ffprobe exited Some(1): moov atom not found' };
  };
  const bridge = {
    browseFiles: options.browse ?? (async () => []),
    expandPaths: options.expand ?? (async (paths: string[]) => paths),
    probeVideo: async (path: string) => (
      await probe(path),
      { ...videoProbe(), formatName: formatOf(path) }
    ),
    probeAudio: async (path: string) => (await probe(path), { ...audioProbe(), formatName: formatOf(path) }),
  } as unknown as IntakeBridge;
  const t = (key: string, params?: Record<string, unknown>) => `${key}:${JSON.stringify(params)}`;
  const ctx = { store, bridge, deps: deps(), t, pickFiles: async () => ['/picked/fallback.mov'] };
  return { ctx, tasks: () => tasks, notifications, probed };
}

const files = (list: (VideoAsset | AudioAsset)[]) => list.map((e) => [e.filename, e.status, e.errorReason ?? null]);

/** What ffprobe names the contents: Matroska for every "disguised" file, else what its extension says. */
const formatOf = (path: string) =>
  path.includes('disguised') ? 'matroska,webm' : path.endsWith('.mov') || path.endsWith('.m4a') ? 'mov,mp4,m4a,3gp,3g2,mj2' : undefined;

describe('formats', () => {
  it('sends every listed extension to its zone, whatever zone it was given to; .mka, .m4a and .ogg are audio', () => {
    const paths = [...VIDEO_EXTENSIONS, ...AUDIO_EXTENSIONS].map((ext) => `/in/f.${ext.toUpperCase()}`);
    for (const zone of ['video', 'audio', 'auto'] as const) {
      const { videos, audios, invalidCount } = classifyPaths(paths, zone, deps());
      expect(videos.map((v) => v.ext)).toEqual(['mp4', 'm4v', 'mov', 'mkv', 'webm', 'ts', 'm2ts', 'mts']);
      expect(audios.map((a) => a.ext)).toEqual([
        'wav', 'w64', 'aif', 'aiff', 'aifc', 'm4a', 'mp3', 'flac', 'ogg', 'oga', 'opus', 'aac', 'ac3', 'eac3', 'mka', 'caf', 'wv',
      ]);
      expect(invalidCount).toBe(0);
    }
  });

  it('flags a file whose contents are not what its extension says, and keeps the others', async () => {
    const h = harness([task('a', 0, [], [])]);
    await (await handleFileDrop(h.ctx, ['/in/clip.mov', '/in/disguised.mov', '/in/mix.m4a', '/in/disguised.m4a', '/in/a.mka'], target('a'))).probing;
    const [only] = h.tasks();
    expect(files(only!.videos)).toEqual([
      ['clip.mov', 'ok', null],
      ['disguised.mov', 'error', 'errorReasons.contentMismatch'],
    ]);
    expect(files(only!.audios)).toEqual([
      ['mix.m4a', 'ok', null],
      ['disguised.m4a', 'error', 'errorReasons.contentMismatch'],
      ['a.mka', 'ok', null],
    ]);
    expect(only!.videos[1]!.enabled).toBe(false);
  });
});

const target = (taskId: string | null, zoneKind: 'video' | 'audio' | null = null, taskDisabled = false) => ({ taskId, zoneKind, taskDisabled });

describe('dropping files', () => {

  it('adds to the zone under the drop, by extension, and probes each list', async () => {
    const h = harness([task('a', 0, [], [])]);
    const { probing } = await handleFileDrop(h.ctx, ['/in/mix.wav', '/in/broken.mov', '/in/notes.txt'], target('a', 'audio'));
    await probing;
    const [only] = h.tasks();
    expect(files(only!.audios)).toEqual([
      ['mix.wav', 'ok', null],
      ['notes.txt', 'error', 'errorReasons.notAudio'],
    ]);
    expect(files(only!.videos)).toEqual([['broken.mov', 'error', 'ffprobe could not read this file. It may be unsupported or corrupted.']]);
    expect(h.probed.sort()).toEqual(['/in/broken.mov', '/in/mix.wav']);
    expect(h.notifications).toEqual([]);
  });

  it('classifies the contents of an expanded folder on their own', async () => {
    const h = harness([task('a', 0, [], [])], { expand: async () => ['/dir/clip.mov', '/dir/readme.md'] });
    await handleFileDrop(h.ctx, ['/dir'], target('a', 'video'));
    expect(h.tasks()[0]!.videos[1]!.errorReason).toBe('errorReasons.unrecognized');
  });

  it('finds a task outside any card: the first without files, else a new one', async () => {
    const full = task('full', 0, [video('/v.mov')], []);
    const h = harness([full, task('empty', 1, [], [])]);
    await handleFileDrop(h.ctx, ['/x/a.mov'], target(null));
    expect(h.tasks()[1]!.videos).toHaveLength(1);
    await handleFileDrop(h.ctx, ['/x/b.mov'], target(null));
    expect(h.tasks().map((t) => [t.id, t.index, t.videos.length])).toEqual([
      ['full', 0, 1],
      ['empty', 1, 1],
      ['new-1', 2, 1],
    ]);
  });

  it('ignores drops on disabled tasks and empty drops, and warns when nothing was supported', async () => {
    const h = harness([task('a', 0, [], [], false)]);
    await handleFileDrop(h.ctx, ['/x/a.mov'], target('a', 'video', true));
    await handleFileDrop(h.ctx, [], target('a'));
    expect(h.tasks()[0]!.videos).toEqual([]);

    const failing = harness([task('a', 0, [], [])], { expand: () => Promise.reject('expand refused') });
    await handleFileDrop(failing.ctx, ['/x/1.txt', '/x/2.txt'], target('a', 'video'));
    expect(failing.tasks()[0]!.videos).toHaveLength(2);
    expect(failing.notifications).toEqual([{ level: 'warning', text: 'notifications.unsupportedDrop:{"count":2}', ttlMs: 4000 }]);
  });
});

describe('browsing into a zone', () => {
  it('falls back to the web view picker and probes before returning', async () => {
    const h = harness([task('a', 0, [], [])], { browse: () => Promise.reject({ kind: 'Shell', message: 'no dialog' }) });
    await browseIntoZone(h.ctx, 'a', 'video');
    expect(files(h.tasks()[0]!.videos)).toEqual([['fallback.mov', 'ok', null]]);
  });

  it('refuses a picked folder with its reason on the row, and the toast counts it', async () => {
    const h = harness([task('a', 0, [], [])], { browse: async () => ['/home/me/Videos'] });
    await browseIntoZone(h.ctx, 'a', 'video');
    expect(files(h.tasks()[0]!.videos)).toEqual([['Videos', 'error', 'errorReasons.noExtension']]);
    expect(h.notifications).toEqual([{ level: 'info', text: 'notifications.allFilesInvalid:{"count":1}', ttlMs: 5000 }]);
  });

  it('tells the user when every picked file is unsupported, and adds them all the same', async () => {
    const h = harness([task('a', 0, [], [])], { browse: async () => ['/x/a.txt'] });
    await browseIntoZone(h.ctx, 'a', 'audio');
    expect(h.tasks()[0]!.audios).toHaveLength(1);
    expect(h.notifications).toEqual([{ level: 'info', text: 'notifications.allFilesInvalid:{"count":1}', ttlMs: 5000 }]);
  });
});
