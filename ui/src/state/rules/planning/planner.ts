// The planner: turns the task list and the batch settings into an execution plan (pairs, names, output folders,
// durations, stream actions, errors and warnings), plus the helpers the plan preview shows from it.
// `buildPlan` reads only its arguments; ids and the time are handed in so a plan can be reproduced exactly.
// It is linear in the number of operations: counters by source file use maps, shared output paths a hash table.

import { decideCutAt, decidePad } from '../media/ffmpegDecisions';
import {
  audioTranscodeFor,
  copiesNegativeOffset,
  decideAudioAction,
  decideStreams,
  DEFAULT_AUDIO_REFUSALS,
  DEFAULT_TRANSCODE_BITRATE_KBPS,
  outputContainerFor,
  videoCodecFits,
  type AudioRefusals,
  type StreamDecision,
} from '../media/containerDecisions';
import { folderOf } from '../naming/paths';
import { carriesTrackFlag, outputContainerRow } from '../media/catalogue';
import { newUuid } from '../intake/ids';
import { formulaItems } from '../naming/formulaTokens';
import { addSources, nameOperation, outputErrors, startNaming, type Naming, type SourceFiles } from './planOutputs';
import { finiteOrZero, positiveOr } from '../records';
import { LARGE_PLAN_THRESHOLD, validationEntry as entry } from './validation';
import { clampOffsetMs, isUsable } from '../intake/tasks';
import { offsetText, outputFilesOf, pairTask, trackLengthSec, type TaskPairing } from './dubbing';
import { audioLanguage, containerLanguageCode, languageTitle, taggableIn, UNDETERMINED } from '../media/languages';
import { planSimultaneousOperations } from './simultaneous';
import { cutShort, deliveryProfileOf, levelText, loudnessSettingOf, loudnessVerdict, normaliseGain, NO_READINGS, trackLoudnessRecord, type DeliveryProfile, type MeterReadings } from './loudness';
import { decidedLayout, decideTrackChannels, defaultTrackIndex, downmixBeside, trackTitleOf } from './channels';
import { groupStems, type StemSet } from '../media/stems';
import { conformedSec, NO_FINDINGS, pairKey, speedLabel, syncSettingOf, trackSyncDecision, type SyncFindings, type TrackSyncDecision } from './sync';
import type {
  AudioAction,
  AudioAsset,
  AudioTrack,
  OriginalAudio,
  BatchSettings,
  ExecutionPlan,
  IdGenerator,
  ReplacementOperation,
  Task,
  TrackLoudness,
  ValidationCode,
  ValidationContext,
  ValidationEntry,
  VideoAction,
  VideoAsset,
} from '../types';

// ---------------------------------------------------------------------------------------------------------------
// Audio and duration decisions

export { decideAudioAction, DEFAULT_TRANSCODE_BITRATE_KBPS } from '../media/containerDecisions';

/** `decideAudioAction` remembered per container and codec for one plan, with the warning a transcode gives. */
interface PlannedAudio extends SharedDecision {
  readonly action: AudioAction;
}

/** Keyed by container, then codec. */
type AudioDecisions = Map<string, Map<string, PlannedAudio>>;

function decidedAudioAction(scratch: PlanScratch, container: string, codec: string): PlannedAudio {
  const decided = scratch.audioDecisions;
  let byCodec = decided.get(container);
  if (byCodec === undefined) {
    byCodec = new Map();
    decided.set(container, byCodec);
  }
  let planned = byCodec.get(codec);
  if (planned === undefined) {
    planned = { action: decideAudioAction(container, codec, scratch.bitrateKbps, scratch.refusals), entry: undefined, entryTask: undefined };
    byCodec.set(codec, planned);
  }
  return planned;
}

/**
 * The warning of an audio the container makes a transcode of (INCOMPATIBLE_AUDIO_TRANSCODE), for a new track, a
 * plain pair's audio and a kept original alike: one entry per container, codec and task, given with each of its
 * operations. Nothing for a copy.
 */
function warnTranscode(scratch: PlanScratch, decided: PlannedAudio, taskId: string, container: string, codec: string): void {
  const action = decided.action;
  if (action.type !== 'transcode') return;
  if (entryDue(decided, taskId)) {
    decided.entry = entry('INCOMPATIBLE_AUDIO_TRANSCODE', { container, audioCodec: codec, target: action.codec }, taskId);
    decided.entryTask = taskId;
  }
  scratch.warnings.push(decided.entry!);
}

export interface DurationDecision {
  effectiveDurationSec: number;
  videoAction: VideoAction;
  warning?: { code: ValidationCode; context: ValidationContext };
}

const roundDelta = (seconds: number) => Math.round(seconds * 1000) / 1000;

const COPY: VideoAction = Object.freeze({ type: 'copy' }) as VideoAction;

export function decideDuration(videoSec: number, audioSec: number, durationMode: string, extension: string): DurationDecision {
  const v = videoSec;
  const a = audioSec;
  if (durationMode === 'shortest') return { effectiveDurationSec: Math.min(v, a), videoAction: COPY };
  if (a > v) {
    const delta = roundDelta(a - v);
    if (extension === 'natural') {
      return { effectiveDurationSec: a, videoAction: COPY, warning: { code: 'AUDIO_LONGER_VIDEO_LONGEST_NATURAL', context: { delta } } };
    }
    const reason = extension === 'freeze_frame' ? 'freeze_frame' : 'black_frame';
    return {
      effectiveDurationSec: a,
      videoAction: { type: 're_encode', codec: 'libx264', preset: 'ultrafast', crf: 18, reason, ...decidePad(reason, a, v) },
      warning: { code: 'AUDIO_LONGER_VIDEO_REENCODE', context: { delta, mode: extension } },
    };
  }
  if (a < v) {
    return { effectiveDurationSec: v, videoAction: COPY, warning: { code: 'AUDIO_SHORTER_VIDEO_LONGEST', context: { delta: roundDelta(v - a) } } };
  }
  return { effectiveDurationSec: v, videoAction: COPY };
}

// ---------------------------------------------------------------------------------------------------------------
// Paths

export function outputFolderFor(settings: Pick<BatchSettings, 'outputMode' | 'customOutputPath'>, videoPath: string, audioPath: string): string {
  switch (settings.outputMode) {
    case 'near_video':
      return folderOf(videoPath, 'plan');
    case 'custom':
      return String(settings.customOutputPath ?? '');
    default:
      // "near_audio", and any mode this version does not know.
      return folderOf(audioPath, 'plan');
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The plan

/** The highest transcode bit rate the backend takes, past every lossy codec's top rate. */
const MAX_TRANSCODE_BITRATE_KBPS = 5000;

/**
 * The transcode bit rate sent to the backend, which reads it as an unsigned integer up to 5000 and refuses the
 * whole plan otherwise: a fraction is rounded, a value that is not a positive number gives the default, and a
 * larger one (from a hand-edited preset) the highest.
 */
function transcodeBitrateKbps(value: unknown): number {
  const rounded = Math.round(positiveOr(value, DEFAULT_TRANSCODE_BITRATE_KBPS));
  return rounded > 0 ? Math.min(rounded, MAX_TRANSCODE_BITRATE_KBPS) : DEFAULT_TRANSCODE_BITRATE_KBPS;
}

/**
 * What one plan works out once and looks up per operation. The per-operation work below is plain module code
 * taking this record, never closures made afresh per plan: the JavaScript engine would optimise those afresh for
 * every plan, which costs more than the work itself on a plan of ten thousand operations.
 */
interface PlanScratch {
  readonly settings: BatchSettings;
  readonly bitrateKbps: number;
  readonly refusals: AudioRefusals;
  readonly audioDecisions: AudioDecisions;
  /** By the video's file entry: what its picture and other streams become in the output's container. */
  readonly videoDecisions: Map<VideoAsset, PlannedVideo>;
  readonly durationDecisions: DurationDecisions;
  /** Output folder by the source path it depends on (or "" for a custom folder). */
  readonly folders: Map<string, string>;
  readonly operations: ReplacementOperation[];
  readonly warnings: ValidationEntry[];
  /** Errors found while planning (a picture the container cannot take); the output errors come after them. */
  readonly errors: ValidationEntry[];
  /** Every file on the board, by folder prefix: what an output must not be. */
  readonly sources: SourceFiles;
  readonly now: Date;
  /** Made with the first operation: a plan without operations names nothing. */
  naming: Naming | null;
  /** Each audio's language, read once per plan: an audio meets every video of its task. */
  readonly languages: Map<AudioAsset, string>;
  /** "Find from the video's audio": each pair's analysis decides its track's offset and speed. */
  readonly findSync: boolean;
  readonly findings: SyncFindings;
  /** Pairs whose analysis is still on its way. */
  syncPending: number;
  /** A track with a speed was planned: the plan says how it is conformed. */
  conforms: boolean;
  /** The batch's delivery profile: each new audio is measured at intake and judged (null: "None"). */
  readonly profile: DeliveryProfile | null;
  readonly normalise: boolean;
  readonly readings: MeterReadings;
  /** Audios whose measurement is still on its way, each once. */
  readonly measuring: Set<string>;
  /** Audios whose intake entries are made (an audio meets every video of its task). */
  readonly judged: Set<string>;
  /** Each whole stem set by its first file, which stands for the set in the task's pairs. */
  readonly stems: Map<AudioAsset, StemSet>;
}

export function buildPlan(
  tasks: readonly Task[],
  settings: BatchSettings,
  now: Date = new Date(),
  idGenerator: IdGenerator = newUuid,
  refusals: AudioRefusals = DEFAULT_AUDIO_REFUSALS,
  findings: SyncFindings = NO_FINDINGS,
  readings: MeterReadings = NO_READINGS,
): ExecutionPlan {
  const profile = deliveryProfileOf(settings);
  const scratch: PlanScratch = {
    settings,
    bitrateKbps: transcodeBitrateKbps(settings.forcedTranscodeBitrateKbps),
    refusals,
    audioDecisions: new Map(),
    videoDecisions: new Map(),
    errors: [],
    durationDecisions: new Map(),
    folders: new Map(),
    operations: [],
    warnings: [],
    sources: new Map(),
    now,
    naming: null,
    languages: new Map(),
    findSync: syncSettingOf(settings.sync) === 'find',
    findings,
    syncPending: 0,
    conforms: false,
    profile,
    normalise: profile !== null && loudnessSettingOf(settings.loudness) === 'normalise',
    readings,
    measuring: new Set(),
    judged: new Set(),
    stems: new Map(),
  };
  const { operations, warnings } = scratch;
  const errors: ValidationEntry[] = [];

  if (formulaItems(settings.formula).length === 0) errors.push(entry('EMPTY_FORMULA'));

  // ffmpeg writes over an existing output without asking, so an output must not take the place of any file the
  // user has put on the board: one of a disabled task, an unticked one or one that failed its probe included.
  for (const task of tasks) {
    addSources(scratch.sources, task.videos);
    addSources(scratch.sources, task.audios);
  }

  for (const task of tasks) if (task.enabled) planTask(scratch, task, idGenerator);
  errors.push(...scratch.errors);
  if (scratch.syncPending > 0) errors.push(entry('SYNC_PENDING', { count: scratch.syncPending }));
  if (scratch.measuring.size > 0) errors.push(entry('LOUDNESS_PENDING', { count: scratch.measuring.size }));

  if (scratch.naming !== null) errors.push(...outputErrors(scratch.naming, operations, scratch.sources));
  if (operations.length > LARGE_PLAN_THRESHOLD) warnings.push(entry('LARGE_PLAN', { count: operations.length }));

  let estTotalDurationSec = 0;
  for (const op of operations) estTotalDurationSec += op.effectiveDurationSec;

  const plan: ExecutionPlan = {
    id: idGenerator(),
    schemaVersion: '1.0',
    createdAt: now.toISOString(),
    settingsSnapshot: settings,
    tasksSnapshot: tasks as Task[],
    operations,
    totals: {
      tasks: tasks.length,
      enabledTasks: tasks.filter((task) => task.enabled).length,
      operations: operations.length,
      estTotalDurationSec,
    },
    warnings,
    errors,
    status: 'idle',
    simultaneousOperations: planSimultaneousOperations(settings.simultaneousOperations),
  };
  if (scratch.conforms) plan.speedConform = settings.speedConform === 'pitchFollowsSpeed' ? 'pitchFollowsSpeed' : 'keepPitch';
  return plan;
}

/** The operations of one enabled task, or the warning why it has none. */
function planTask(scratch: PlanScratch, task: Task, idGenerator: IdGenerator): void {
  if (task.videos.length === 0 && task.audios.length === 0) {
    scratch.warnings.push(entry('EMPTY_TASK', undefined, task.id));
    return;
  }
  // The pairs of `pairAssets`, in its order (videos outer, audios inner), without building the list of pairs.
  const videos = task.videos.filter(isUsable);
  const audios = stemAudios(scratch, task);
  if (videos.length === 0 || audios.length === 0) {
    scratch.warnings.push(entry('PARTIAL_TASK', undefined, task.id));
    return;
  }
  const pairing = pairTask(videos, audios, scratch.settings.pairing);
  pairingEntries(scratch, task, pairing);
  const perVideo = outputFilesOf(scratch.settings.outputFiles) === 'per_video';
  let indexInTask = 0;
  for (const group of pairing.groups) {
    const video = group.video;
    const paired = scratch.findSync ? syncedAudios(scratch, task, video, group.audios) : group.audios;
    if (paired.length === 0) continue;
    if (perVideo) {
      planOperation(scratch, task, video, paired, indexInTask, idGenerator());
      indexInTask += 1;
      continue;
    }
    for (const audio of paired) {
      planOperation(scratch, task, video, audio, indexInTask, idGenerator());
      indexInTask += 1;
    }
  }
}

/**
 * The task's usable audios with each whole stem set as its first file (which then joins the set); a flagged set
 * makes no track and says why, one still probed waits with the probes.
 */
function stemAudios(scratch: PlanScratch, task: Task): AudioAsset[] {
  const usable = task.audios.filter(isUsable);
  const grouping = groupStems(task.audios.filter((audio) => audio.enabled));
  if (grouping.sets.length === 0) return usable;
  const left = new Set<AudioAsset>();
  for (const set of grouping.sets) {
    if (set.problem !== undefined) {
      for (const member of set.members) left.add(member);
      const files = set.members.map((member) => member.filename).join(', ');
      if (set.problem.kind === 'incomplete') {
        scratch.warnings.push(entry('STEMS_INCOMPLETE', { set: set.base, layout: set.label, missing: set.problem.missing.join(', '), files }, task.id));
      } else {
        scratch.warnings.push(entry('STEMS_MISMATCH', { set: set.base, reason: set.problem.kind, files }, task.id));
      }
      continue;
    }
    if (set.pending) {
      for (const member of set.members) left.add(member);
      continue;
    }
    scratch.stems.set(set.members[0]!, set);
    for (const member of set.members.slice(1)) left.add(member);
  }
  return usable.filter((audio) => !left.has(audio));
}

/**
 * The audios of a video whose analysis lets them run, with the entries of the others: an audio that does not match
 * the video, or whose sync is unsure, makes no operation until the user decides; one still analysed is counted.
 */
function syncedAudios(scratch: PlanScratch, task: Task, video: VideoAsset, audios: readonly AudioAsset[]): AudioAsset[] {
  const kept: AudioAsset[] = [];
  for (const audio of audios) {
    const decision = trackSyncDecision('find', video, audio, scratch.findings);
    // The ids name the row and the pair a fix acts on.
    const context = { file: audio.filename, video: video.filename, audioId: audio.id, pair: pairKey(video.path, audio.path) };
    if (decision.verdict === 'pending') scratch.syncPending += 1;
    if (decision.failure !== undefined) scratch.warnings.push(entry('SYNC_FAILED', { ...context, message: decision.failure }, task.id));
    else if (decision.status === 'no_reference') scratch.warnings.push(entry('SYNC_NO_REFERENCE', context, task.id));
    if (decision.verdict === 'no_match') scratch.warnings.push(entry('SYNC_NO_MATCH', context, task.id));
    else if (decision.verdict === 'unsure') scratch.warnings.push(entry('SYNC_UNSURE', { ...context, offset: offsetText(decision.foundMs ?? 0) }, task.id));
    else kept.push(audio);
  }
  return kept;
}

/** The warnings of pairing by name: files that go nowhere, and audios two videos fit equally well. */
function pairingEntries(scratch: PlanScratch, task: Task, pairing: TaskPairing): void {
  for (const video of pairing.withoutAudio) scratch.warnings.push(entry('VIDEO_WITHOUT_AUDIO', { file: video.filename }, task.id));
  for (const audio of pairing.unmatched) scratch.warnings.push(entry('AUDIO_WITHOUT_VIDEO', { file: audio.filename }, task.id));
  for (const audio of pairing.ties) {
    const tied = pairing.matches.get(audio.id)?.tiedWith ?? [];
    const names = task.videos.filter((video) => tied.includes(video.id)).map((video) => video.filename);
    scratch.warnings.push(entry('AUDIO_MATCH_TIE', { file: audio.filename, videos: names.join(', ') }, task.id));
  }
}

/**
 * A decision shared by the operations it applies to, with the warning it gives. A plan's files are few next to its
 * operations (every video of a task meets every audio), so one decision serves many operations and one warning
 * entry serves all of a task's operations that give it: a plan of many thousand operations then allocates (and
 * collects) only its operations, not a copy of the same decision and warning for each.
 */
interface SharedDecision {
  /** The warning's entry for `entryTask`, made when the first of its operations is planned. */
  entry: ValidationEntry | undefined;
  entryTask: string | undefined;
}

interface PlannedDuration extends SharedDecision {
  readonly decision: DurationDecision;
}

/** `decideDuration` remembered for one plan, by video duration, then audio duration. */
type DurationDecisions = Map<number, Map<number, PlannedDuration>>;

function plannedDuration(scratch: PlanScratch, videoSec: number, audioSec: number): PlannedDuration {
  let byAudio = scratch.durationDecisions.get(videoSec);
  if (byAudio === undefined) {
    byAudio = new Map();
    scratch.durationDecisions.set(videoSec, byAudio);
  }
  let planned = byAudio.get(audioSec);
  if (planned === undefined) {
    const { durationMode, longestExtensionMode } = scratch.settings;
    planned = { decision: decideDuration(videoSec, audioSec, durationMode, longestExtensionMode), entry: undefined, entryTask: undefined };
    byAudio.set(audioSec, planned);
  }
  return planned;
}

/** Whether the shared warning entry of a decision is still to be made for this task. */
function entryDue(shared: SharedDecision, taskId: string): boolean {
  return shared.entry === undefined || shared.entryTask !== taskId;
}

/** Appends the operation of one pair, named, with its warnings. */
function planOperation(scratch: PlanScratch, task: Task, video: VideoAsset, audioOrList: AudioAsset | AudioAsset[], indexInTask: number, id: string): void {
  const { settings, operations, warnings } = scratch;
  const audio = Array.isArray(audioOrList) ? audioOrList[0]! : audioOrList;
  const container = outputContainerFor(settings.outputContainer, video.ext);
  const videoDecision = plannedVideo(scratch, video, container);
  // Its entries are made with the task's first operation of this video (the picture error may be none at all).
  if (videoDecision.entryTask !== task.id) {
    videoDecision.entryTask = task.id;
    videoDecision.entry = videoDecision.fits ? undefined : entry('VIDEO_CODEC_UNSUPPORTED', { container, videoCodec: video.probe?.videoCodec ?? '' }, task.id);
    if (videoDecision.entry !== undefined) scratch.errors.push(videoDecision.entry);
    videoDecision.taskEntries = streamEntries(videoDecision.streams, container, task.id);
  }
  for (const streamEntry of videoDecision.taskEntries) warnings.push(streamEntry);
  const codec = audio.probe?.codec ?? 'unknown';
  const audioDecision = decidedAudioAction(scratch, container, codec);
  const tracks = needsTracks(scratch, audioOrList) ? planTracks(scratch, task, video, container, Array.isArray(audioOrList) ? audioOrList : [audioOrList]) : null;
  const audioAction = tracks === null ? audioDecision.action : tracks[0]!.audioAction;
  const audioSec = tracks === null ? finiteOrZero(audio.probe?.durationSec) : longestTrackSec(tracks);
  const planned = plannedDuration(scratch, finiteOrZero(video.probe?.durationSec), audioSec);
  const duration = planned.decision;
  const durationWarning = duration.warning;
  if (durationWarning) {
    if (entryDue(planned, task.id)) {
      planned.entry = entry(durationWarning.code, durationWarning.context, task.id);
      planned.entryTask = task.id;
    }
    warnings.push(planned.entry!);
  }
  if (tracks === null) warnTranscode(scratch, audioDecision, task.id, container, codec);
  const operation: ReplacementOperation = {
    id,
    taskId: task.id,
    taskIndex: task.index,
    operationIndexInTask: indexInTask,
    operationIndexInPlan: operations.length,
    source: { video, audio },
    output: { folder: outputFolderOf(scratch, video.path, audio.path), filename: '', fullPath: '', container },
    durationMode: settings.durationMode,
    longestExtensionMode: settings.longestExtensionMode,
    effectiveDurationSec: duration.effectiveDurationSec,
    cutAtSec: decideCutAt(settings.durationMode, duration.effectiveDurationSec),
    videoAction: duration.videoAction,
    audioAction,
    keepNonAudioStreams: true,
    status: 'queued',
  };
  if (videoDecision.streams.streamPlan !== undefined) operation.streamPlan = videoDecision.streams.streamPlan;
  if (tracks !== null) {
    operation.audioTracks = tracks;
    const originals = settings.keepOriginalAudio === true ? planOriginals(scratch, task, video, container) : [];
    if (originals.length > 0) operation.originalAudio = originals;
  }
  scratch.naming ??= startNaming(settings, scratch.now);
  nameOperation(scratch.naming, operations, operation, operations.length);
  operations.push(operation);
}

// ---------------------------------------------------------------------------------------------------------------
// Several tracks, languages, offsets and the video's own audio

/**
 * Whether an output is written with its list of tracks: one file per video, the original audio kept, a language
 * or an offset on its audio. Otherwise it is planned exactly as a plain pair, so such plans stay as they were.
 */
function needsTracks(scratch: PlanScratch, audios: AudioAsset | AudioAsset[]): boolean {
  if (Array.isArray(audios) || scratch.settings.keepOriginalAudio === true || scratch.findSync || scratch.profile !== null) return true;
  if (scratch.stems.has(audios) || audios.channelPick !== undefined || audios.audioDescription === true || audios.commentary === true) return true;
  if (scratch.settings.stereoDownmix === 'add' && downmixBeside(decideTrackChannels(audios, undefined)) !== undefined) return true;
  return clampOffsetMs(audios.offsetMs) !== 0 || languageOf(scratch, audios) !== UNDETERMINED;
}

function languageOf(scratch: PlanScratch, audio: AudioAsset): string {
  let code = scratch.languages.get(audio);
  if (code === undefined) {
    // A stem set's language is read from the name its files share.
    const set = scratch.stems.get(audio);
    code = audioLanguage(set === undefined ? audio : { stem: set.base, ...(audio.language === undefined ? {} : { language: audio.language }) });
    scratch.languages.set(audio, code);
  }
  return code;
}

function planTracks(scratch: PlanScratch, task: Task, video: VideoAsset, container: string, audios: readonly AudioAsset[]): AudioTrack[] {
  const tracks: AudioTrack[] = [];
  // Each track's language (the table's code) and whether it is a downmix: what the default track is chosen by.
  const languages: string[] = [];
  const downmixes: boolean[] = [];
  for (const audio of audios) {
    const codec = audio.probe?.codec ?? 'unknown';
    const decided = decidedAudioAction(scratch, container, codec);
    const sync: TrackSyncDecision | null = scratch.findSync ? trackSyncDecision('find', video, audio, scratch.findings) : null;
    const offsetMs = sync === null ? clampOffsetMs(audio.offsetMs) : sync.offsetMs;
    const speed = sync?.speed;
    let audioAction = decided.action;
    const channelDecision = decideTrackChannels(audio, scratch.stems.get(audio));
    if (channelDecision.kind === 'refused') {
      scratch.warnings.push(entry('CHANNELS_NOT_APPLICABLE', { file: audio.filename, reason: channelDecision.reason, channels: channelDecision.channels }, task.id));
    }
    const lengthSec = conformedSec(finiteOrZero(audio.probe?.durationSec), speed);
    if (offsetMs < 0 && lengthSec > 0 && trackLengthSec(lengthSec, offsetMs) <= 0) {
      scratch.errors.push(entry('OFFSET_DROPS_TRACK', { file: audio.filename, offset: offsetText(offsetMs), length: lengthSec.toFixed(1) }, task.id));
    }
    if (channelDecision.kind === 'made' && audioAction.type === 'copy') {
      // Channels made by a filter are encoded: a copy keeps the file's own.
      audioAction = audioTranscodeFor(container, codec, scratch.bitrateKbps);
    }
    if (speed !== undefined) {
      // The conform is a filter: a copy cannot carry it, so the track is transcoded where it would be copied.
      scratch.conforms = true;
      if (audioAction.type === 'copy') audioAction = audioTranscodeFor(container, codec, scratch.bitrateKbps);
      const mode = scratch.settings.speedConform === 'pitchFollowsSpeed' ? 'pitchFollowsSpeed' : 'keepPitch';
      const target = audioAction.type === 'transcode' ? audioAction.codec : '';
      scratch.warnings.push(entry('SPEED_CONFORM', { file: audio.filename, speed: speedLabel(speed, sync?.sync), mode, target }, task.id));
    } else if (channelDecision.kind === 'made') {
      if (decided.action.type === 'copy') {
        const target = audioAction.type === 'transcode' ? audioAction.codec : '';
        scratch.warnings.push(entry('CHANNELS_TRANSCODE', { file: audio.filename, target }, task.id));
      } else {
        warnTranscode(scratch, decided, task.id, container, codec);
      }
    } else if (offsetMs < 0 && audioAction.type === 'copy' && !copiesNegativeOffset(container)) {
      const forced = audioTranscodeFor(container, codec, scratch.bitrateKbps);
      audioAction = forced;
      scratch.warnings.push(entry('OFFSET_TRANSCODE', { file: audio.filename, container, target: forced.type === 'transcode' ? forced.codec : '' }, task.id));
    } else {
      warnTranscode(scratch, decided, task.id, container, codec);
    }
    const judged = judgeLoudness(scratch, task, audio, audioAction, container, codec);
    audioAction = judged.audioAction;
    const code = languageOf(scratch, audio);
    const name = languageTitle(code);
    if (!taggableIn(code, container)) scratch.warnings.push(entry('LANGUAGE_NOT_TAGGABLE', { file: audio.filename, language: name ?? code, container }, task.id));
    const codecOf = (action: AudioAction) => (action.type === 'transcode' ? action.codec : codec);
    const title = trackTitleOf(scratch.settings.trackTitle, name, decidedLayout(channelDecision), codecOf(audioAction));
    const track: AudioTrack = { audio, audioAction, language: containerLanguageCode(code, container), offsetMs, default: tracks.length === 0 };
    if (title !== undefined) track.title = title;
    if (speed !== undefined) track.speed = speed;
    if (sync?.sync !== undefined) track.sync = sync.sync;
    if (judged.gainDb !== undefined) track.gainDb = judged.gainDb;
    if (judged.loudness !== undefined) track.loudness = judged.loudness;
    if (channelDecision.kind === 'made') track.channels = channelDecision.channels;
    for (const flag of ['audioDescription', 'commentary'] as const) {
      if (audio[flag] !== true) continue;
      if (carriesTrackFlag(container, flag)) track[flag] = true;
      else scratch.warnings.push(entry('TRACK_FLAG_NOT_CARRIED', { file: audio.filename, flag, container: containerLabel(container) }, task.id));
    }
    tracks.push(track);
    languages.push(code);
    downmixes.push(false);
    const downmix = scratch.settings.stereoDownmix === 'add' ? downmixBeside(channelDecision) : undefined;
    if (downmix !== undefined) {
      // Right after its source: its language, "<Language> Stereo" (or the template's title at 2.0), never the default.
      const stereoAction = track.audioAction.type === 'copy' ? audioTranscodeFor(container, codec, scratch.bitrateKbps) : track.audioAction;
      // The source's measurement and gain are its own: the downmix is left at its level (it is scaled not to clip).
      const { gainDb: _gain, loudness: _loudness, ...source } = track;
      const stereo: AudioTrack = { ...source, audioAction: stereoAction, default: false, channels: downmix };
      const templated = typeof scratch.settings.trackTitle === 'string' && scratch.settings.trackTitle.trim() !== '';
      stereo.title = templated ? trackTitleOf(scratch.settings.trackTitle, name, 'stereo', codecOf(stereoAction)) ?? `${name ?? code} Stereo` : `${name ?? code} Stereo`;
      tracks.push(stereo);
      languages.push(code);
      downmixes.push(true);
    }
  }
  const chosen = defaultTrackIndex(scratch.settings.defaultTrack, languages, downmixes);
  tracks.forEach((track, i) => {
    track.default = i === chosen;
  });
  return tracks;
}

function containerLabel(container: string): string {
  return outputContainerRow(container)?.label ?? container;
}

/**
 * A new audio under a delivery profile: its measurement is awaited (Start waits), a file that decodes short of
 * its header and a failed measurement are warned of, and its loudness judged. Measure warns of a miss; Normalise
 * gives a track that misses the target one gain (it is transcoded where it would be copied) and notes where it
 * lands it, or that the ceiling stops it short.
 */
function judgeLoudness(
  scratch: PlanScratch,
  task: Task,
  audio: AudioAsset,
  action: AudioAction,
  container: string,
  codec: string,
): { audioAction: AudioAction; gainDb?: number; loudness?: TrackLoudness } {
  const { profile } = scratch;
  if (profile === null) return { audioAction: action };
  const reading = scratch.readings[audio.path];
  const firstTime = !scratch.judged.has(audio.path);
  scratch.judged.add(audio.path);
  const file = audio.filename;
  if (reading === undefined || reading.state === 'running') {
    scratch.measuring.add(audio.path);
    return { audioAction: action };
  }
  if (reading.state === 'failed') {
    if (firstTime) scratch.warnings.push(entry('LOUDNESS_FAILED', { file, message: reading.message }, task.id));
    return { audioAction: action };
  }
  const { measured } = reading;
  if (firstTime && cutShort(audio.probe?.durationSec, measured.durationSec)) {
    scratch.warnings.push(entry('AUDIO_CUT_SHORT', { file, decoded: measured.durationSec.toFixed(1), header: (audio.probe?.durationSec ?? 0).toFixed(1) }, task.id));
  }
  const verdict = loudnessVerdict(measured, profile);
  const limits = { target: levelText(profile.targetLufs), tolerance: profile.toleranceLu.toFixed(1), ceiling: levelText(profile.truePeakCeilingDbtp) };
  const measuredContext = {
    file,
    lufs: measured.integratedLufs === null ? '' : levelText(measured.integratedLufs),
    dbtp: measured.truePeakDbtp === null ? '' : levelText(measured.truePeakDbtp),
    ...limits,
  };
  if (verdict === 'silent' || verdict === 'tooShort') {
    if (firstTime) scratch.warnings.push(entry(verdict === 'silent' ? 'LOUDNESS_SILENT' : 'LOUDNESS_TOO_SHORT', { file }, task.id));
    return { audioAction: action, loudness: trackLoudnessRecord(measured, null) };
  }
  let audioAction = action;
  const gain = scratch.normalise ? normaliseGain(measured, profile, action.type === 'transcode' ? action.codec : audioTranscodeTarget(container, codec, scratch.bitrateKbps)) : null;
  if (gain !== null && gain.gainDb !== 0) {
    if (audioAction.type === 'copy') audioAction = audioTranscodeFor(container, codec, scratch.bitrateKbps);
    const reaches = { ...measuredContext, gain: gainText(gain.gainDb), reaches: levelText(gain.reachesLufs), target: limits.target, target_codec: audioAction.type === 'transcode' ? audioAction.codec : '' };
    scratch.warnings.push(entry(gain.capped ? 'LOUDNESS_GAIN_CAPPED' : 'LOUDNESS_GAIN', reaches, task.id));
    return { audioAction, gainDb: gain.gainDb, loudness: trackLoudnessRecord(measured, gain) };
  }
  if (gain !== null && gain.capped) {
    scratch.warnings.push(entry('LOUDNESS_GAIN_CAPPED', { ...measuredContext, gain: gainText(0), reaches: measuredContext.lufs, target_codec: '' }, task.id));
  } else if (verdict !== 'pass') {
    scratch.warnings.push(entry(verdict === 'loudness' ? 'LOUDNESS_MISS' : 'TRUE_PEAK_MISS', measuredContext, task.id));
  }
  return { audioAction, loudness: trackLoudnessRecord(measured, gain) };
}

function gainText(gainDb: number): string {
  const text = Math.abs(gainDb).toFixed(2);
  return gainDb < 0 ? `\u2212${text}` : `+${text}`;
}

/** The codec a copy would be transcoded to, for the peak margin of its encoder. */
function audioTranscodeTarget(container: string, codec: string, bitrateKbps: number): string {
  const action = audioTranscodeFor(container, codec, bitrateKbps);
  return action.type === 'transcode' ? action.codec : codec;
}

/** The longest new track, offsets counted: what "shortest" and "longest" measure the picture against. */
function longestTrackSec(tracks: readonly AudioTrack[]): number {
  let longest = 0;
  for (const track of tracks) longest = Math.max(longest, trackLengthSec(conformedSec(finiteOrZero(track.audio.probe?.durationSec), track.speed), track.offsetMs));
  return longest;
}

/** Every audio stream the video's probe lists, copied where the container takes its codec, else transcoded. */
function planOriginals(scratch: PlanScratch, task: Task, video: VideoAsset, container: string): OriginalAudio[] {
  const streams = video.probe?.audioStreams;
  if (!Array.isArray(streams)) {
    scratch.warnings.push(entry('ORIGINAL_AUDIO_UNKNOWN', { file: video.filename }, task.id));
    return [];
  }
  return streams.map((stream, index) => {
    const codec = typeof stream?.codec === 'string' ? stream.codec : 'unknown';
    const decided = decidedAudioAction(scratch, container, codec);
    warnTranscode(scratch, decided, task.id, container, codec);
    return { index, audioAction: decided.action };
  });
}

/**
 * What a video's picture and other streams become in one container, shared by the video's operations. The
 * picture error is given once per task (it names the file, not the pair); the subtitle and dropped-stream
 * notices, like the other notices, once per operation, sharing one entry per task.
 */
interface PlannedVideo extends SharedDecision {
  readonly container: string;
  readonly fits: boolean;
  readonly streams: StreamDecision;
  taskEntries: ValidationEntry[];
}

function plannedVideo(scratch: PlanScratch, video: VideoAsset, container: string): PlannedVideo {
  let planned = scratch.videoDecisions.get(video);
  if (planned === undefined || planned.container !== container) {
    planned = {
      container,
      fits: videoCodecFits(container, video.probe?.videoCodec ?? ''),
      streams: decideStreams(video.ext, container, video.probe),
      entry: undefined,
      entryTask: undefined,
      taskEntries: [],
    };
    scratch.videoDecisions.set(video, planned);
  }
  return planned;
}

function streamEntries(streams: StreamDecision, container: string, taskId: string): ValidationEntry[] {
  const entries: ValidationEntry[] = [];
  if (streams.converted.length > 0) entries.push(entry('SUBTITLES_CONVERTED', { container, codecs: streams.converted.join(', ') }, taskId));
  // Each dropped stream is a warning of its own that names it; the attachments (often a dozen fonts) share one.
  for (const subtitle of streams.droppedSubtitles) {
    const context: ValidationContext = { container, kind: 'subtitle', codec: subtitle.codec, number: subtitle.number };
    if (subtitle.stream !== undefined) context.stream = subtitle.stream;
    if (subtitle.language !== undefined) context.language = subtitle.language;
    if (subtitle.title !== undefined) context.title = subtitle.title;
    entries.push(entry('STREAMS_DROPPED', context, taskId));
  }
  if (streams.droppedAttachments > 0) {
    const context: ValidationContext = {
      container,
      kind: streams.droppedFonts ? 'fonts' : 'attachments',
      count: streams.droppedAttachments,
      names: streams.droppedAttachmentNames.join(', '),
    };
    entries.push(entry('STREAMS_DROPPED', context, taskId));
  }
  if (streams.droppedChapters) entries.push(entry('STREAMS_DROPPED', { container, kind: 'chapters' }, taskId));
  return entries;
}

/** The folder depends on one source path (or on none): it is worked out once per file, not once per operation. */
function outputFolderOf(scratch: PlanScratch, videoPath: string, audioPath: string): string {
  const { settings, folders } = scratch;
  const key = settings.outputMode === 'near_video' ? videoPath : settings.outputMode === 'custom' ? '' : audioPath;
  let folder = folders.get(key);
  if (folder === undefined) {
    folder = outputFolderFor(settings, videoPath, audioPath);
    folders.set(key, folder);
  }
  return folder;
}
