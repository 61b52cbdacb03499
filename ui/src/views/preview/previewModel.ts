// What the plan preview, the progress strip and the execution summary show, worked out from the plan as plain
// functions: the views only lay these values out.

import { estimateOutputBytes, estimatePlanBytes, formatBytes } from '../../state/rules/planning/sizeEstimate';
import { validationClass, validationHelpSection } from '../../state/rules/planning/validation';
import { levelText } from '../../state/rules/planning/loudness';
import type {
  AudioTrack,
  ExecutionPlan,
  ExecutionSummary,
  OperationStatus,
  ReplacementOperation,
  ValidationCode,
  ValidationEntry,
} from '../../state/rules/types';

// ---------------------------------------------------------------------------------------------------------------
// Formatting

const pad2 = (value: number) => String(value).padStart(2, '0');

/** Seconds as minutes and seconds, minutes never wrapping into hours (3725 → "62:05"); "—" when unreadable. */
export function mmss(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '—';
  const whole = Math.round(seconds);
  return `${pad2(Math.floor(whole / 60))}:${pad2(whole % 60)}`;
}

/** An estimated size with its "~"; "…" while nothing is known. */
export function estimateText(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined) return '…';
  return `~${formatBytes(bytes)}`;
}

/** Keeps both ends of a long name, where names usually differ (take numbers, language suffixes). */
export function middleTruncate(text: string, max: number): string {
  const chars = Array.from(text);
  if (chars.length <= max) return text;
  const tail = Math.max(4, Math.floor(0.4 * max));
  const head = max - tail - 1;
  if (head < 1) return `${chars.slice(0, Math.max(0, max - 1)).join('')}…`;
  return `${chars.slice(0, head).join('')}…${chars.slice(chars.length - tail).join('')}`;
}

/** A run's length: "4:07" below an hour, "1:02:05" from an hour on. */
export function runTime(ms: number): string {
  const total = Number.isFinite(ms) && ms > 0 ? Math.round(ms / 1000) : 0;
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  return hours > 0 ? `${hours}:${pad2(minutes)}:${pad2(seconds)}` : `${minutes}:${pad2(seconds)}`;
}

// ---------------------------------------------------------------------------------------------------------------
// Size estimates, remembered per operation object: during a run only the operation an event touched is new

const estimates = new WeakMap<ReplacementOperation, number | null>();

export function operationEstimate(operation: ReplacementOperation): number | null {
  let bytes = estimates.get(operation);
  if (bytes === undefined) {
    bytes = estimateOutputBytes(operation);
    estimates.set(operation, bytes);
  }
  return bytes;
}

/** Sum of the known estimates; null when no operation has one. */
export function totalEstimate(operations: readonly ReplacementOperation[]): number | null {
  return estimatePlanBytes(operations, operationEstimate);
}

export function durationText(seconds: number): string {
  return Number.isFinite(seconds) && seconds > 0 ? mmss(seconds) : '…';
}

// ---------------------------------------------------------------------------------------------------------------
// Header row

export type BadgeTone = 'grey' | 'red' | 'amber' | 'green';

export interface NoteRow {
  code: ValidationCode;
  /** The first entry of the row (of its code, or of its code and context): its text is the row's text. */
  entry: ValidationEntry;
  /** How many entries carry the code. */
  count: number;
  helpSection: string;
}

export interface PlanHeader {
  operations: number;
  tone: BadgeTone;
  /** Number of error-class entries. */
  errors: number;
  /** Number of warnings: one per distinct code, and one per row of the codes listed with their text. */
  warnings: number;
  /** Number of note rows: distinct codes, and distinct texts of the codes that name what they are about. */
  notes: number;
  /** A name conflict is among the errors, so the conflict hint is offered. */
  conflict: boolean;
  /** The first output that would overwrite a file on the board, for its hint; null when none would. */
  overwritten: string | null;
  /** Operations not named yet because their files are still being probed (0 when every name is known). */
  awaitingNames: number;
  /** Pairs whose sync is still being found. */
  awaitingSync: number;
  /** New audios still measured for the delivery profile. */
  awaitingLoudness: number;
  noteRows: NoteRow[];
  /** Errors shown with their text beside the header (a picture the output container cannot take), one per text. */
  errorRows: NoteRow[];
  /** Warnings shown with their text in amber (a stream the output leaves out), one per text. */
  warningRows: NoteRow[];
  /** The outputs that would replace files already there, for the amber row; null when none would. */
  existing: ExistingOutputsRow | null;
}

export interface ExistingOutputsRow {
  count: number;
  /** The first few file names, joined. */
  names: string;
  /** How many more there are beyond the names. */
  more: number;
}

/**
 * Note codes whose text names what it is about (a container, codecs, streams): one row for each distinct text, so a
 * batch of several containers or codecs shows every transcode, conversion and drop, not only the first.
 */
const NOTES_BY_CONTEXT: ReadonlySet<string> = new Set([
  'LOUDNESS_GAIN',
  'INCOMPATIBLE_AUDIO_TRANSCODE',
  'SUBTITLES_CONVERTED',
  'VIDEO_WITHOUT_AUDIO',
  'AUDIO_WITHOUT_VIDEO',
  'AUDIO_MATCH_TIE',
  'OFFSET_TRANSCODE',
  'ORIGINAL_AUDIO_UNKNOWN',
  'LANGUAGE_NOT_TAGGABLE',
  'SYNC_NO_REFERENCE',
  'SPEED_CONFORM',
  'CHANNELS_TRANSCODE',
  'TRACK_FLAG_NOT_CARRIED',
]);

/** Error codes whose entries are listed with their text; the others have hints of their own or show elsewhere. */
const LISTED_ERRORS: ReadonlySet<string> = new Set(['VIDEO_CODEC_UNSUPPORTED', 'OFFSET_DROPS_TRACK', 'CONFLICT_SAME_FILE']);

/** Warning codes whose entries are listed with their text, one row per distinct text. */
const LISTED_WARNINGS: ReadonlySet<string> = new Set([
  'STREAMS_DROPPED',
  'SYNC_NO_MATCH',
  'SYNC_UNSURE',
  'SYNC_FAILED',
  // Each names its audio and what its measurement found.
  'LOUDNESS_FAILED',
  'AUDIO_CUT_SHORT',
  'LOUDNESS_SILENT',
  'LOUDNESS_TOO_SHORT',
  'LOUDNESS_MISS',
  'TRUE_PEAK_MISS',
  'LOUDNESS_GAIN_CAPPED',
  'STEMS_INCOMPLETE',
  'STEMS_MISMATCH',
  'CHANNELS_NOT_APPLICABLE',
]);

/** Everything the header row and the notes list show; null for a plan without operations (the empty panel). */
export function planHeader(plan: ExecutionPlan | null): PlanHeader | null {
  if (plan === null || !(plan.totals.operations > 0)) return null;
  let errors = 0;
  let awaitingNames = 0;
  let awaitingSync = 0;
  let awaitingLoudness = 0;
  const warningCodes = new Set<string>();
  const notes = new Map<string, NoteRow>();
  const listed = new Map<string, NoteRow>();
  const listedWarnings = new Map<string, NoteRow>();
  const countRow = (rows: Map<string, NoteRow>, key: string, entry: ValidationEntry) => {
    const row = rows.get(key);
    if (row) row.count += 1;
    else rows.set(key, { code: entry.code, entry, count: 1, helpSection: validationHelpSection(entry.code) ?? 'faq' });
  };
  for (const entry of [...plan.errors, ...plan.warnings]) {
    const displayClass = validationClass(entry.code);
    if (displayClass === 'error') {
      errors += 1;
      if (LISTED_ERRORS.has(entry.code)) countRow(listed, `${entry.code}:${JSON.stringify(entry.context ?? {})}`, entry);
    }
    else if (displayClass === 'pending') {
      if (entry.code === 'SYNC_PENDING') awaitingSync += Number(entry.context?.count ?? 0) || 0;
      else if (entry.code === 'LOUDNESS_PENDING') awaitingLoudness += Number(entry.context?.count ?? 0) || 0;
      else awaitingNames += Number(entry.context?.count ?? 0) || 0;
    }
    else if (displayClass === 'warning') {
      if (LISTED_WARNINGS.has(entry.code)) countRow(listedWarnings, `${entry.code}:${JSON.stringify(entry.context ?? {})}`, entry);
      else warningCodes.add(entry.code);
    }
    else countRow(notes, NOTES_BY_CONTEXT.has(entry.code) ? `${entry.code}:${JSON.stringify(entry.context ?? {})}` : entry.code, entry);
  }
  const warnings = warningCodes.size + listedWarnings.size;
  // While names are still being worked out the plan is neither wrong nor ready.
  const tone: BadgeTone = errors > 0 ? 'red' : awaitingNames > 0 || awaitingSync > 0 || awaitingLoudness > 0 ? 'grey' : warnings > 0 ? 'amber' : 'green';
  const overwrite = plan.errors.find((entry) => entry.code === 'OUTPUT_OVERWRITES_SOURCE');
  return {
    operations: plan.totals.operations,
    tone,
    errors,
    warnings,
    notes: notes.size,
    conflict: errors > 0 && plan.errors.some((entry) => entry.code === 'CONFLICT_NAMES' || entry.code === 'CONFLICT_SAME_FILE'),
    overwritten: overwrite ? String(overwrite.context?.path ?? '') : null,
    awaitingNames,
    awaitingSync,
    awaitingLoudness,
    noteRows: [...notes.values()],
    errorRows: [...listed.values()],
    warningRows: [...listedWarnings.values()],
    existing: existingRow(plan),
  };
}

function existingRow(plan: ExecutionPlan): ExistingOutputsRow | null {
  const entry = plan.warnings.find((warning) => warning.code === 'OUTPUTS_EXIST');
  const count = Number(entry?.context?.count ?? 0);
  if (entry === undefined || !(count > 0)) return null;
  return { count, names: String(entry.context?.names ?? ''), more: Number(entry.context?.more ?? 0) || 0 };
}

// ---------------------------------------------------------------------------------------------------------------
// A new track's loudness on its line of the list

/** The loudness warnings a track's line marks, with the short text each is marked by. */
const TRACK_LOUDNESS_WARNINGS: Readonly<Partial<Record<ValidationCode, string>>> = {
  LOUDNESS_MISS: 'qc.preview.miss',
  TRUE_PEAK_MISS: 'qc.preview.truePeak',
  LOUDNESS_SILENT: 'qc.preview.silent',
  LOUDNESS_TOO_SHORT: 'qc.preview.tooShort',
  AUDIO_CUT_SHORT: 'qc.preview.cutShort',
  LOUDNESS_FAILED: 'qc.preview.failed',
};

/**
 * The plan's loudness warnings by the audio file they name. The planner warns of an audio once, on the first
 * output that takes it; every output that takes the same file shows it.
 */
export function loudnessWarningsByFile(plan: Pick<ExecutionPlan, 'warnings'>): Map<string, ValidationEntry[]> {
  const byFile = new Map<string, ValidationEntry[]>();
  for (const entry of plan.warnings) {
    if (TRACK_LOUDNESS_WARNINGS[entry.code] === undefined && entry.code !== 'LOUDNESS_GAIN_CAPPED') continue;
    const file = entry.context?.file;
    if (typeof file !== 'string' || file === '') continue;
    const list = byFile.get(file);
    if (list) list.push(entry);
    else byFile.set(file, [entry]);
  }
  return byFile;
}

export interface TrackLoudnessPart {
  i18nKey: string;
  params: Record<string, string>;
  warning: boolean;
}

/**
 * What a new track's line says of its loudness: the gain that normalises it and where it lands ("+6.90 dB to
 * −23.0 LUFS"), marked when the true-peak ceiling holds it short; or, measured only, its loudness when a warning
 * names it, and each warning's short text. Nothing for a track the profile passes as it is, or without a profile.
 */
export function trackLoudnessParts(
  track: Pick<AudioTrack, 'gainDb' | 'loudness'>,
  warnings: readonly ValidationEntry[],
): TrackLoudnessPart[] {
  const parts: TrackLoudnessPart[] = [];
  const capped = track.loudness?.capped === true || warnings.some((entry) => entry.code === 'LOUDNESS_GAIN_CAPPED');
  if (track.gainDb !== undefined && track.gainDb !== 0) {
    const reaches = track.loudness?.reachesLufs;
    const gain = `${track.gainDb < 0 ? '\u2212' : '+'}${Math.abs(track.gainDb).toFixed(2)}`;
    parts.push({
      i18nKey: capped ? 'qc.preview.gainCapped' : 'qc.preview.gain',
      params: { gain, reaches: reaches === undefined ? '—' : levelText(reaches) },
      warning: capped,
    });
  } else if (capped) {
    // A quiet track whose peaks already pass the ceiling gets no gain at all.
    const lufs = track.loudness?.integratedLufs;
    parts.push({ i18nKey: 'qc.preview.gainCapped', params: { gain: '+0.00', reaches: lufs === null || lufs === undefined ? '—' : levelText(lufs) }, warning: true });
  }
  const marks = warnings.map((entry) => TRACK_LOUDNESS_WARNINGS[entry.code]).filter((key): key is string => key !== undefined);
  if (marks.length > 0 && parts.length === 0 && typeof track.loudness?.integratedLufs === 'number') {
    parts.push({ i18nKey: 'qc.preview.measured', params: { lufs: levelText(track.loudness.integratedLufs) }, warning: false });
  }
  for (const key of [...new Set(marks)]) parts.push({ i18nKey: key, params: {}, warning: true });
  return parts;
}

// ---------------------------------------------------------------------------------------------------------------
// Progress strip

export interface RunProgress {
  /** Filled width of the bar, 0 to 100: the share of the planned duration done. */
  percent: number;
  /** One operation after another (the plan runs one at a time): the strip names "Operation N of M". */
  oneAtATime: boolean;
  /** The operation a one-at-a-time run is at: the finished ones + 1, at most the total. */
  current: number;
  total: number;
  /** Operations that have ended, whatever their ending. */
  done: number;
  running: number;
  /** Operations whose state the page does not know: it lost its server while they were queued or running. */
  unknown: number;
  /** Output names of the running operations, in plan order. */
  runningNames: string[];
}

const FINISHED: ReadonlySet<OperationStatus> = new Set(['success', 'failed', 'cancelled', 'skipped']);

/**
 * The strip of a running plan: how many operations are done and running out of the total, and the share of the
 * planned duration done, each running operation counting with its own progress. An operation of unknown length
 * weighs as much as the known ones do on average (all alike when none is known).
 */
export function runProgress(plan: ExecutionPlan | null): RunProgress | null {
  if (plan === null || plan.status !== 'running') return null;
  const operations = plan.operations;
  const total = operations.length;
  let known = 0;
  let knownCount = 0;
  for (const operation of operations) {
    const seconds = operation.effectiveDurationSec;
    if (Number.isFinite(seconds) && seconds > 0) {
      known += seconds;
      knownCount += 1;
    }
  }
  const fallback = knownCount > 0 ? known / knownCount : 1;
  let done = 0;
  let whole = 0;
  let reached = 0;
  let unknown = 0;
  const runningNames: string[] = [];
  for (const operation of operations) {
    const seconds = operation.effectiveDurationSec;
    const weight = Number.isFinite(seconds) && seconds > 0 ? seconds : fallback;
    whole += weight;
    if (FINISHED.has(operation.status)) {
      done += 1;
      reached += weight;
    } else if (operation.status === 'running') {
      runningNames.push(operation.output.filename);
      reached += weight * clampFraction(operation.progress);
    } else if (operation.status === 'unknown') {
      unknown += 1;
    }
  }
  const percent = whole > 0 ? Math.min(100, Math.round((100 * reached) / whole)) : 0;
  return {
    percent,
    oneAtATime: plan.simultaneousOperations === undefined || plan.simultaneousOperations === 1,
    current: Math.min(done + 1, Math.max(total, 1)),
    total,
    done,
    running: runningNames.length,
    unknown,
    runningNames,
  };
}

/** How many running outputs the strip names; the rest are counted ("+2"). */
export const NAMED_RUNNING = 2;

function clampFraction(value: number | undefined): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 0;
  return Math.min(1, Math.max(0, value));
}

/** Width of an operation's own bar, or null when it shows none. */
export function operationBarPercent(operation: Pick<ReplacementOperation, 'status' | 'progress'>): number | null {
  if (operation.status !== 'running' || typeof operation.progress !== 'number') return null;
  return Math.round(100 * clampFraction(operation.progress));
}

export const STATUS_MARK: Record<OperationStatus, string> = {
  queued: '·',
  running: '▶',
  success: '✓',
  failed: '✕',
  cancelled: '—',
  skipped: '↷',
  unknown: '?',
};

// ---------------------------------------------------------------------------------------------------------------
// Copy plan: a tab-separated table that pastes into a spreadsheet; its header is English in both languages

const COPY_HEADER = ['Video', 'Audio', 'Result', 'Duration', '~Size'];

export function planAsText(operations: readonly ReplacementOperation[]): string {
  const lines = [COPY_HEADER.join('\t')];
  let seconds = 0;
  for (const operation of operations) {
    lines.push(
      [
        operation.source.video.filename,
        // Every new track of a file per video, in output order.
        operation.audioTracks?.map((track) => track.audio.filename).join(', ') ?? operation.source.audio.filename,
        operation.output.filename || '…',
        durationText(operation.effectiveDurationSec),
        estimateText(operationEstimate(operation)),
      ].join('\t'),
    );
    seconds += finiteOrZero(operation.effectiveDurationSec);
  }
  lines.push('');
  lines.push(`Total: ${operations.length} ops · ${mmss(seconds)} · ${estimateText(totalEstimate(operations))}`);
  return lines.join('\n');
}

const finiteOrZero = (value: number) => (Number.isFinite(value) ? value : 0);

// ---------------------------------------------------------------------------------------------------------------
// Execution summary

export function summaryTitleKey(summary: Pick<ExecutionSummary, 'failed' | 'cancelled'>): string {
  if (summary.cancelled > 0) return 'summary.titleCancelled';
  return summary.failed > 0 ? 'summary.titleWithErrors' : 'summary.titleCompleted';
}

export interface SummaryBadge {
  tone: 'success' | 'skipped' | 'failed' | 'cancelled';
  mark: string;
  count: number;
  i18nKey: string;
}

export function summaryBadges(summary: Pick<ExecutionSummary, 'success' | 'failed' | 'cancelled' | 'skipped'>): SummaryBadge[] {
  const badges: SummaryBadge[] = [{ tone: 'success', mark: '✓', count: summary.success, i18nKey: 'summary.success' }];
  if (summary.skipped > 0) badges.push({ tone: 'skipped', mark: '↷', count: summary.skipped, i18nKey: 'summary.skipped' });
  if (summary.failed > 0) badges.push({ tone: 'failed', mark: '✕', count: summary.failed, i18nKey: 'summary.failed' });
  if (summary.cancelled > 0) {
    badges.push({ tone: 'cancelled', mark: '■', count: summary.cancelled, i18nKey: 'summary.cancelled' });
  }
  return badges;
}

/** One argument as a POSIX shell reads it back: bare when it holds nothing the shell treats specially, else quoted. */
export function shellQuoted(argument: string): string {
  if (/^[\w@%+=:,./-]+$/.test(argument)) return argument;
  return `'${argument.replaceAll("'", `'\\''`)}'`;
}

export interface FailureLogLabels {
  /** The line before the command ("ffmpeg command:"). */
  command: string;
  /** The line before ffmpeg's last words ("ffmpeg's last lines:"). */
  diagnostics: string;
}

/**
 * What "Copy log" puts on the clipboard for a failed operation: its output, the reason as shown, the ffmpeg command
 * as it ran (one line, quoted for a shell) and the last lines ffmpeg said. Those lines are left out when the reason
 * already ends with them (a failed ffmpeg's reason is its own words).
 */
export function failureLogText(
  operation: Pick<ReplacementOperation, 'output' | 'errorMessage' | 'ffmpegArgs' | 'diagnostics'>,
  reason: string | undefined,
  labels: FailureLogLabels,
): string {
  const lines = [operation.output.filename, reason ?? operation.errorMessage ?? ''];
  if (operation.ffmpegArgs !== undefined && operation.ffmpegArgs.length > 0) {
    lines.push('', labels.command, operation.ffmpegArgs.map(shellQuoted).join(' '));
  }
  const said = operation.diagnostics ?? [];
  const words = said.filter((line) => !line.startsWith('… '));
  const told = reason ?? operation.errorMessage ?? '';
  if (said.length > 0 && !(words.length > 0 && told.endsWith(words.join('\n')))) {
    lines.push('', labels.diagnostics, ...said);
  }
  return lines.join('\n');
}
