// The text shown when a probe fails, read from the error the backend gave (a record, JSON text or plain text): by
// its code where it has one, else by its words, as the backend wrote them before it gave codes.

import { isRecord } from '../records';

/** Shown when a failed probe gives no reason of its own. */
export const DEFAULT_PROBE_FAILURE = 'ffprobe could not read this file.';

const MAX_PROBE_LINE = 240;

interface ProbeError {
  kind: string | null;
  code: string | null;
  message: string;
}

function errorKindAndMessage(error: unknown): ProbeError {
  const fromRecord = (record: Record<string, unknown>) => ({
    kind: typeof record.kind === 'string' ? record.kind : null,
    code: typeof record.code === 'string' ? record.code : null,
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
    return { kind: null, code: null, message: error };
  }
  if (error instanceof Error) return { kind: null, code: null, message: error.message };
  if (typeof error === 'object' && error !== null) return fromRecord(error as Record<string, unknown>);
  return { kind: null, code: null, message: String(error) };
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

const UNAVAILABLE = 'ffprobe is unavailable. Check ffmpeg/ffprobe installation.';

/** The backend's probe failure codes whose text is always the same. */
const TEXT_OF_CODE: Readonly<Record<string, string>> = {
  no_ffprobe: UNAVAILABLE,
  no_video_stream: 'No video stream found in this file.',
  no_audio_stream: 'No audio stream found in this file.',
  not_found: 'File is missing or was moved.',
  no_permission: 'No permission to read this file.',
};

/** ffprobe's words for a file it cannot read at all. */
const saysUnreadable = (lower: string) => ['moov atom not found', 'invalid data found', 'unsupported'].some((words) => lower.includes(words));

/**
 * The text of a coded failure: fixed where the code says it all; a file ffprobe refused by ffprobe's words; any
 * other (not_a_file, unreadable, timed_out, too_large, invalid_path, stopped, unknown_kind) with its own words.
 */
function textOfCode(code: string, kind: string | null, line: string): string {
  const fixed = TEXT_OF_CODE[code];
  if (fixed !== undefined) return fixed;
  if (kind === 'Sidecar') return UNAVAILABLE;
  if (code === 'not_media' && saysUnreadable(line.toLowerCase())) return UNREADABLE;
  return line !== '' ? `ffprobe could not read this file: ${line}` : DEFAULT_PROBE_FAILURE;
}

/** The text shown for a failed probe (the same in both languages). */
export function probeErrorMessage(error: unknown): string {
  const { kind, code, message } = errorKindAndMessage(error);
  const line = firstMeaningfulLine(message);
  if (code !== null) return textOfCode(code, kind, line);
  // A failure without a code (a backend from before codes, a transport's own error): told by its words.
  const lower = line.toLowerCase();
  const has = (...needles: string[]) => needles.some((needle) => lower.includes(needle));
  if (kind === 'Sidecar' || has('sidecar unavailable', 'ffprobe spawn error')) return UNAVAILABLE;
  if (has('no video stream found')) return 'No video stream found in this file.';
  if (has('no audio stream found')) return 'No audio stream found in this file.';
  if (has('moov atom not found')) return UNREADABLE;
  if (has('no such file', 'not found', 'cannot find')) return 'File is missing or was moved.';
  if (has('permission denied', 'operation not permitted', 'access is denied')) return 'No permission to read this file.';
  if (has('invalid data found', 'unsupported')) return UNREADABLE;
  if (line !== '') return `ffprobe could not read this file: ${line}`;
  return DEFAULT_PROBE_FAILURE;
}
