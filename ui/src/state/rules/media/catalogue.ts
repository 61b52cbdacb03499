// The container catalogue (containers.json): what each container TrackWeld reads or writes is and takes. The
// program compiles in the same file for its argument builder, output check and file dialogs, and a backend test
// proves every row against ffmpeg; the rules here only look rows up.

import containersJson from './containers.json';
import type { MediaKind, SubtitleTargetCodec } from '../types';

export interface AudioCopyRow {
  /** The codecs (ffprobe's codec_name) copied as they are. */
  readonly copy: readonly string[];
  /** What any other codec is transcoded to. */
  readonly transcodeTo: string;
  /** What a PCM codec is transcoded to, where that differs. */
  readonly pcmTranscodeTo?: string;
}

export interface SubtitleRules {
  /** The subtitle codecs copied as they are; `'*'` copies every codec but those `notCopied`. */
  readonly copy: readonly string[] | '*';
  readonly notCopied?: readonly string[];
  /** Text subtitles not copied are converted to this; null drops them. */
  readonly textTo: SubtitleTargetCodec | null;
}

export interface LanguageCodes {
  /** The ISO 639-2 form a language is tagged with. */
  readonly style: '639-2/T' | '639-2/B';
  /** Two-letter codes written as 639-2/T in a /B container. */
  readonly terminology?: readonly string[];
  /** Two-letter codes the container spells its own way. */
  readonly spelled?: Readonly<Record<string, string>>;
  /** Languages the container cannot tag at all. */
  readonly untaggable?: readonly string[];
}

export interface ContainerRow {
  readonly name: string;
  readonly kind: MediaKind;
  readonly extensions: readonly string[];
  /** The demuxer names (ffprobe's format_name parts) its files are read with. */
  readonly demuxers: readonly string[];
  readonly muxer?: string;
  readonly audio?: AudioCopyRow;
}

/** A container an output is written in (every video container). */
/** A track marked for the visually impaired, or as a commentary. */
export type TrackFlag = 'audioDescription' | 'commentary';

export interface OutputContainerRow extends ContainerRow {
  readonly muxer: string;
  readonly audio: AudioCopyRow;
  /** An output in its source's own container keeps every stream as it is. */
  readonly keepsItsOwn: boolean;
  readonly subtitles: SubtitleRules;
  readonly attachments: boolean;
  readonly chapters: boolean;
  readonly timecode: boolean;
  readonly languageCodes: LanguageCodes;
  /** How the settings and the warnings name it. */
  readonly label: string;
  /** A copied track can drop its beginning by an edit list. */
  readonly negativeOffsetByEdit: boolean;
  /** The track dispositions it carries besides the default one. */
  readonly trackFlags: readonly TrackFlag[];
  /** Picture codecs copied as they are: only these, or all but the refused. */
  readonly video: { readonly only?: readonly string[]; readonly refused?: readonly string[] };
}

interface Catalogue {
  readonly subtitleKinds: { readonly text: readonly string[]; readonly bitmap: readonly string[] };
  readonly containers: readonly ContainerRow[];
}

const CATALOGUE = containersJson as unknown as Catalogue;

/** Every row, in the file's order. */
export const CONTAINERS: readonly ContainerRow[] = CATALOGUE.containers;

const BY_NAME: ReadonlyMap<string, ContainerRow> = new Map(CONTAINERS.map((row) => [row.name, row]));
const BY_EXTENSION: ReadonlyMap<string, ContainerRow> = new Map(CONTAINERS.flatMap((row) => row.extensions.map((ext) => [ext, row] as const)));

/** The row of a container by its name (the plan's container, which is its extension); none for any other text. */
export function containerRow(name: string): ContainerRow | undefined {
  return BY_NAME.get(name);
}

/** The row of a container an output may be written in. */
export function outputContainerRow(name: string): OutputContainerRow | undefined {
  const row = BY_NAME.get(name);
  return row?.kind === 'video' ? (row as OutputContainerRow) : undefined;
}

/** The row whose files go by this extension (lowercase, without its dot). */
export function containerOfExtension(ext: string): ContainerRow | undefined {
  return BY_EXTENSION.get(ext);
}

/** The extensions of a zone's files, in the file's order. */
export function extensionsOf(kind: MediaKind): string[] {
  return CONTAINERS.filter((row) => row.kind === kind).flatMap((row) => row.extensions);
}

export const TEXT_SUBTITLES: ReadonlySet<string> = new Set(CATALOGUE.subtitleKinds.text);
export const BITMAP_SUBTITLES: ReadonlySet<string> = new Set(CATALOGUE.subtitleKinds.bitmap);

/** Whether an output container carries a track's flag. */
export function carriesTrackFlag(container: string, flag: TrackFlag): boolean {
  return outputContainerRow(container)?.trackFlags.includes(flag) ?? false;
}
