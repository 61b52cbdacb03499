// What the board writes about tasks and files, as plain functions of the records and the translator.
import type { FileEntry, Task } from '../../state/rules/types';

export type Translate = (key: string, params?: Record<string, unknown>) => string;

export interface PairingBadge {
  text: string;
  /** True while the task would produce at least one output. */
  active: boolean;
}

/** The pairing badge: "1×N = 3"; without a usable pairing "—" when the task holds files, else "0". */
export function pairingBadge(
  task: Pick<Task, 'pairingStrategy' | 'expectedOutputCount' | 'videos' | 'audios'>,
  t: Translate,
): PairingBadge {
  const active = task.expectedOutputCount > 0;
  if (task.pairingStrategy !== 'invalid') {
    return { text: `${t(`tasks.strategy.${task.pairingStrategy}`)} = ${task.expectedOutputCount}`, active };
  }
  return { text: task.videos.length + task.audios.length > 0 ? '—' : '0', active };
}

/** Minutes and two-digit seconds, whole seconds rounded down: 187.9 → "3:07". Nothing for no positive length. */
export function formatDuration(seconds: number | undefined | null): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return '';
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

type AnyEntry = Pick<FileEntry<{ durationSec?: number | null }>, 'status' | 'errorReason' | 'probe'>;

export function isInvalid(entry: Pick<FileEntry<unknown>, 'errorReason'>): boolean {
  return entry.errorReason !== undefined;
}

/** The duration column of a file row. */
export function durationText(entry: AnyEntry, t: Translate): string {
  if (isInvalid(entry)) return '';
  if (entry.status === 'analyzing') return t('tasks.probing');
  return formatDuration(entry.probe?.durationSec);
}

/** Unsupported files carry a text key, failed probes a ready text. */
export function errorText(reason: string | undefined, t: Translate): string {
  if (!reason) return '';
  return reason.startsWith('errorReasons.') ? t(reason) : reason;
}
