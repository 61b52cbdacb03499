// What the output container decides for one operation: its container, whether the picture can be copied into
// it, what happens to the new audio (copied, or transcoded to what) and to the video's subtitles, attachments and
// chapters. The rules are the container catalogue's rows; the planner asks these functions once per file and
// container.

import { CONTAINERS, containerRow, outputContainerRow, TEXT_SUBTITLES, type SubtitleRules } from './catalogue';
import type {
  AudioAction,
  OutputContainerSetting,
  StreamPlan,
  SubtitlePlan,
  SubtitleStreamInfo,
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

/** The containers the catalogue lists audio codecs for, which the running ffmpeg is asked about. */
export const AUDIO_TABLE_CONTAINERS: readonly string[] = CONTAINERS.filter((row) => row.audio !== undefined).map((row) => row.name);

/** The codecs the catalogue copies into a container (empty for a container it does not list). */
export function audioCopyCodecs(container: string): readonly string[] {
  return containerRow(container)?.audio?.copy ?? [];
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
 * The transcode an audio of `codec` becomes in `container` where it is not copied: the container's own target,
 * FLAC for a PCM codec where the catalogue says so (Matroska); AAC in a container the catalogue does not know.
 */
export function audioTranscodeFor(container: string, codec: string, bitrateKbps = DEFAULT_TRANSCODE_BITRATE_KBPS): AudioAction {
  const row = containerRow(container)?.audio;
  if (row === undefined) return { type: 'transcode', codec: 'aac', bitrateKbps };
  const target = row.pcmTranscodeTo !== undefined && codec.startsWith('pcm_') ? row.pcmTranscodeTo : row.transcodeTo;
  return { type: 'transcode', codec: target, bitrateKbps };
}

/**
 * Copy when the container takes the codec and the running ffmpeg does not refuse it; otherwise transcode to the
 * container's target (`audioTranscodeFor`).
 */
export function decideAudioAction(
  container: string,
  codec: string,
  bitrateKbps = DEFAULT_TRANSCODE_BITRATE_KBPS,
  refusals: AudioRefusals = DEFAULT_AUDIO_REFUSALS,
): AudioAction {
  const refused = Object.hasOwn(refusals, container) ? refusals[container]! : [];
  if (audioCopyCodecs(container).includes(codec) && !refused.includes(codec)) return AUDIO_COPY;
  return audioTranscodeFor(container, codec, bitrateKbps);
}

/**
 * Whether a copied track can drop its beginning in the container (an edit list, in MP4 and MOV); elsewhere a
 * track with a negative offset is transcoded (`audioTranscodeFor`).
 */
export function copiesNegativeOffset(container: string): boolean {
  return outputContainerRow(container)?.negativeOffsetByEdit === true;
}

// ---------------------------------------------------------------------------------------------------------------
// Picture

/** Whether a picture of this codec can be copied into the container (an unknown codec is given the benefit). */
export function videoCodecFits(container: string, videoCodec: string): boolean {
  // Measured with ffmpeg 5.1's muxers ("-c copy"), but MPEG-TS, which would write VP8/VP9/AV1 as private data no
  // player reads.
  const limits = outputContainerRow(container)?.video;
  if (limits === undefined || videoCodec === '') return true;
  if (limits.only !== undefined) return limits.only.includes(videoCodec);
  return !(limits.refused ?? []).includes(videoCodec);
}

// ---------------------------------------------------------------------------------------------------------------
// Subtitles, attachments, chapters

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

// Copied where the container copies the codec; else a text subtitle is converted to the container's text codec
// (Matroska takes every codec but MP4's own text, which becomes SRT), and any other dropped.
function subtitlePlan(rules: SubtitleRules, codec: string, index: number): SubtitlePlan {
  const copied = rules.copy === '*' ? !(rules.notCopied ?? []).includes(codec) : rules.copy.includes(codec);
  if (copied) return { index, action: 'copy' };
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
  const rules = outputContainerRow(container);
  if (rules === undefined || probe === undefined || (container === sourceExt && rules.keepsItsOwn)) return decision;
  const subtitles = Array.isArray(probe.subtitleStreams) ? probe.subtitleStreams : [];
  const plans = subtitles.map((stream, index) => subtitlePlan(rules.subtitles, String(stream?.codec ?? ''), index));
  plans.forEach((plan, index) => {
    const codec = String(subtitles[index]?.codec ?? '');
    if (plan.action === 'convert') pushOnce(decision.converted, `${codec} → ${plan.codec}`);
    else if (plan.action === 'drop') decision.droppedSubtitles.push(droppedSubtitle(subtitles[index], index));
  });
  const attachments = Array.isArray(probe.attachments) ? probe.attachments : [];
  const attachmentCount = Math.max(attachments.length, Number(probe.attachmentStreams) || 0);
  if (!rules.attachments && attachmentCount > 0) {
    decision.droppedAttachments = attachmentCount;
    for (const attachment of attachments) if (typeof attachment?.filename === 'string') decision.droppedAttachmentNames.push(attachment.filename);
    decision.droppedFonts = attachments.length === attachmentCount && attachments.every(isFont);
  }
  decision.droppedChapters = !rules.chapters && probe.hasChapters === true;
  const changes = plans.some((plan) => plan.action !== 'copy') || decision.droppedAttachments > 0;
  if (changes) decision.streamPlan = { subtitles: plans, attachments: rules.attachments ? 'copy' : 'drop' };
  return decision;
}
