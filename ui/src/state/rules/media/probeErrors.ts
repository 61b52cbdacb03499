// The text shown when a probe fails, read from the error the backend gave (a record, JSON text or plain text).

import { isRecord } from '../records';

/** Shown when a failed probe gives no reason of its own. */
export const DEFAULT_PROBE_FAILURE = 'ffprobe could not read this file.';

const MAX_PROBE_LINE = 240;

function errorKindAndMessage(error: unknown): { kind: string | null; message: string } {
  const fromRecord = (record: Record<string, unknown>) => ({
    kind: typeof record.kind === 'string' ? record.kind : null,
    message: typeof record.message === 'string' ? record.message : JSON.stringify(record),
  });
  if (typeof error === 'string') {
    try {
      const parsed: unknown = JSON.parse(error);
      if (isRecord(parsed)) {
        return fromRecord(parsed);
      }
    } catch {
      // Plain text: the message itself.
    }
    return { kind: null, message: error };
  }
  if (error instanceof Error) return { kind: null, message: error.message };
  if (typeof error === 'object' && error !== null) return fromRecord(error as Record<string, unknown>);
  return { kind: null, message: String(error) };
}

function firstMeaningfulLine(message: string): string {
  const line = message
    .split(/\r?\n/)
    .map((part) => part.trim())
    .find((part) => part !== '');
  if (line === undefined) return '';
  return line.length > MAX_PROBE_LINE ? `${line.slice(0, MAX_PROBE_LINE - 1)}...` : line;
}

const UNREADABLE = 'ffprobe could not read this file. It may be unsupported or corrupted.';

/** The text shown for a failed probe (the same in both languages). */
export function probeErrorMessage(error: unknown): string {
  const { kind, message } = errorKindAndMessage(error);
  const line = firstMeaningfulLine(message);
  const lower = line.toLowerCase();
  const has = (...needles: string[]) => needles.some((needle) => lower.includes(needle));
  if (kind === 'Sidecar' || has('sidecar unavailable', 'ffprobe spawn error')) {
    return 'ffprobe is unavailable. Check ffmpeg/ffprobe installation.';
  }
  if (has('no video stream found')) return 'No video stream found in this file.';
  if (has('no audio stream found')) return 'No audio stream found in this file.';
  if (has('moov atom not found')) return UNREADABLE;
  if (has('no such file', 'not found', 'cannot find')) return 'File is missing or was moved.';
  if (has('permission denied', 'operation not permitted', 'access is denied')) return 'No permission to read this file.';
  if (has('invalid data found', 'unsupported')) return UNREADABLE;
  if (line !== '') return `ffprobe could not read this file: ${line}`;
  return DEFAULT_PROBE_FAILURE;
}
