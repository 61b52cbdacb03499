// Builds an execution plan outside the window, from file paths with their probe records and a formula, the way
// the UI builds it: the files go through the store's own task operations (classification by extension, probe
// results, derived task state) and the plan comes from buildPlan. Scripts use it to hand the backend a real plan.

import { isRecord } from '../rules/records';
import { buildPlan } from '../rules/planning/planner';
import { measuredOf, type MeterReading } from '../rules/planning/loudness';
import { createAppStore } from '../store/store';
import { classifyPaths } from '../rules/intake/tasks';
import { normalizeSettings } from '../rules/settings/settings';
import type { AudioProbe, ExecutionPlan, FormulaItem, IdGenerator, VideoProbe } from '../rules/types';

export interface FileInput {
  path: string;
  /** The probe record as probe_video / probe_audio return it; absent while a file is "still being probed". */
  probe?: VideoProbe | AudioProbe | null;
  /** An audio's language ("und" for none) and offset in milliseconds, as its row would set them. */
  language?: string;
  offsetMs?: number;
}

export interface TaskInput {
  enabled?: boolean;
  videos?: FileInput[];
  audios?: FileInput[];
}

export interface PlanInput {
  tasks: TaskInput[];
  /** Token ids ("video", "separator", ...) or whole formula items; the default formula when absent. */
  formula?: (string | FormulaItem)[];
  /** Batch settings; missing fields take their defaults. */
  settings?: unknown;
  /** The plan's creation time, ISO-8601; now when absent. */
  now?: string;
  /** Under a delivery profile: each audio's `analyze_audio` answer by its path. */
  measurements?: Record<string, unknown>;
}

export class PlanInputError extends Error {}


function readFiles(value: unknown, where: string): FileInput[] {
  if (value === undefined) return [];
  if (!Array.isArray(value)) throw new PlanInputError(`${where} must be a list`);
  return value.map((file, i) => {
    if (!isRecord(file) || typeof file.path !== 'string' || file.path === '') {
      throw new PlanInputError(`${where}[${i}] needs a non-empty "path"`);
    }
    if (file.probe !== undefined && file.probe !== null && !isRecord(file.probe)) {
      throw new PlanInputError(`${where}[${i}].probe must be an object`);
    }
    if (file.language !== undefined && typeof file.language !== 'string') throw new PlanInputError(`${where}[${i}].language must be a string`);
    if (file.offsetMs !== undefined && (typeof file.offsetMs !== 'number' || !Number.isInteger(file.offsetMs))) {
      throw new PlanInputError(`${where}[${i}].offsetMs must be a whole number`);
    }
    return {
      path: file.path,
      probe: (file.probe ?? null) as FileInput['probe'],
      ...(file.language === undefined ? {} : { language: file.language as string }),
      ...(file.offsetMs === undefined ? {} : { offsetMs: file.offsetMs as number }),
    };
  });
}

/** Checks the shape of untrusted input; throws PlanInputError with the place of the first fault. */
export function readPlanInput(value: unknown): PlanInput {
  if (!isRecord(value) || !Array.isArray(value.tasks)) throw new PlanInputError('input needs a "tasks" list');
  const tasks = value.tasks.map((task, i): TaskInput => {
    if (!isRecord(task)) throw new PlanInputError(`tasks[${i}] must be an object`);
    if (task.enabled !== undefined && typeof task.enabled !== 'boolean') {
      throw new PlanInputError(`tasks[${i}].enabled must be a boolean`);
    }
    return {
      enabled: task.enabled as boolean | undefined,
      videos: readFiles(task.videos, `tasks[${i}].videos`),
      audios: readFiles(task.audios, `tasks[${i}].audios`),
    };
  });
  let formula: PlanInput['formula'];
  if (value.formula !== undefined) {
    if (!Array.isArray(value.formula)) throw new PlanInputError('"formula" must be a list');
    formula = value.formula.map((item, i) => {
      if (typeof item === 'string') return item;
      if (isRecord(item) && typeof item.id === 'string' && typeof item.uid === 'string') return { id: item.id, uid: item.uid };
      throw new PlanInputError(`formula[${i}] must be a token id or an {id, uid} item`);
    });
  }
  if (value.now !== undefined && (typeof value.now !== 'string' || Number.isNaN(Date.parse(value.now)))) {
    throw new PlanInputError('"now" must be an ISO-8601 time');
  }
  if (value.measurements !== undefined && !isRecord(value.measurements)) throw new PlanInputError('"measurements" must be an object by path');
  return { tasks, formula, settings: value.settings, now: value.now as string | undefined, measurements: value.measurements as Record<string, unknown> | undefined };
}

export function planFromProbes(input: PlanInput, newId: IdGenerator = () => crypto.randomUUID()): ExecutionPlan {
  const now = input.now === undefined ? new Date() : new Date(input.now);
  const store = createAppStore({ storage: null, newId, now: () => now });
  const ops = () => store.getState();

  const settings = normalizeSettings(input.settings);
  ops().updateSettings(settings);
  if (input.formula !== undefined) {
    ops().setFormula(input.formula.map((item, i) => (typeof item === 'string' ? { id: item, uid: `f-${i + 1}` } : item)));
  }

  input.tasks.forEach((taskInput, index) => {
    if (index > 0) ops().addTask();
    const taskId = ops().tasks[index]!.id;
    const add = (file: FileInput, zone: 'video' | 'audio') => {
      const { videos, audios } = classifyPaths([file.path], zone, { newId, nowMs: () => now.getTime() });
      if (videos.length > 0) {
        ops().addVideos(taskId, videos);
        if (file.probe && videos[0]!.status === 'pending') ops().updateVideoProbe(taskId, videos[0]!.id, file.probe as VideoProbe);
      } else {
        ops().addAudios(taskId, audios);
        if (file.probe && audios[0]!.status === 'pending') ops().updateAudioProbe(taskId, audios[0]!.id, file.probe as AudioProbe);
        if (audios[0] !== undefined && (file.language !== undefined || file.offsetMs !== undefined)) {
          ops().setAudioTrackFields(taskId, audios[0].id, { language: file.language, offsetMs: file.offsetMs });
        }
      }
    };
    for (const file of taskInput.videos ?? []) add(file, 'video');
    for (const file of taskInput.audios ?? []) add(file, 'audio');
    if (taskInput.enabled === false) ops().toggleTask(taskId);
  });

  const readings: Record<string, MeterReading> = {};
  for (const [path, answer] of Object.entries(input.measurements ?? {})) {
    const measured = measuredOf(answer);
    readings[path] = measured === null ? { state: 'failed', message: 'unreadable answer' } : { state: 'done', measured };
  }
  return buildPlan(ops().tasks, ops().settings, now, newId, undefined, undefined, readings);
}
