// The tasks of the batch, each with its videos and audios. Every operation goes through the pure functions of
// `tasks.ts` and stores their result only when it is a new list, so an operation that changes nothing is silent.

import * as taskOps from '../../rules/intake/tasks';
import type { AudioAsset, AudioProbe, FileStatus, Task, VideoAsset, VideoProbe } from '../../rules/types';
import type { SliceCreator, SliceDeps } from './slice';

export interface TasksSlice {
  tasks: Task[];
  addTask(): void;
  removeTask(taskId: string): void;
  duplicateTask(taskId: string): void;
  toggleTask(taskId: string): void;
  reorderTasks(from: number, to: number): void;
  addVideos(taskId: string, entries: VideoAsset[]): void;
  addAudios(taskId: string, entries: AudioAsset[]): void;
  removeVideo(taskId: string, entryId: string): void;
  removeAudio(taskId: string, entryId: string): void;
  reorderVideos(taskId: string, from: number, to: number): void;
  reorderAudios(taskId: string, from: number, to: number): void;
  clearVideos(taskId: string): void;
  clearAudios(taskId: string): void;
  toggleVideoEnabled(taskId: string, entryId: string): void;
  toggleAudioEnabled(taskId: string, entryId: string): void;
  updateVideoProbe(taskId: string, entryId: string, probe: VideoProbe): void;
  updateAudioProbe(taskId: string, entryId: string, probe: AudioProbe): void;
  setVideoAssetStatus(taskId: string, entryId: string, status: FileStatus, reason?: string): void;
  setAudioAssetStatus(taskId: string, entryId: string, status: FileStatus, reason?: string): void;
  clearAllTasks(): void;
  setAudioTrackFields(taskId: string, entryId: string, patch: taskOps.AudioTrackPatch): void;
}

export const createTasksSlice =
  ({ newId }: Pick<SliceDeps, 'newId'>): SliceCreator<TasksSlice> =>
  (set, get) => {
    const setTasks = (change: (tasks: Task[]) => Task[]) => {
      const tasks = get().tasks;
      const next = change(tasks);
      if (next !== tasks) set({ tasks: next });
    };

    return {
      tasks: taskOps.clearAllTasks(newId),
      addTask: () => setTasks((tasks) => taskOps.addTask(tasks, newId)),
      removeTask: (taskId) => setTasks((tasks) => taskOps.removeTask(tasks, taskId)),
      duplicateTask: (taskId) => setTasks((tasks) => taskOps.duplicateTask(tasks, taskId, newId)),
      toggleTask: (taskId) => setTasks((tasks) => taskOps.toggleTask(tasks, taskId)),
      reorderTasks: (from, to) => setTasks((tasks) => taskOps.reorderTasks(tasks, from, to)),
      addVideos: (taskId, entries) => setTasks((tasks) => taskOps.addVideos(tasks, taskId, entries)),
      addAudios: (taskId, entries) => setTasks((tasks) => taskOps.addAudios(tasks, taskId, entries)),
      removeVideo: (taskId, entryId) => setTasks((tasks) => taskOps.removeVideo(tasks, taskId, entryId)),
      removeAudio: (taskId, entryId) => setTasks((tasks) => taskOps.removeAudio(tasks, taskId, entryId)),
      reorderVideos: (taskId, from, to) => setTasks((tasks) => taskOps.reorderVideos(tasks, taskId, from, to)),
      reorderAudios: (taskId, from, to) => setTasks((tasks) => taskOps.reorderAudios(tasks, taskId, from, to)),
      clearVideos: (taskId) => setTasks((tasks) => taskOps.clearVideos(tasks, taskId)),
      clearAudios: (taskId) => setTasks((tasks) => taskOps.clearAudios(tasks, taskId)),
      toggleVideoEnabled: (taskId, entryId) => setTasks((tasks) => taskOps.toggleVideoEnabled(tasks, taskId, entryId)),
      toggleAudioEnabled: (taskId, entryId) => setTasks((tasks) => taskOps.toggleAudioEnabled(tasks, taskId, entryId)),
      updateVideoProbe: (taskId, entryId, probe) =>
        setTasks((tasks) => taskOps.updateVideoProbe(tasks, taskId, entryId, probe)),
      updateAudioProbe: (taskId, entryId, probe) =>
        setTasks((tasks) => taskOps.updateAudioProbe(tasks, taskId, entryId, probe)),
      setVideoAssetStatus: (taskId, entryId, status, reason) =>
        setTasks((tasks) => taskOps.setVideoAssetStatus(tasks, taskId, entryId, status, reason)),
      setAudioAssetStatus: (taskId, entryId, status, reason) =>
        setTasks((tasks) => taskOps.setAudioAssetStatus(tasks, taskId, entryId, status, reason)),
      clearAllTasks: () => set({ tasks: taskOps.clearAllTasks(newId) }),
      setAudioTrackFields: (taskId, entryId, patch) =>
        setTasks((tasks) => taskOps.setAudioTrackFields(tasks, taskId, entryId, patch)),
    };
  };
