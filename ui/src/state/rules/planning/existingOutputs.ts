// What is already at a plan's output paths, as the backend's inspect_outputs tells it: the outputs that would
// replace a file (the amber warning, the question at Start), and two outputs that are one file on disk although
// their paths differ (a link to a folder, a hard link), which is a conflict as a shared name is. And what the
// setting "Existing outputs" makes of it at Start.

import { isRecord } from '../records';
import { validationEntry } from './validation';
import type { ExecutionPlan, ExistingOutputsChoice, ExistingOutputsSetting, ValidationEntry } from '../types';

/** One answer of inspect_outputs. */
export interface OutputInspection {
  path: string;
  exists: boolean;
  realPath: string;
  /** "<device>:<inode>" of the file there; null when nothing is. */
  fileId: string | null;
}

/** The backend refuses more at once; a larger plan goes without the warning and the check by identity. */
export const MAX_INSPECTED_OUTPUTS = 100_000;

/** How many existing outputs the warning names; the rest are counted. */
export const NAMED_EXISTING = 5;

/** The answers of an inspect_outputs reply by path; null for a reply that cannot be read or lacks a path. */
export function inspectionsOf(reply: unknown, paths: readonly string[]): Map<string, OutputInspection> | null {
  if (!isRecord(reply) || !Array.isArray(reply.outputs) || reply.outputs.length !== paths.length) return null;
  const byPath = new Map<string, OutputInspection>();
  for (const item of reply.outputs as unknown[]) {
    if (!isRecord(item) || typeof item.path !== 'string' || typeof item.exists !== 'boolean') return null;
    byPath.set(item.path, {
      path: item.path,
      exists: item.exists,
      realPath: typeof item.realPath === 'string' && item.realPath !== '' ? item.realPath : item.path,
      fileId: typeof item.fileId === 'string' ? item.fileId : null,
    });
  }
  return paths.every((path) => byPath.has(path)) ? byPath : null;
}

/** The plan's distinct output paths (an operation not named yet has none), in plan order. */
export function outputPathsOf(plan: Pick<ExecutionPlan, 'operations'>): string[] {
  const seen = new Set<string>();
  for (const operation of Array.isArray(plan.operations) ? plan.operations : []) {
    const path = operation.output?.fullPath;
    if (path !== '' && path !== undefined) seen.add(path);
  }
  return [...seen];
}

/** The output paths under which a file is already there, in plan order. */
export function existingOutputPaths(plan: Pick<ExecutionPlan, 'operations'>, inspections: ReadonlyMap<string, OutputInspection>): string[] {
  return outputPathsOf(plan).filter((path) => inspections.get(path)?.exists === true);
}

const fileName = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

/** The warning's entry: how many outputs replace a file and the first names, the rest as "+N". */
export function existingOutputsEntry(paths: readonly string[]): ValidationEntry {
  const names = paths.slice(0, NAMED_EXISTING).map(fileName).join(', ');
  return validationEntry('OUTPUTS_EXIST', { count: paths.length, names, more: Math.max(0, paths.length - NAMED_EXISTING) });
}

/**
 * One conflict per file that two or more output paths of the plan lead to, found by the resolved path and by the
 * file's identity where a file is there; outputs that share one path are the name conflict's already.
 */
export function sameFileConflicts(paths: readonly string[], inspections: ReadonlyMap<string, OutputInspection>): ValidationEntry[] {
  const groupOf = new Map<string, string[]>();
  const groups: string[][] = [];
  for (const path of paths) {
    const inspection = inspections.get(path);
    if (inspection === undefined) continue;
    const keys = [`r:${inspection.realPath}`, ...(inspection.fileId === null ? [] : [`i:${inspection.fileId}`])];
    const group = keys.map((key) => groupOf.get(key)).find((found) => found !== undefined);
    if (group) group.push(path);
    else groups.push([path]);
    const into = group ?? groups[groups.length - 1]!;
    for (const key of keys) if (!groupOf.has(key)) groupOf.set(key, into);
  }
  return groups
    .filter((group) => group.length > 1)
    .map((group) => validationEntry('CONFLICT_SAME_FILE', { count: group.length, path: group[0]!, other: group[1]! }));
}

/**
 * The plan with what the inspection tells laid on: the existing outputs' warning and the same-file conflicts, each
 * replacing the ones an earlier inspection of it laid on. The same plan object when nothing changes.
 */
export function withInspection(plan: ExecutionPlan, inspections: ReadonlyMap<string, OutputInspection>): ExecutionPlan {
  const paths = outputPathsOf(plan);
  const existing = existingOutputPaths(plan, inspections);
  const known = (list: readonly ValidationEntry[] | undefined) => (Array.isArray(list) ? list : []);
  const warnings = [...known(plan.warnings).filter((entry) => entry.code !== 'OUTPUTS_EXIST'), ...(existing.length > 0 ? [existingOutputsEntry(existing)] : [])];
  const errors = [...known(plan.errors).filter((entry) => entry.code !== 'CONFLICT_SAME_FILE'), ...sameFileConflicts(paths, inspections)];
  const same = (a: readonly ValidationEntry[], b: readonly ValidationEntry[]) => JSON.stringify(a) === JSON.stringify(b);
  if (same(warnings, plan.warnings) && same(errors, plan.errors)) return plan;
  return { ...plan, warnings, errors };
}

/** What Start sends for the setting once any question is answered: null asks first. */
export function existingOutputsChoice(setting: ExistingOutputsSetting | undefined, existingCount: number): ExistingOutputsChoice | 'ask' {
  if (setting === 'skipComplete') return 'skip-complete';
  if (setting === 'replace' || existingCount === 0) return 'replace';
  return 'ask';
}

/**
 * The plan as sent: with nothing already there and nothing to skip, exactly the plan as it was before the setting
 * existed; otherwise it says what to do with the files that are there.
 */
export function withExistingOutputs(plan: ExecutionPlan, choice: ExistingOutputsChoice, existingCount: number): ExecutionPlan {
  if (choice === 'replace' && existingCount === 0) return plan;
  return { ...plan, existingOutputs: choice };
}

/** The settings' value that the select shows: anything unknown reads as the default. */
export function existingOutputsSetting(value: unknown): ExistingOutputsSetting {
  return value === 'replace' || value === 'skipComplete' ? value : 'ask';
}
