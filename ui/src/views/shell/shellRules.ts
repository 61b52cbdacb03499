// The small decisions of the header and the status bar, kept apart from the views so they can be checked alone.
import { folderOf } from '../../state/rules/naming/paths';
import type { BatchSettings, ExecutionPlan, Task } from '../../state/rules/types';


export interface OpenOutputInput {
  lastOutputFolder: string | null;
  settings: Pick<BatchSettings, 'outputMode' | 'customOutputPath'>;
  tasks: readonly Task[];
}

/**
 * The folder "Open output" shows: the last run's output folder; else, for a custom output folder, that folder;
 * else the folder of the first task's first audio (outputs next to the audio) or first video (next to the video).
 * Null when none results, and the button is disabled.
 */
export function openOutputFolder({ lastOutputFolder, settings, tasks }: OpenOutputInput): string | null {
  if (lastOutputFolder) return lastOutputFolder;
  if (settings.outputMode === 'custom') {
    const custom = typeof settings.customOutputPath === 'string' ? settings.customOutputPath : '';
    return custom.trim() === '' ? null : custom;
  }
  const first = tasks[0];
  // any mode this version does not know places outputs next to the audio, as the planner does
  const entry = settings.outputMode === 'near_video' ? first?.videos[0] : first?.audios[0];
  return entry ? folderOf(entry.path, 'shell') : null;
}

/** "Clear all" has something to clear (and so asks first) unless the board is one task without files. */
export function clearAllNeedsConfirmation(tasks: readonly Task[]): boolean {
  return tasks.length > 1 || tasks.some((task) => task.videos.length > 0 || task.audios.length > 0);
}

export interface StatusCounts {
  enabledTasks: number;
  totalTasks: number;
  /** Enabled video entries over all tasks, disabled tasks included. */
  videos: number;
  audios: number;
  operations: number;
  /** Entries of any task that cannot be used; the figure is shown only when above 0. */
  errors: number;
}

export function statusCounts(tasks: readonly Task[], plan: ExecutionPlan | null): StatusCounts {
  const counts: StatusCounts = {
    enabledTasks: 0,
    totalTasks: tasks.length,
    videos: 0,
    audios: 0,
    operations: plan?.totals.operations ?? 0,
    errors: 0,
  };
  for (const task of tasks) {
    if (task.enabled) counts.enabledTasks += 1;
    for (const entry of task.videos) {
      if (entry.enabled) counts.videos += 1;
      if (entry.errorReason) counts.errors += 1;
    }
    for (const entry of task.audios) {
      if (entry.enabled) counts.audios += 1;
      if (entry.errorReason) counts.errors += 1;
    }
  }
  return counts;
}
