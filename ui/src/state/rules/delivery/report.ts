// The delivery report: a plain-text account of a finished run, written next to its outputs so that whoever
// receives the files can see what happened to each of them (copied or transcoded, duration, whether the source
// timecode survived, which streams an mp4 could not carry).

import { offsetText, outputTracks, type OutputTrack } from '../planning/dubbing';
import { speedLabel } from '../planning/sync';
import { levelText } from '../planning/loudness';
import { streamDetails } from './qcReportHtml';
import type { QcOutput, QcReport } from './qcReport';
import { layoutText } from '../planning/channels';

/** The report's words for each layout text of the preview. */
const LAYOUT_TEXT: Record<string, 'layoutStems' | 'layoutDownmix' | 'layoutDualMono' | 'layoutPick'> = {
  'channels.layout.stems': 'layoutStems',
  'channels.layout.downmix': 'layoutDownmix',
  'channels.layout.dualMono': 'layoutDualMono',
  'channels.layout.pick': 'layoutPick',
};
import { outputCheckReportValue } from './outputCheck';
import type { AudioAction, ExecutionPlan, ReplacementOperation, VideoAction } from '../types';
import type { ReportTexts } from './reportTexts';

/** The result of probing one successful output again. */
export type TimecodeCheck = { checked: true; timecode?: string } | { checked: false };

/** Per successful operation id; an operation missing here counts as not checked. */
export type TimecodeChecks = Readonly<Record<string, TimecodeCheck>>;

const HEADER_WIDTH = 20;
const OPERATION_WIDTH = 16;
const INDENT = '    ';
const DOUBLE_RULE = '═'.repeat(58);
const RULE = '─'.repeat(58);
const NONE = '—';

type FinishedStatus = 'success' | 'failed' | 'cancelled' | 'skipped';

function isFinished(operation: ReplacementOperation): operation is ReplacementOperation & { status: FinishedStatus } {
  const status = operation.status;
  return status === 'success' || status === 'failed' || status === 'cancelled' || status === 'skipped';
}

/** Whether the output is under its name after the run: written now, or already there and complete. */
const outputIsThere = (status: string) => status === 'success' || status === 'skipped';

/** Fills {{name}} placeholders; a placeholder without a value stays as written. */
export function fillPlaceholders(text: string, values: Record<string, string | number>): string {
  return text.replace(/\{\{\s*([^{}\s]+)\s*\}\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

/** Label, colon and the spaces that make the value start after `width` characters. */
function labelled(label: string, width: number, value: string): string {
  const padding = Math.max(1, width - Array.from(label).length - 1);
  return `${label}:${' '.repeat(padding)}${value}`;
}

const two = (n: number) => String(n).padStart(2, '0');

/** Local date and time as YYYY-MM-DD HH:MM:SS. */
export function formatLocalDateTime(time: Date): string {
  const date = `${time.getFullYear()}-${two(time.getMonth() + 1)}-${two(time.getDate())}`;
  return `${date} ${two(time.getHours())}:${two(time.getMinutes())}:${two(time.getSeconds())}`;
}

/** "TrackWeld_report_YYYY-MM-DD_HH-MM-SS.txt" for the local time. */
export function reportFileName(time: Date): string {
  const date = `${time.getFullYear()}-${two(time.getMonth() + 1)}-${two(time.getDate())}`;
  return `TrackWeld_report_${date}_${two(time.getHours())}-${two(time.getMinutes())}-${two(time.getSeconds())}.txt`;
}

/** HH:MM:SS from one hour on, MM:SS below, whole seconds; "—" for nothing to show. */
export function formatReportDuration(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds <= 0) return NONE;
  const whole = Math.floor(seconds);
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = whole % 60;
  return hours > 0 ? `${two(hours)}:${two(minutes)}:${two(rest)}` : `${two(minutes)}:${two(rest)}`;
}

function videoText(action: VideoAction, texts: ReportTexts): string {
  if (action.type !== 're_encode') return texts.videoCopy;
  const reasons: Record<string, string> = {
    freeze_frame: texts.videoReasonFreezeFrame,
    black_frame: texts.videoReasonBlackFrame,
  };
  const reason = reasons[action.reason];
  return reason === undefined ? texts.videoReEncode : `${texts.videoReEncode} (${reason})`;
}

function audioText(action: AudioAction, texts: ReportTexts): string {
  if (action.type !== 'transcode') return texts.audioCopy;
  const codec = (action.codec || 'aac').toUpperCase();
  const bitrate = Number.isFinite(action.bitrateKbps) ? action.bitrateKbps : 256;
  return `${texts.audioTranscode} ${codec} ${bitrate} kbps`;
}

function statusText(status: FinishedStatus, texts: ReportTexts): string {
  if (status === 'success') return texts.statusSuccess;
  if (status === 'skipped') return texts.statusSkipped;
  return status === 'failed' ? texts.statusFailed : texts.statusCancelled;
}

function timecodeLines(
  operation: ReplacementOperation & { status: FinishedStatus },
  check: TimecodeCheck | undefined,
  texts: ReportTexts,
): string[] {
  const source = operation.source.video.probe?.timecode;
  if (source === undefined) return [];
  if (outputIsThere(operation.status) && check?.checked) {
    if (check.timecode !== undefined) {
      return [INDENT + labelled(texts.timecodeLabel, OPERATION_WIDTH, fillPlaceholders(texts.timecodeKept, { tc: check.timecode }))];
    }
    return [INDENT + texts.timecodeLostLine1, INDENT + fillPlaceholders(texts.timecodeLostLine2, { tc: source })];
  }
  return [
    INDENT + texts.timecodeCheckFailedLine1,
    INDENT + fillPlaceholders(texts.timecodeCheckFailedLine2, { tc: source }),
  ];
}

/** The backend's check of the written output: passed, not made, or what it found. */
function outputCheckLines(operation: ReplacementOperation, texts: ReportTexts): string[] {
  const value = outputCheckReportValue(operation.outputCheck, texts);
  return value === undefined ? [] : [INDENT + labelled(texts.checkLabel, OPERATION_WIDTH, value)];
}

function droppedStreamLines(operation: ReplacementOperation, texts: ReportTexts): string[] {
  const probe = operation.source.video.probe;
  if (!probe) return [];
  const lines: string[] = [];
  const dropped = (template: string, count: number) =>
    `${INDENT}${fillPlaceholders(template, { count })} — ${texts.droppedNotInMp4}`;
  if (probe.nonTimecodeDataStreams > 0) lines.push(dropped(texts.droppedDataStreams, probe.nonTimecodeDataStreams));
  if (probe.attachmentStreams > 0) lines.push(dropped(texts.droppedAttachments, probe.attachmentStreams));
  return lines;
}

const VERDICT_TEXT = {
  matched: 'syncMatched',
  unsure: 'syncUnsure',
  no_match: 'syncNoMatch',
  no_reference: 'syncNoReference',
} as const satisfies Record<string, keyof ReportTexts>;

/**
 * A new track's speed and sync, after its offset: ", speed 25 → 23.976, found (matched, 97 % sure)"; nothing for a
 * track planned under manual offsets.
 */
function syncText(track: OutputTrack, texts: ReportTexts): string {
  const parts: string[] = [];
  const layout = layoutText(track.channels, (key, params) => fillPlaceholders(texts[LAYOUT_TEXT[key] ?? 'layoutStems'], (params ?? {}) as Record<string, string | number>));
  if (layout !== null) parts.push(layout);
  if (track.speed !== undefined) parts.push(fillPlaceholders(texts.syncSpeed, { label: speedLabel(track.speed, track.sync) }));
  const sync = track.sync;
  if (sync !== undefined) {
    const details: string[] = [];
    const verdict = sync.status === undefined ? undefined : (VERDICT_TEXT as Record<string, (typeof VERDICT_TEXT)[keyof typeof VERDICT_TEXT]>)[sync.status];
    if (verdict !== undefined) details.push(texts[verdict]);
    else details.push(texts.syncFailed);
    if (verdict !== undefined && typeof sync.confidence === 'number') details.push(fillPlaceholders(texts.syncConfidence, { confidence: Math.round(sync.confidence * 100) }));
    parts.push(`${sync.source === 'found' ? texts.syncFound : texts.syncTyped} (${details.join(', ')})`);
  }
  return parts.map((part) => `, ${part}`).join('');
}

/** An output with its list of tracks: one line per audio stream, new tracks first, in output order. */
function trackLines(operation: ReplacementOperation, texts: ReportTexts): string[] {
  const all = outputTracks(operation);
  if (all.length === 1) {
    const [only] = all as [OutputTrack];
    const offset = only.offsetMs === 0 && only.sync === undefined ? '' : `, ${offsetText(only.offsetMs)}`;
    return [INDENT + labelled(texts.audio, OPERATION_WIDTH, `${audioText(only.action, texts)} — ${only.language}${offset}${syncText(only, texts)}`)];
  }
  const lines = [`${INDENT}${texts.tracks}:`];
  all.forEach((track, position) => {
    const name = track.originalIndex === null ? track.file : fillPlaceholders(texts.trackOriginal, { number: track.originalIndex + 1 });
    const offset = track.originalIndex === null ? `, ${offsetText(track.offsetMs)}${syncText(track, texts)}` : '';
    const isDefault = track.isDefault ? ` (${texts.trackDefault})` : '';
    lines.push(`${INDENT}${INDENT}${position + 1}. ${name} — ${track.language}${offset}, ${audioText(track.action, texts)}${isDefault}`);
  });
  return lines;
}

function sourcesLine(operation: ReplacementOperation): string {
  const tracks = operation.audioTracks;
  if (tracks === undefined || tracks.length === 0) return `${operation.source.video.filename} + ${operation.source.audio.filename}`;
  return `${operation.source.video.filename} + ${tracks.map((track) => track.audio.filename).join(', ')}`;
}

/** An output's QC under a delivery profile: its verdict, size and SHA-256, and each new track's checks. */
function qcLines(output: QcOutput | undefined, texts: ReportTexts): string[] {
  if (output === undefined) return [];
  const qc = texts.qc;
  const field = (label: string, value: string) => INDENT + labelled(label, OPERATION_WIDTH, value);
  const lines = [
    field(qc.summary, qc.verdict[output.verdict]),
    field(qc.size, output.sizeBytes === null ? NONE : `${output.sizeBytes} B`),
    field(qc.sha256, output.sha256 ?? NONE),
  ];
  output.streams.forEach((stream, at) => {
    const role = stream.role === 'new' ? `, ${qc.newTrack}` : stream.role === 'original' ? `, ${qc.originalTrack}` : '';
    const from = stream.from === 'plan' ? ` (${qc.fromPlan})` : '';
    lines.push(`${INDENT}${INDENT}#${stream.index ?? at} ${qc.streamKind[stream.kind]}${role}: ${streamDetails(stream)}${from}`);
  });
  const word = (state: 'kept' | 'dropped' | 'none') => (state === 'kept' ? qc.kept : state === 'dropped' ? qc.dropped : qc.none);
  const subtitles = output.subtitles.map((s) => `#${s.index + 1} ${s.action === 'convert' ? `${qc.converted} → ${s.codec ?? ''}` : s.action === 'drop' ? qc.dropped : qc.kept}`);
  lines.push(field(qc.subtitles, subtitles.length === 0 ? qc.none : subtitles.join(', ')), field(qc.chapters, word(output.chapters)), field(qc.attachments, word(output.attachments)));
  for (const track of output.tracks) {
    lines.push(`${INDENT}${INDENT}${fillPlaceholders(qc.track, { number: track.position })}: ${qc.verdict[track.verdict]}`);
    for (const check of track.checks) {
      lines.push(`${INDENT}${INDENT}${INDENT}${qc.checks[check.check]}: ${check.value}${check.limit === '' ? '' : ` (${check.limit})`} — ${qc.verdict[check.verdict]}`);
    }
  }
  return lines;
}

function operationBlock(
  number: number,
  operation: ReplacementOperation & { status: FinishedStatus },
  check: TimecodeCheck | undefined,
  texts: ReportTexts,
  qc?: QcOutput,
): string[] {
  const field = (label: string, value: string) => INDENT + labelled(label, OPERATION_WIDTH, value);
  return [
    '',
    `${String(number).padStart(2, ' ')}.  ${sourcesLine(operation)}`,
    `${INDENT}→ ${operation.output.filename}`,
    field(texts.video, videoText(operation.videoAction, texts)),
    ...(operation.audioTracks === undefined ? [field(texts.audio, audioText(operation.audioAction, texts))] : trackLines(operation, texts)),
    field(texts.duration, formatReportDuration(operation.effectiveDurationSec)),
    field(texts.status, statusText(operation.status, texts)),
    ...(operation.failedOutputPath === undefined ? [] : [field(texts.keptFailed, operation.failedOutputPath)]),
    ...outputCheckLines(operation, texts),
    ...timecodeLines(operation, check, texts),
    ...droppedStreamLines(operation, texts),
    ...qcLines(qc, texts),
  ];
}

/** The output folder a report speaks of: that of the first output there, else of the first operation. */
export function reportOutputFolder(plan: ExecutionPlan): string | undefined {
  const success = plan.operations.find((operation) => outputIsThere(operation.status));
  return (success ?? plan.operations[0])?.output.folder;
}

export function buildDeliveryReport(
  plan: ExecutionPlan,
  texts: ReportTexts,
  version: string,
  time: Date,
  checks: TimecodeChecks,
  qc: QcReport | null = null,
): string {
  const qcOf = new Map((qc?.outputs ?? []).map((output) => [output.operationId, output]));
  const finished = plan.operations.filter(isFinished);
  const count = (status: FinishedStatus) => finished.filter((operation) => operation.status === status).length;
  const durationMode =
    plan.settingsSnapshot.durationMode === 'shortest' ? texts.durationModeShortest : texts.durationModeLongest;
  const lines = [
    `TrackWeld ${version} — ${texts.title}`,
    DOUBLE_RULE,
    '',
    labelled(texts.date, HEADER_WIDTH, formatLocalDateTime(time)),
    labelled(texts.durationMode, HEADER_WIDTH, durationMode),
    labelled(texts.outputFolder, HEADER_WIDTH, reportOutputFolder(plan) ?? NONE),
    '',
    RULE,
    ...(qc === null ? [] : [labelled(texts.qc.profile, HEADER_WIDTH, qcProfileText(qc))]),
    ...finished.flatMap((operation, index) => operationBlock(index + 1, operation, checks[operation.id], texts, qcOf.get(operation.id))),
    '',
    RULE,
    '',
    `${texts.totals}:  ${finished.length} ${texts.totalOperations} — ${count('success')} ${texts.totalSuccess}, ` +
      `${count('failed')} ${texts.totalFailed}, ${count('cancelled')} ${texts.totalCancelled}` +
      (count('skipped') > 0 ? `, ${count('skipped')} ${texts.totalSkipped}` : ''),
    ...(qc === null ? [] : [`${texts.qc.summary}:  ${fillPlaceholders(texts.qc.counts, qc.counts)}`]),
    '',
    RULE,
    '',
    texts.signature,
    texts.signatureUrl,
    '',
  ];
  return lines.join('\n');
}

function qcProfileText(qc: QcReport): string {
  const profile = qc.profile;
  return `${profile.id}: ${levelText(profile.targetLufs)} LUFS ±${profile.toleranceLu.toFixed(1)} LU, ≤ ${levelText(profile.truePeakCeilingDbtp)} dBTP`;
}
