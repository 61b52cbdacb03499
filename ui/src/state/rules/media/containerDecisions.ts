// What the output container decides for one operation: its container, whether the picture can be copied into
// it, what happens to the new audio (copied, or transcoded to what) and to the video's subtitles, attachments and
// chapters. The rules are tables of data; the planner asks these functions once per file and container.

import audioCopyTable from './audioCopy.json';
import type {
  AudioAction,
  OutputContainerSetting,
  StreamPlan,
  SubtitlePlan,
  SubtitleStreamInfo,
  SubtitleTargetCodec,
  VideoProbe,
} from '../types';

// ---------------------------------------------------------------------------------------------------------------
// The container

const CHOSEN_CONTAINERS: ReadonlySet<string> = new Set<OutputContainerSetting>(['mp4', 'mov', 'mkv']);

/** The output's container (and extension): the one chosen for the batch, else the source video's own. */
export function outputContainerFor(setting: unknown, videoExt: string): string {
  return typeof setting === 'string' && CHOSEN_CONTAINERS.has(setting) ? setting : videoExt;
}

// ---------------------------------------------------------------------------------------------------------------
// Audio

interface AudioRow {
  readonly copy: readonly string[];
  readonly transcodeTo: string;
  readonly pcmTranscodeTo?: string;
}

const AUDIO_TABLE: Readonly<Record<string, AudioRow>> = audioCopyTable.containers;

/** The containers of the audio table, which the running ffmpeg is asked about. */
export const AUDIO_TABLE_CONTAINERS: readonly string[] = Object.keys(AUDIO_TABLE);

/** The codecs the table copies into a container (empty for a container it does not list). */
export function audioCopyCodecs(container: string): readonly string[] {
  return Object.hasOwn(AUDIO_TABLE, container) ? AUDIO_TABLE[container]!.copy : [];
}

/** Codecs the running ffmpeg refuses to copy into each container, though the table lists them. */
export type AudioRefusals = Readonly<Record<string, readonly string[]>>;

/**
 * What is assumed until the running ffmpeg has answered: ffmpeg 5.1 refuses FLAC in MP4 ("flac in MP4 support is
 * experimental") and in MOV ("flac only supported in MP4") without "-strict".
 */
export const DEFAULT_AUDIO_REFUSALS: AudioRefusals = Object.freeze({ mp4: ['flac'], m4v: ['flac'], mov: ['flac'] });

export const DEFAULT_TRANSCODE_BITRATE_KBPS = 256;

// Actions are never changed once planned, so one copy action serves every operation of a plan.
const AUDIO_COPY: AudioAction = Object.freeze({ type: 'copy' }) as AudioAction;

/**
 * Copy when the container takes the codec and the running ffmpeg does not refuse it; otherwise transcode to the
 * container's target (FLAC for a PCM codec that Matroska refuses, AAC for any other there). A container the table
 * does not know gets AAC.
 */
export function decideAudioAction(
  container: string,
  codec: string,
  bitrateKbps = DEFAULT_TRANSCODE_BITRATE_KBPS,
  refusals: AudioRefusals = DEFAULT_AUDIO_REFUSALS,
): AudioAction {
  const row = Object.hasOwn(AUDIO_TABLE, container) ? AUDIO_TABLE[container] : undefined;
  if (row === undefined) return { type: 'transcode', codec: 'aac', bitrateKbps };
  const refused = Object.hasOwn(refusals, container) ? refusals[container]! : [];
  if (row.copy.includes(codec) && !refused.includes(codec)) return AUDIO_COPY;
  const target = row.pcmTranscodeTo !== undefined && codec.startsWith('pcm_') ? row.pcmTranscodeTo : row.transcodeTo;
  return { type: 'transcode', codec: target, bitrateKbps };
}

/**
 * The transcode a copy becomes where the container cannot carry what the copy needs (a negative offset in
 * Matroska or MPEG-TS): to the container's own target, FLAC for PCM where the table says so.
 */
export function forcedAudioTranscode(container: string, codec: string, bitrateKbps = DEFAULT_TRANSCODE_BITRATE_KBPS): AudioAction {
  const row = Object.hasOwn(AUDIO_TABLE, container) ? AUDIO_TABLE[container] : undefined;
  if (row === undefined) return { type: 'transcode', codec: 'aac', bitrateKbps };
  const target = row.pcmTranscodeTo !== undefined && codec.startsWith('pcm_') ? row.pcmTranscodeTo : row.transcodeTo;
  return { type: 'transcode', codec: target, bitrateKbps };
}

// ---------------------------------------------------------------------------------------------------------------
// Picture

/**
 * Picture codecs a container cannot take as they are (measured with ffmpeg 5.1's muxers, "-c copy"): `only` lists
 * all it takes, `refused` what it refuses. MPEG-TS would write VP8/VP9/AV1 as private data no player reads.
 */
const VIDEO_LIMITS: Readonly<Record<string, { only?: readonly string[]; refused?: readonly string[] }>> = {
  mp4: { refused: ['vp8'] },
  m4v: { refused: ['vp8'] },
  mov: { refused: ['vp8', 'vp9', 'av1'] },
  webm: { only: ['vp8', 'vp9', 'av1'] },
  ts: { refused: ['vp8', 'vp9', 'av1'] },
  m2ts: { refused: ['vp8', 'vp9', 'av1'] },
  mts: { refused: ['vp8', 'vp9', 'av1'] },
};

/** Whether a picture of this codec can be copied into the container (an unknown codec is given the benefit). */
export function videoCodecFits(container: string, videoCodec: string): boolean {
  const limits = Object.hasOwn(VIDEO_LIMITS, container) ? VIDEO_LIMITS[container]! : undefined;
  if (limits === undefined || videoCodec === '') return true;
  if (limits.only !== undefined) return limits.only.includes(videoCodec);
  return !(limits.refused ?? []).includes(videoCodec);
}

// ---------------------------------------------------------------------------------------------------------------
// Subtitles, attachments, chapters

export const TEXT_SUBTITLES: ReadonlySet<string> = new Set(['subrip', 'ass', 'ssa', 'webvtt', 'mov_text', 'text']);
export const BITMAP_SUBTITLES: ReadonlySet<string> = new Set(['hdmv_pgs_subtitle', 'dvd_subtitle', 'dvb_subtitle']);

interface StreamRules {
  /** The subtitle codecs copied as they are; `'*'` copies every codec not converted. */
  readonly copy: readonly string[] | '*';
  /** Text subtitles (of the codecs not copied) are converted to this; null drops them. */
  readonly textTo: SubtitleTargetCodec | null;
  readonly attachments: 'copy' | 'drop';
  readonly chapters: boolean;
}

const MP4_FAMILY: StreamRules = { copy: ['mov_text'], textTo: 'mov_text', attachments: 'drop', chapters: true };
const TS_FAMILY: StreamRules = { copy: ['dvb_subtitle'], textTo: null, attachments: 'drop', chapters: false };

const STREAM_RULES: Readonly<Record<string, StreamRules>> = {
  mp4: MP4_FAMILY,
  m4v: MP4_FAMILY,
  mov: MP4_FAMILY,
  // Matroska takes every subtitle codec but MP4's own text, which becomes SRT.
  mkv: { copy: '*', textTo: 'srt', attachments: 'copy', chapters: true },
  webm: { copy: ['webvtt'], textTo: 'webvtt', attachments: 'drop', chapters: true },
  ts: TS_FAMILY,
  m2ts: TS_FAMILY,
  mts: TS_FAMILY,
};

/** The containers an output of the source's own container keeps everything in, as today. */
const KEEPS_ITS_OWN: ReadonlySet<string> = new Set(['mp4', 'm4v', 'mov', 'mkv']);

export interface StreamDecision {
  /** Undefined when every stream is kept as it is. */
  streamPlan: StreamPlan | undefined;
  /** "source → target" per converted subtitle codec, in stream order, each once. */
  converted: string[];
  /** The dropped subtitle streams, in stream order, each named as the probe knows it. */
  droppedSubtitles: DroppedSubtitle[];
  /** The dropped attachments: how many, their file names where known, and whether every one is a font. */
  droppedAttachments: number;
  droppedAttachmentNames: string[];
  droppedFonts: boolean;
  droppedChapters: boolean;
}

export interface DroppedSubtitle {
  codec: string;
  /** Its place among the video's subtitles, from 1. */
  number: number;
  /** Its index among all the file's streams, as ffprobe and players count them (absent from older probes). */
  stream?: number;
  language?: string;
  title?: string;
}

const FONT_FILE = /\.(?:ttf|otf|ttc|woff2?)$/i;
const FONT_TYPE = /font|truetype|opentype/i;

function isFont(attachment: { filename?: unknown; mimetype?: unknown } | undefined): boolean {
  return (typeof attachment?.mimetype === 'string' && FONT_TYPE.test(attachment.mimetype)) ||
    (typeof attachment?.filename === 'string' && FONT_FILE.test(attachment.filename));
}

function droppedSubtitle(stream: SubtitleStreamInfo | undefined, position: number): DroppedSubtitle {
  const codec = String(stream?.codec ?? '');
  const dropped: DroppedSubtitle = { codec: codec === '' ? '?' : codec, number: position + 1 };
  if (typeof stream?.index === 'number' && Number.isInteger(stream.index) && stream.index >= 0) dropped.stream = stream.index;
  if (typeof stream?.language === 'string' && stream.language !== '' && stream.language !== 'und') dropped.language = stream.language;
  if (typeof stream?.title === 'string' && stream.title !== '') dropped.title = stream.title;
  return dropped;
}

function subtitlePlan(rules: StreamRules, codec: string, index: number): SubtitlePlan {
  if (codec === 'mov_text' && rules.copy === '*') return { index, action: 'convert', codec: 'srt' };
  if (rules.copy === '*' || rules.copy.includes(codec)) return { index, action: 'copy' };
  if (rules.textTo !== null && TEXT_SUBTITLES.has(codec)) return { index, action: 'convert', codec: rules.textTo };
  return { index, action: 'drop' };
}

const pushOnce = (list: string[], item: string) => {
  if (!list.includes(item)) list.push(item);
};

/**
 * What becomes of the video's other streams in `container`, from its probe. An output in its source's own MP4,
 * MOV or Matroska container keeps everything as today; WebM and MPEG-TS (only ever their own) and a container
 * switch follow the target's rules.
 */
export function decideStreams(sourceExt: string, container: string, probe: VideoProbe | undefined): StreamDecision {
  const decision: StreamDecision = {
    streamPlan: undefined,
    converted: [],
    droppedSubtitles: [],
    droppedAttachments: 0,
    droppedAttachmentNames: [],
    droppedFonts: false,
    droppedChapters: false,
  };
  const rules = Object.hasOwn(STREAM_RULES, container) ? STREAM_RULES[container]! : undefined;
  if (rules === undefined || probe === undefined || (container === sourceExt && KEEPS_ITS_OWN.has(container))) return decision;
  const subtitles = Array.isArray(probe.subtitleStreams) ? probe.subtitleStreams : [];
  const plans = subtitles.map((stream, index) => subtitlePlan(rules, String(stream?.codec ?? ''), index));
  plans.forEach((plan, index) => {
    const codec = String(subtitles[index]?.codec ?? '');
    if (plan.action === 'convert') pushOnce(decision.converted, `${codec} → ${plan.codec}`);
    else if (plan.action === 'drop') decision.droppedSubtitles.push(droppedSubtitle(subtitles[index], index));
  });
  const attachments = Array.isArray(probe.attachments) ? probe.attachments : [];
  const attachmentCount = Math.max(attachments.length, Number(probe.attachmentStreams) || 0);
  if (rules.attachments === 'drop' && attachmentCount > 0) {
    decision.droppedAttachments = attachmentCount;
    for (const attachment of attachments) if (typeof attachment?.filename === 'string') decision.droppedAttachmentNames.push(attachment.filename);
    decision.droppedFonts = attachments.length === attachmentCount && attachments.every(isFont);
  }
  decision.droppedChapters = !rules.chapters && probe.hasChapters === true;
  const changes = plans.some((plan) => plan.action !== 'copy') || decision.droppedAttachments > 0;
  if (changes) decision.streamPlan = { subtitles: plans, attachments: rules.attachments };
  return decision;
}
