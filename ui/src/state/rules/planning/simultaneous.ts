// How many operations a run has going at once, and how many files are probed at once: the batch setting
// "Simultaneous operations" ("auto" or 1 to 8), what the plan carries for the backend, and what "auto" comes to
// for the UI's own probing.
import type { SimultaneousOperationsSetting } from '../types';

export const SIMULTANEOUS_MAX = 8;
/** "Auto" is the machine's cores, at most this many (ffmpeg's AAC encoder and ffprobe each keep one core busy). */
export const AUTO_CAP = 4;
/** What "auto" counts as until the backend has said how many cores there are. */
export const CORES_UNTIL_KNOWN = 2;

export const SIMULTANEOUS_CHOICES: readonly SimultaneousOperationsSetting[] = ['auto', 1, 2, 3, 4, 5, 6, 7, 8];

/** A number the setting can hold (1 to 8), else null. */
function fixedCount(value: unknown): number | null {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= SIMULTANEOUS_MAX ? value : null;
}

/**
 * The plan's `simultaneousOperations`: 0 for "auto" (the backend decides from its cores), else the number. A value
 * the setting cannot hold (a hand-edited preset) counts as "auto", so the plan always decodes.
 */
export function planSimultaneousOperations(setting: unknown): number {
  return fixedCount(setting) ?? 0;
}

/** How many at once the setting comes to on a machine of `cores` cores (null while unknown); at least 1. */
export function resolveSimultaneous(setting: unknown, cores: number | null): number {
  const fixed = fixedCount(setting);
  if (fixed !== null) return fixed;
  const known = typeof cores === 'number' && Number.isInteger(cores) && cores >= 1 ? cores : CORES_UNTIL_KNOWN;
  return Math.min(known, AUTO_CAP);
}

/** The select's option value of a setting ("auto", "1" … "8"; anything else matches no option), and back. */
export const simultaneousOptionValue = (setting: unknown): string => String(setting);
export function simultaneousFromOption(value: string): SimultaneousOperationsSetting {
  const count = fixedCount(Number(value));
  return count === null ? 'auto' : (count as SimultaneousOperationsSetting);
}
