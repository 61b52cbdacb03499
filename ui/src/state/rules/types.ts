// Records shared by the UI's domain modules (settings, naming, tasks, planner, run control, report).
// Their JSON form is what the backend decodes and what presets and the persisted store hold, so every key is
// written exactly as it travels. Optional keys are left out when absent, never set to null.

// ---------------------------------------------------------------------------------------------------------------
// Batch settings

export type TokenId =
  | 'video'
  | 'audio'
  | 'separator'
  | 'counter'
  | 'today'
  | 'duration'
  | 'fps'
  | 'prjName'
  | 'customText1'
  | 'customText2'
  | 'language';

/** One chip of the naming formula. `id` may name a token this version does not know (older presets). */
export interface FormulaItem {
  id: TokenId | (string & {});
  uid: string;
}

export type OutputMode = 'near_audio' | 'near_video' | 'custom';
export type DurationMode = 'shortest' | 'longest';
export type LongestExtensionMode = 'natural' | 'freeze_frame' | 'black_frame';
export type CounterScope = 'per-task' | 'per-plan' | 'per-source-video' | 'per-source-audio';
export type TodayFormat = 'YYyMMmDDd' | 'YYYY-MM-DD' | 'DD-MM-YYYY' | 'YYYYMMDD' | 'custom';
export type DurationFormat = 'hms' | 'mmss' | 'seconds';
export type DurationSource = 'video' | 'audio' | 'effective';
export type FpsFormat = 'plain' | 'with_suffix' | 'decimal';
export type PrjNameMode = 'levelsUp0' | 'levelsUp1' | 'levelsUp2' | 'custom';
export type SourceFileKind = 'video' | 'audio';
/** The outputs' container: the source video's own ("same"), or one for every output. */
export type OutputContainerSetting = 'same' | 'mp4' | 'mov' | 'mkv';
/** Which audios go with which video: every video with every audio, or each audio with the video its name matches. */
export type PairingSetting = 'cross' | 'by_name';
/** One output per video and audio, or one per video with each of its audios as a track. */
export type OutputFilesSetting = 'per_pair' | 'per_video';
/** How many operations run at once (and how many files are probed at once): "auto" or 1 to 8. */
export type SimultaneousOperationsSetting = 'auto' | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8;
/** What Start does with outputs that already exist: ask each time, replace them, or keep the complete ones. */
export type ExistingOutputsSetting = 'ask' | 'replace' | 'skipComplete';
/** The plan's word for the backend: "replace" (also when absent), or keep an existing output that passes its check. */
export type ExistingOutputsChoice = 'replace' | 'skip-complete';
/** Where each new audio's offset comes from: the row's field alone, or found from the video's own audio. */
export type SyncSetting = 'manual' | 'find';
/** How a track whose speed is not the picture's is conformed: its pitch kept, or following the speed (a resample). */
export type SpeedConformSetting = 'keepPitch' | 'pitchFollowsSpeed';
/** The loudness a delivery is judged by: none (nothing measured), a broadcaster's or platform's, or typed. */
export type DeliveryProfileSetting = 'none' | 'r128' | 'a85' | 'streaming' | 'podcast' | 'custom';
/** With a profile: new audio is only measured, or a track that misses the target is brought to it by one gain. */
export type LoudnessSetting = 'measure' | 'normalise';
/** The "Custom" profile's figures. */
export interface CustomProfileSettings {
  targetLufs: number;
  toleranceLu: number;
  truePeakCeilingDbtp: number;
}

/** A stereo track added after each multichannel one ("off" adds none). */
export type StereoDownmixSetting = 'off' | 'add';

/** Substring replacement of a source name. A record without `enabled` counts as disabled. */
export interface NameReplace {
  enabled?: boolean;
  from: string;
  to: string;
}

/** How a source file's stem is turned into the "video" or "audio" token. */
export interface NameProcessingSettings {
  wrapInParens: boolean;
  replaceSpaces: string;
  replace: NameReplace;
}

export interface SeparatorSettings {
  char: string;
}
export interface CounterSettings {
  start: number;
  step: number;
  padding: number;
  scope: CounterScope;
}
export interface TodaySettings {
  format: TodayFormat;
  customFormat: string;
}
export interface DurationTokenSettings {
  format: DurationFormat;
  source: DurationSource;
}
export interface FpsSettings {
  format: FpsFormat;
  source: 'video';
}
export interface PrjNameSettings {
  mode: PrjNameMode;
  customText: string;
  sourceFile: SourceFileKind;
}
export interface CustomTextSettings {
  text: string;
}

export interface TokenSettings {
  separator: SeparatorSettings;
  counter: CounterSettings;
  today: TodaySettings;
  duration: DurationTokenSettings;
  fps: FpsSettings;
  prjName: PrjNameSettings;
  customText1: CustomTextSettings;
  customText2: CustomTextSettings;
  video: NameProcessingSettings;
  audio: NameProcessingSettings;
}

export type TokenSettingsGroup = keyof TokenSettings;

/** The batch settings object: the store's `settings`, a preset's `settings` and a plan's `settingsSnapshot`. */
export interface BatchSettings {
  schemaVersion: string;
  formula: FormulaItem[];
  tokenSettings: TokenSettings;
  outputMode: OutputMode;
  customOutputPath: string;
  durationMode: DurationMode;
  longestExtensionMode: LongestExtensionMode;
  audioPolicy: 'auto';
  forcedTranscodeBitrateKbps: number;
  forcedTranscodeCodec: 'aac';
  conflictPolicy: 'block';
  /** Settings and presets saved before this setting load with "same". */
  outputContainer: OutputContainerSetting;
  /** Settings and presets saved before the next three load with "cross", "per_pair" and false. */
  pairing: PairingSetting;
  outputFiles: OutputFilesSetting;
  /** The video's own audio tracks are kept after the new ones. */
  keepOriginalAudio: boolean;
  /** Settings and presets saved before this setting load with "auto". */
  simultaneousOperations: SimultaneousOperationsSetting;
  /** Settings and presets saved before this setting load with "ask". */
  existingOutputs: ExistingOutputsSetting;
  /** Settings and presets saved before the next two load with "manual" and "keepPitch". */
  sync: SyncSetting;
  speedConform: SpeedConformSetting;
  /** Settings and presets saved before the next three load with "none", "measure" and the custom defaults. */
  deliveryProfile: DeliveryProfileSetting;
  loudness: LoudnessSetting;
  customProfile: CustomProfileSettings;
  /** Settings and presets saved before the next three load with "off", "first" and "". */
  stereoDownmix: StereoDownmixSetting;
  /** Which new track plays by default: the first, or the first of a language (a code of the language table). */
  defaultTrack: string;
  /** The new tracks' title: "" for the language's name, else a template of {language}, {layout} and {codec}. */
  trackTitle: string;
}

// ---------------------------------------------------------------------------------------------------------------
// Probe records, as the backend sends them

/**
 * What the backend's probe tells of a video. Every number is finite and not below zero: the backend writes one it
 * could not measure as 0, never as null, so a probe can go back inside a plan as it came.
 */
export interface VideoProbe {
  durationSec: number;
  videoCodec: string;
  videoCodecProfile?: string;
  audioCodec?: string;
  fps: number;
  width: number;
  height: number;
  pixelFormat: string;
  hasSubtitles: boolean;
  hasChapters: boolean;
  attachedPics: number;
  hasDataStreams: boolean;
  timecode?: string;
  nonTimecodeDataStreams: number;
  attachmentStreams: number;
  bitRate?: number;
  /** ffprobe's format_name, e.g. "matroska,webm", "mov,mp4,m4a,3gp,3g2,mj2", "mpegts". */
  formatName?: string;
  /** The subtitle streams in stream order (`0:s:N` is the N-th). */
  subtitleStreams?: SubtitleStreamInfo[];
  /** Attachment streams (fonts for ASS subtitles in Matroska). */
  attachments?: AttachmentInfo[];
  /** The picture's r_frame_rate differs from its avg_frame_rate (informational). */
  variableFrameRate?: boolean;
  /** The video's own audio streams in stream order (`0:a:N` is the N-th); absent from older records. */
  audioStreams?: AudioStreamInfo[];
}

export interface AudioStreamInfo {
  codec: string;
  channels?: number;
  language?: string;
  title?: string;
}

export interface SubtitleStreamInfo {
  codec: string;
  /** The stream's index among all the file's streams (ffprobe's "index"); absent from older records. */
  index?: number;
  language?: string;
  title?: string;
}

export interface AttachmentInfo {
  filename?: string;
  mimetype?: string;
}

/** What the backend's probe tells of an audio file; its numbers as a video probe's. */
export interface AudioProbe {
  durationSec: number;
  codec: string;
  sampleRate: number;
  bitDepth?: number;
  channels: number;
  channelLayout?: string;
  bitRate?: number;
  /** ffprobe's format_name, e.g. "mp3", "ogg", "matroska,webm". */
  formatName?: string;
}

// ---------------------------------------------------------------------------------------------------------------
// Tasks and file entries

export type FileStatus = 'pending' | 'analyzing' | 'ok' | 'error';
export type MediaKind = 'video' | 'audio';
export type ZoneKind = MediaKind | 'auto';

/** A file of a task. The plan carries it whole as an operation's source. */
export interface FileEntry<P> {
  id: string;
  path: string;
  filename: string;
  stem: string;
  ext: string;
  status: FileStatus;
  /** Set exactly when the file is unusable: an "errorReasons." key, or a ready probe-failure text. */
  errorReason?: string;
  addedAtMs: number;
  enabled: boolean;
  probe?: P;
}

export type VideoAsset = FileEntry<VideoProbe>;

/** What the user sets on an audio row; each is left out until set, so entries (and plans) of today stay as they are. */
export interface AudioTrackFields {
  /** A code of the language table or "und"; absent: the language read from the stem. */
  language?: string;
  /** Milliseconds, -60000..60000: a positive offset starts the audio later, a negative one drops its beginning. */
  offsetMs?: number;
  /** The entry id of the video the user gave this audio to, pairing by name. */
  videoId?: string;
  /** Set on each file of a set of channel stems the user split back into files: they are then tracks of their own. */
  stemsSplit?: boolean;
  /** What the track's channels become; absent: as they are. */
  channelPick?: ChannelPick;
  /** Marked for the visually impaired (audio description), where the container carries it. */
  audioDescription?: boolean;
  /** Marked as a commentary, where the container carries it. */
  commentary?: boolean;
}

/** A row's "Channels": a mono file on both sides, the stereo downmix of a 5.1 or 7.1 file, or picked channels. */
export type ChannelPick =
  | { mode: 'dualMono' }
  | { mode: 'downmix' }
  /** The file's channels from 0, one per channel of the layout, in the layout's order. */
  | { mode: 'pick'; channels: number[]; layout: ChannelLayout };

export type AudioAsset = FileEntry<AudioProbe> & AudioTrackFields;

export type PairingStrategy = 'one_to_one' | 'one_to_many' | 'many_to_one' | 'cross_product' | 'invalid';
export type TaskStatus = 'empty' | 'partial' | 'ready' | 'disabled';

export interface Task {
  id: string;
  index: number;
  enabled: boolean;
  videos: VideoAsset[];
  audios: AudioAsset[];
  pairingStrategy: PairingStrategy;
  expectedOutputCount: number;
  status: TaskStatus;
}

// ---------------------------------------------------------------------------------------------------------------
// Execution plan

export type PlanStatus = 'idle' | 'running' | 'completed' | 'failed' | 'cancelled';
/**
 * "skipped": an output already there passed its check and was kept ("skipped — already complete"). "unknown": the
 * page lost its server while the operation was queued or running, so what became of it is not known here.
 */
export type OperationStatus = 'queued' | 'running' | 'success' | 'failed' | 'cancelled' | 'skipped' | 'unknown';

export type VideoAction =
  | { type: 'copy' }
  | {
      type: 're_encode';
      codec: string;
      preset: string;
      crf: number;
      reason: 'freeze_frame' | 'black_frame';
      /** The planner's pad (see ffmpegDecisions.ts); a plan saved without it is upgraded by the backend. */
      padMode?: 'clone' | 'black';
      padSec?: number;
    };

/** `codec`: "aac", "flac" (lossless: the bit rate is not used) or "opus". */
export type AudioAction = { type: 'copy' } | { type: 'transcode'; codec: string; bitrateKbps: number };

export type SubtitleAction = 'copy' | 'convert' | 'drop';
export type SubtitleTargetCodec = 'mov_text' | 'srt' | 'ass' | 'webvtt';

/** One subtitle stream of the video, by its position among the video's subtitle streams ("0:s:N"). */
export interface SubtitlePlan {
  index: number;
  action: SubtitleAction;
  /** The codec a converted stream is written in. */
  codec?: SubtitleTargetCodec;
}

/** What happens to the video's streams other than picture and audio when the container changes. */
export interface StreamPlan {
  subtitles: SubtitlePlan[];
  attachments: 'copy' | 'drop';
  dataStreams?: 'copy' | 'drop';
}

/** An exact ratio: 1001/960 is 25 → 23.976. */
export interface SpeedFraction {
  numerator: number;
  denominator: number;
}

/** What the detector answered for one video and audio (the `detect_sync` command's answer). */
export type SyncStatus = 'matched' | 'unsure' | 'no_match' | 'no_reference';
export interface SyncAnswer {
  status: SyncStatus;
  /** Set when matched or unsure: where the audio's first sample lands on the picture's timeline (+ later). */
  offsetMs?: number;
  speed?: number;
  speedLabel?: string;
  /** "1001/960" where the speed is one of the conform ratios the detector knows exactly. */
  speedFraction?: string;
  confidence: number;
  spreadMs: number;
}

/** A track's sync as the plan records it for the report: found by the detector or typed by the user. */
export interface TrackSync {
  source: 'found' | 'typed';
  status?: SyncStatus;
  confidence?: number;
  spreadMs?: number;
  /** The detector's name for the found speed ("30 → 29.97" under a 29.97 picture): it knows the picture's rate. */
  speedLabel?: string;
}

/** One new audio track of an output, in output order. */
export interface AudioTrack {
  audio: AudioAsset;
  audioAction: AudioAction;
  /** Exactly the code written into the track's language tag, in the form the container expects. */
  language: string;
  /** The language's English name; left out for "und". */
  title?: string;
  offsetMs: number;
  default: boolean;
  /** The audio's rate against the picture's; left out for 1 (conformed by the plan's `speedConform`). */
  speed?: SpeedFraction;
  /** Left out under manual offsets. */
  sync?: TrackSync;
  /** One linear gain (dB) that brings the track to the delivery profile's loudness; the track is transcoded. */
  gainDb?: number;
  /** With a delivery profile: the track as measured before the run, and where its gain lands it. */
  loudness?: TrackLoudness;
  /** What makes its channels; left out: the file's own. */
  channels?: TrackChannels;
  /** Written only when set and the container carries them. */
  audioDescription?: boolean;
  commentary?: boolean;
}

/** A new track's measurement before the run, recorded on the plan for the report. */
export interface TrackLoudness {
  integratedLufs: number | null;
  truePeakDbtp: number | null;
  /** Normalised: the loudness and true peak the gain lands it on. */
  reachesLufs?: number;
  reachesDbtp?: number;
  /** The gain stops short of the target at the true-peak ceiling. */
  capped?: boolean;
}

export type ChannelLayout = 'mono' | 'stereo' | '5.1' | '7.1';

/** A track's channels as the plan carries them: joined stems, then one operation. */
export interface TrackChannels {
  operation: 'keep' | 'downmix' | 'dualMono' | 'pick';
  layout: ChannelLayout;
  /** The layout the operation starts from (the stems' own, or the downmixed file's). */
  from?: ChannelLayout;
  /** Mono files joined in the layout's order, the first being the track's audio. */
  stems?: AudioAsset[];
  /** The file's channels from 0, comma-separated. */
  pick?: string;
}

/** One of the video's own audio streams kept after the new tracks (`0:a:index`). */
export interface OriginalAudio {
  index: number;
  audioAction: AudioAction;
}

export interface OperationSource {
  video: VideoAsset;
  audio: AudioAsset;
}

export interface OperationOutput {
  folder: string;
  filename: string;
  fullPath: string;
  /** mp4, m4v, mov, mkv, webm, ts, m2ts or mts; the file name's extension. */
  container: string;
}

/** What the backend's check of a written output found (see outputCheck.ts). */
export type OutputCheckCode =
  | 'unreadable'
  | 'video_streams'
  | 'audio_streams'
  | 'audio_short'
  | 'audio_long'
  | 'video_short'
  | 'video_long'
  | 'video_packets'
  | 'subtitles_lost'
  | 'chapters_lost'
  | 'timecode_lost'
  | 'audio_channels'
  | 'default_track';

export interface OutputCheckProblem {
  /** A code this version does not know is kept as it came and shown by its numbers. */
  code: OutputCheckCode | (string & {});
  /** Seconds, frames or streams, by the code. */
  actual: number;
  expected: number;
  /** ffprobe's words for "unreadable"; the source timecode for "timecode_lost"; a new track's place for an audio length. */
  detail?: string;
  /** An audio length of an output with new tracks: the track's place in the output (from 1) and its file's name. */
  track?: number;
  file?: string;
}

/** What the check read of the output: its streams, and its timecode's value where the reader names one. */
export interface OutputFacts {
  videoStreams: number;
  audioStreams: number;
  subtitleStreams: number;
  chapters: number;
  hasTimecode: boolean;
  timecode?: string;
  /** Every stream as the output holds it, in file order; absent from older backends. */
  streams?: OutputStreamFacts[];
}

/** One stream of an output as its check read it: only what the reader was told. */
export interface OutputStreamFacts {
  kind: 'video' | 'audio' | 'subtitle' | 'attachment' | 'data' | 'other';
  index?: number;
  codec?: string;
  coverArt?: boolean;
  width?: number;
  height?: number;
  frameRate?: number;
  channels?: number;
  channelLayout?: string;
  sampleRate?: number;
  bitDepth?: number;
  language?: string;
}

export interface OutputCheck {
  status: 'passed' | 'failed' | 'unchecked';
  problems: OutputCheckProblem[];
  /** Absent where the output could not be read, and from older backends. */
  facts?: OutputFacts;
}

/** Fields of an operation that run control maintains while a plan runs. */
export interface OperationRunFields {
  status: OperationStatus;
  startedAt?: string;
  finishedAt?: string;
  progress?: number;
  errorMessage?: string;
  /** The check of the written output, when the backend made one. */
  outputCheck?: OutputCheck;
  /** Where an output that failed its check was kept, beside its final name (which stays untouched). */
  failedOutputPath?: string;
  /** A failed operation that ran ffmpeg: the program and its arguments as run, and the last lines it said. */
  ffmpegArgs?: string[];
  diagnostics?: string[];
}

export type OperationPatch = Partial<OperationRunFields>;

export interface ReplacementOperation extends OperationRunFields {
  id: string;
  taskId: string;
  taskIndex: number;
  operationIndexInTask: number;
  operationIndexInPlan: number;
  source: OperationSource;
  output: OperationOutput;
  durationMode: DurationMode;
  longestExtensionMode: LongestExtensionMode;
  effectiveDurationSec: number;
  /** The "-t" cut in seconds, null for none (see ffmpegDecisions.ts); a plan saved without it is upgraded by the backend. */
  cutAtSec?: number | null;
  videoAction: VideoAction;
  audioAction: AudioAction;
  keepNonAudioStreams: boolean;
  /** Left out when the output keeps every stream as it is (the source's own container). */
  streamPlan?: StreamPlan;
  /**
   * Every new audio track, when the output has more than the one of `source.audio` or that one has a language or
   * an offset; `source.audio` and `audioAction` are then its first track's.
   */
  audioTracks?: AudioTrack[];
  /** The video's own audio streams kept after the new tracks; left out when none is kept. */
  originalAudio?: OriginalAudio[];
}

export interface PlanTotals {
  tasks: number;
  enabledTasks: number;
  operations: number;
  estTotalDurationSec: number;
}

export type ValidationLevel = 'error' | 'warning' | 'info';

export type ValidationCode =
  | 'EMPTY_FORMULA'
  | 'CONFLICT_NAMES'
  | 'OUTPUT_OVERWRITES_SOURCE'
  | 'OUTPUTS_AWAIT_PROBES'
  | 'PARTIAL_TASK'
  | 'AUDIO_LONGER_VIDEO_REENCODE'
  | 'AUDIO_LONGER_VIDEO_LONGEST_NATURAL'
  | 'INCOMPATIBLE_AUDIO_TRANSCODE'
  | 'AUDIO_SHORTER_VIDEO_LONGEST'
  | 'EMPTY_TASK'
  | 'LARGE_PLAN'
  | 'SUBTITLES_CONVERTED'
  | 'STREAMS_DROPPED'
  | 'VIDEO_CODEC_UNSUPPORTED'
  | 'VIDEO_WITHOUT_AUDIO'
  | 'AUDIO_WITHOUT_VIDEO'
  | 'AUDIO_MATCH_TIE'
  | 'OFFSET_TRANSCODE'
  | 'OFFSET_DROPS_TRACK'
  | 'ORIGINAL_AUDIO_UNKNOWN'
  | 'LANGUAGE_NOT_TAGGABLE'
  | 'OUTPUTS_EXIST'
  | 'CONFLICT_SAME_FILE'
  | 'SYNC_PENDING'
  | 'SYNC_NO_MATCH'
  | 'SYNC_UNSURE'
  | 'SYNC_NO_REFERENCE'
  | 'SYNC_FAILED'
  | 'SPEED_CONFORM'
  | 'LOUDNESS_PENDING'
  | 'LOUDNESS_FAILED'
  | 'AUDIO_CUT_SHORT'
  | 'LOUDNESS_SILENT'
  | 'LOUDNESS_TOO_SHORT'
  | 'LOUDNESS_MISS'
  | 'TRUE_PEAK_MISS'
  | 'LOUDNESS_GAIN'
  | 'LOUDNESS_GAIN_CAPPED'
  | 'STEMS_INCOMPLETE'
  | 'STEMS_MISMATCH'
  | 'CHANNELS_NOT_APPLICABLE'
  | 'CHANNELS_TRANSCODE'
  | 'TRACK_FLAG_NOT_CARRIED';

/** How the views group an entry. */
/** "pending": an error that goes away by itself once the files are probed, shown as a wait rather than a fault. */
export type ValidationClass = 'error' | 'warning' | 'note' | 'pending';

export type ValidationContext = Record<string, string | number>;

export interface ValidationEntry {
  level: ValidationLevel;
  code: ValidationCode;
  i18nKey: string;
  context?: ValidationContext;
  taskId?: string;
}

export interface ExecutionPlan {
  id: string;
  /** The plan format; the backend reads this one only. */
  schemaVersion: '1.0';
  createdAt: string;
  settingsSnapshot: BatchSettings;
  tasksSnapshot: Task[];
  operations: ReplacementOperation[];
  totals: PlanTotals;
  warnings: ValidationEntry[];
  errors: ValidationEntry[];
  status: PlanStatus;
  startedAt?: string;
  finishedAt?: string;
  /** Operations the backend runs at once: 0 for "auto" (its cores, at most 4), else 1 to 8; absent runs one. */
  simultaneousOperations?: number;
  /** What the backend does with a file already under an output's name; absent replaces it. */
  existingOutputs?: ExistingOutputsChoice;
  /** How tracks with a speed are conformed; left out when no track has one (the backend then keeps pitch). */
  speedConform?: SpeedConformSetting;
}

/** Counts of a finished run, as the execution-completed event reports them. */
export interface ExecutionSummary {
  executionId: string;
  success: number;
  failed: number;
  cancelled: number;
  /** Outputs already there and complete, kept as they were. */
  skipped: number;
  durationMs: number;
}

/** A random version-4 UUID, or a predictable sequence in tests. */
export type IdGenerator = () => string;
