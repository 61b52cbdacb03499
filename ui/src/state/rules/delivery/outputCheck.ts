// The backend checks every output that ffmpeg reports as written (streams, lengths, frames, subtitles, chapters,
// timecode) and fails the operation when the file does not hold what was planned. Its finding arrives as codes and
// numbers with the operation-completed event; this module reads them and says them in the user's language.

import { isRecord } from '../records';
import type { OutputCheck, OutputCheckProblem, OutputFacts, OutputStreamFacts } from '../types';
import type { ReportTexts } from './reportTexts';

const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** The check of an operation-completed payload; undefined when there is none or it cannot be read. */
export function outputCheckOf(value: unknown): OutputCheck | undefined {
  if (!isRecord(value)) return undefined;
  const status = value.status;
  if (status !== 'passed' && status !== 'failed' && status !== 'unchecked') return undefined;
  const problems: OutputCheckProblem[] = [];
  if (Array.isArray(value.problems)) {
    for (const item of value.problems) {
      if (!isRecord(item) || typeof item.code !== 'string') continue;
      const problem: OutputCheckProblem = {
        code: item.code,
        actual: isNumber(item.actual) ? item.actual : 0,
        expected: isNumber(item.expected) ? item.expected : 0,
      };
      if (typeof item.detail === 'string') problem.detail = item.detail;
      if (isNumber(item.track) && Number.isInteger(item.track) && item.track > 0) problem.track = item.track;
      if (typeof item.file === 'string' && item.file !== '') problem.file = item.file;
      problems.push(problem);
    }
  }
  const facts = outputFactsOf(value.facts);
  return facts === undefined ? { status, problems } : { status, problems, facts };
}

const isCount = (value: unknown): value is number => isNumber(value) && Number.isInteger(value) && value >= 0;

/** What the check read of the output; undefined when it is not there or cannot be read. */
function outputFactsOf(value: unknown): OutputFacts | undefined {
  if (!isRecord(value)) return undefined;
  const { videoStreams, audioStreams, subtitleStreams, chapters, hasTimecode, timecode } = value;
  if (!isCount(videoStreams) || !isCount(audioStreams) || !isCount(subtitleStreams) || !isCount(chapters)) return undefined;
  if (typeof hasTimecode !== 'boolean') return undefined;
  const facts: OutputFacts = { videoStreams, audioStreams, subtitleStreams, chapters, hasTimecode };
  if (hasTimecode && typeof timecode === 'string' && timecode !== '') facts.timecode = timecode;
  if (Array.isArray(value.streams)) facts.streams = value.streams.slice(0, MAX_STREAMS).filter(isRecord).map(streamFactsOf);
  return facts;
}

/** More streams than any output holds are not listed. */
const MAX_STREAMS = 256;
const STREAM_KINDS: ReadonlySet<string> = new Set(['video', 'audio', 'subtitle', 'attachment', 'data']);

function streamFactsOf(value: Record<string, unknown>): OutputStreamFacts {
  const kind = typeof value.kind === 'string' && STREAM_KINDS.has(value.kind) ? (value.kind as OutputStreamFacts['kind']) : 'other';
  const stream: OutputStreamFacts = { kind };
  for (const key of ['index', 'width', 'height', 'channels', 'sampleRate', 'bitDepth'] as const) {
    const number = value[key];
    if (isCount(number)) stream[key] = number;
  }
  if (isNumber(value.frameRate) && value.frameRate > 0) stream.frameRate = value.frameRate;
  for (const key of ['codec', 'channelLayout', 'language'] as const) {
    const text = value[key];
    if (typeof text === 'string' && text !== '') stream[key] = text.slice(0, 64);
  }
  if (value.coverArt === true) stream.coverArt = true;
  return stream;
}

/** The text key of each code in the report table ("report.*"), and the i18n key the views use. */
const PROBLEM_KEYS = {
  unreadable: 'checkUnreadable',
  video_streams: 'checkVideoStreams',
  audio_streams: 'checkAudioStreams',
  audio_short: 'checkAudioShort',
  audio_long: 'checkAudioLong',
  video_short: 'checkVideoShort',
  video_long: 'checkVideoLong',
  video_packets: 'checkVideoPackets',
  subtitles_lost: 'checkSubtitlesLost',
  chapters_lost: 'checkChaptersLost',
  timecode_lost: 'checkTimecodeLost',
  audio_channels: 'checkAudioChannels',
  default_track: 'checkDefaultTrack',
} as const satisfies Record<string, keyof ReportTexts>;

/** Fills the {{name}} placeholders of a check text (the report's own filler lives in report.ts, which uses this module). */
const fill = (text: string, values: Record<string, string | number>) =>
  text.replace(/\{\{\s*([^{}\s]+)\s*\}\}/g, (whole, name: string) => (Object.hasOwn(values, name) ? String(values[name]) : whole));

/**
 * Which audio a length finding speaks of: "the audio", or the new track by its place and file, "the audio track 2
 * (ep01_ru.wav)". An older backend names the track only by its place, in `detail`.
 */
function audioSubject(problem: OutputCheckProblem, texts: ReportTexts): string {
  const place = problem.track ?? (problem.detail !== undefined && /^[1-9]\d*$/.test(problem.detail) ? Number(problem.detail) : undefined);
  const subject = place === undefined ? texts.checkAudio : fill(texts.checkAudioTrack, { track: place });
  return problem.file === undefined ? subject : `${subject} (${problem.file})`;
}

/** One finding in the given language, e.g. "the audio lasts 2.4 s, 8.0 s expected — the audio file may be cut short". */
export function outputCheckProblemText(problem: OutputCheckProblem, texts: ReportTexts): string {
  const key = Object.hasOwn(PROBLEM_KEYS, problem.code) ? PROBLEM_KEYS[problem.code as keyof typeof PROBLEM_KEYS] : undefined;
  const oneDecimal = (value: number) => value.toFixed(1).replace('.', texts.checkDecimalMark);
  const values = {
    actual: oneDecimal(problem.actual),
    expected: oneDecimal(problem.expected),
    actualCount: Math.round(problem.actual),
    expectedCount: Math.round(problem.expected),
    detail: problem.detail ?? '',
    audio: audioSubject(problem, texts),
  };
  if (key === undefined) return fill(texts.checkUnknown, { code: problem.code, ...values });
  return fill(texts[key], values);
}

/**
 * The whole finding, "Output check: " and each problem; "" for a check that passed or was not made. The views show
 * this in place of the backend's English text.
 */
export function outputCheckFailureText(check: OutputCheck | undefined, texts: ReportTexts): string {
  if (check?.status !== 'failed' || check.problems.length === 0) return '';
  return `${texts.checkLabel}: ${check.problems.map((problem) => outputCheckProblemText(problem, texts)).join('; ')}`;
}

/** The value of the report's "Output check" line; undefined when the operation has no check to tell of. */
export function outputCheckReportValue(check: OutputCheck | undefined, texts: ReportTexts): string | undefined {
  if (check === undefined) return undefined;
  if (check.status === 'passed') return texts.checkPassed;
  if (check.status === 'unchecked') return texts.checkNotMade;
  return check.problems.map((problem) => outputCheckProblemText(problem, texts)).join('; ');
}
