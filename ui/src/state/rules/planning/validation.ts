// What a plan reports: the validation codes with their level, help section and text, and the hints the plan
// preview offers for a name conflict or an output that would overwrite a source.

import { outputContainerRow } from '../media/catalogue';
import { formulaItems, usableTokenSettings } from '../naming/formulaTokens';
import type { FormulaItem, TokenSettings, ValidationClass, ValidationCode, ValidationContext, ValidationEntry, ValidationLevel } from '../types';

interface CodeInfo {
  level: ValidationLevel;
  i18nKey: string;
  /** How the views group the entry. */
  displayClass: ValidationClass;
  /** Help section the entry's "Why?" link opens. */
  helpSection: string;
}

export const VALIDATION_CODES: Record<ValidationCode, CodeInfo> = {
  EMPTY_FORMULA: { level: 'error', i18nKey: 'validation.emptyFormula', displayClass: 'error', helpSection: 'faq' },
  CONFLICT_NAMES: { level: 'error', i18nKey: 'validation.conflictNames', displayClass: 'error', helpSection: 'faq' },
  OUTPUT_OVERWRITES_SOURCE: {
    level: 'error',
    i18nKey: 'validation.outputOverwritesSource',
    displayClass: 'error',
    helpSection: 'conflicts',
  },
  OUTPUTS_AWAIT_PROBES: {
    level: 'error',
    i18nKey: 'validation.outputsAwaitProbes',
    displayClass: 'pending',
    helpSection: 'faq',
  },
  // Two outputs whose paths differ but lead to one file (a link to a folder, a hard link): as a shared name is.
  CONFLICT_SAME_FILE: { level: 'error', i18nKey: 'validation.conflictSameFile', displayClass: 'error', helpSection: 'conflicts' },
  // Files already under output names: the run replaces them, or keeps the complete ones, as the setting says.
  OUTPUTS_EXIST: { level: 'warning', i18nKey: 'validation.outputsExist', displayClass: 'warning', helpSection: 'conflicts' },
  PARTIAL_TASK: { level: 'warning', i18nKey: 'validation.partialTask', displayClass: 'warning', helpSection: 'task' },
  AUDIO_LONGER_VIDEO_REENCODE: {
    level: 'warning',
    i18nKey: 'validation.audioLongerVideoReencode',
    displayClass: 'warning',
    helpSection: 'duration',
  },
  AUDIO_LONGER_VIDEO_LONGEST_NATURAL: {
    level: 'warning',
    i18nKey: 'validation.audioLongerVideoLongestNatural',
    displayClass: 'note',
    helpSection: 'duration',
  },
  INCOMPATIBLE_AUDIO_TRANSCODE: {
    level: 'warning',
    i18nKey: 'validation.incompatibleAudioTranscode',
    displayClass: 'note',
    helpSection: 'compatibility',
  },
  AUDIO_SHORTER_VIDEO_LONGEST: {
    level: 'info',
    i18nKey: 'validation.audioShorterVideoLongest',
    displayClass: 'note',
    helpSection: 'duration',
  },
  EMPTY_TASK: { level: 'info', i18nKey: 'validation.emptyTask', displayClass: 'note', helpSection: 'task' },
  LARGE_PLAN: { level: 'info', i18nKey: 'validation.largePlan', displayClass: 'note', helpSection: 'faq' },
  SUBTITLES_CONVERTED: {
    level: 'info',
    i18nKey: 'validation.subtitlesConverted',
    displayClass: 'note',
    helpSection: 'subtitles',
  },
  // A stream the output leaves out (a subtitle, the attachments, the chapters): an amber row that names it. The
  // picture and sound are whole, so it is no reason not to run.
  STREAMS_DROPPED: { level: 'warning', i18nKey: 'validation.streamsDropped', displayClass: 'warning', helpSection: 'subtitles' },
  VIDEO_CODEC_UNSUPPORTED: {
    level: 'error',
    i18nKey: 'validation.videoCodecUnsupported',
    displayClass: 'error',
    helpSection: 'compatibility',
  },
  // Pairing by name: files that go nowhere make no operation. Warnings shown with their text among the notes: each
  // names its file, and none is a reason not to run.
  VIDEO_WITHOUT_AUDIO: { level: 'warning', i18nKey: 'dubbing.validation.videoWithoutAudio', displayClass: 'note', helpSection: 'dubbing' },
  AUDIO_WITHOUT_VIDEO: { level: 'warning', i18nKey: 'dubbing.validation.audioWithoutVideo', displayClass: 'note', helpSection: 'dubbing' },
  AUDIO_MATCH_TIE: { level: 'warning', i18nKey: 'dubbing.validation.audioMatchTie', displayClass: 'note', helpSection: 'dubbing' },
  // A negative offset at least as long as its audio leaves the track empty: ffmpeg would write an output without it.
  OFFSET_DROPS_TRACK: { level: 'error', i18nKey: 'dubbing.validation.offsetDropsTrack', displayClass: 'error', helpSection: 'dubbing' },
  OFFSET_TRANSCODE: { level: 'info', i18nKey: 'dubbing.validation.offsetTranscode', displayClass: 'note', helpSection: 'dubbing' },
  LANGUAGE_NOT_TAGGABLE: { level: 'info', i18nKey: 'dubbing.validation.languageNotTaggable', displayClass: 'note', helpSection: 'dubbing' },
  ORIGINAL_AUDIO_UNKNOWN: { level: 'info', i18nKey: 'dubbing.validation.originalAudioUnknown', displayClass: 'note', helpSection: 'dubbing' },
  // Finding the sync: Start waits for the analyses as it waits for the probes.
  SYNC_PENDING: { level: 'error', i18nKey: 'sync.validation.pending', displayClass: 'pending', helpSection: 'dubbing' },
  // An audio that shares nothing with its video's sound (another episode's dub), or whose sync is unsure, makes no
  // operation until the user decides on its row; the other pairs run.
  SYNC_NO_MATCH: { level: 'warning', i18nKey: 'sync.validation.noMatch', displayClass: 'warning', helpSection: 'dubbing' },
  SYNC_UNSURE: { level: 'warning', i18nKey: 'sync.validation.unsure', displayClass: 'warning', helpSection: 'dubbing' },
  SYNC_FAILED: { level: 'warning', i18nKey: 'sync.validation.failed', displayClass: 'warning', helpSection: 'dubbing' },
  SYNC_NO_REFERENCE: { level: 'info', i18nKey: 'sync.validation.noReference', displayClass: 'note', helpSection: 'dubbing' },
  SPEED_CONFORM: { level: 'info', i18nKey: 'sync.validation.speedConformKeepPitch', displayClass: 'note', helpSection: 'dubbing' },
  // A delivery profile: Start waits for the intake measurements as for the probes. What they find is warned of;
  // a miss is judged again on the output after the run, and never stops the batch.
  LOUDNESS_PENDING: { level: 'error', i18nKey: 'qc.validation.pending', displayClass: 'pending', helpSection: 'deliveryReport' },
  LOUDNESS_FAILED: { level: 'warning', i18nKey: 'qc.validation.failed', displayClass: 'warning', helpSection: 'deliveryReport' },
  AUDIO_CUT_SHORT: { level: 'warning', i18nKey: 'qc.validation.cutShort', displayClass: 'warning', helpSection: 'deliveryReport' },
  LOUDNESS_SILENT: { level: 'warning', i18nKey: 'qc.validation.silent', displayClass: 'warning', helpSection: 'deliveryReport' },
  LOUDNESS_TOO_SHORT: { level: 'warning', i18nKey: 'qc.validation.tooShort', displayClass: 'warning', helpSection: 'deliveryReport' },
  LOUDNESS_MISS: { level: 'warning', i18nKey: 'qc.validation.loudnessMiss', displayClass: 'warning', helpSection: 'deliveryReport' },
  TRUE_PEAK_MISS: { level: 'warning', i18nKey: 'qc.validation.truePeakMiss', displayClass: 'warning', helpSection: 'deliveryReport' },
  LOUDNESS_GAIN: { level: 'info', i18nKey: 'qc.validation.gain', displayClass: 'note', helpSection: 'deliveryReport' },
  LOUDNESS_GAIN_CAPPED: { level: 'warning', i18nKey: 'qc.validation.gainCapped', displayClass: 'warning', helpSection: 'deliveryReport' },
  // A stem set that is not whole, or whose files do not fit together, makes no track; the task's other audios run.
  STEMS_INCOMPLETE: { level: 'warning', i18nKey: 'channels.validation.stemsIncomplete', displayClass: 'warning', helpSection: 'channels' },
  STEMS_MISMATCH: { level: 'warning', i18nKey: 'channels.validation.stemsMismatch', displayClass: 'warning', helpSection: 'channels' },
  CHANNELS_NOT_APPLICABLE: { level: 'warning', i18nKey: 'channels.validation.notApplicable', displayClass: 'warning', helpSection: 'channels' },
  TRACK_FLAG_NOT_CARRIED: { level: 'info', i18nKey: 'channels.validation.flagNotCarried', displayClass: 'note', helpSection: 'channels' },
  CHANNELS_TRANSCODE: { level: 'info', i18nKey: 'channels.validation.transcode', displayClass: 'note', helpSection: 'channels' },
};

/** The group an entry is shown in; codes this version does not know are shown as warnings. */
export function validationClass(code: string): ValidationClass {
  return VALIDATION_CODES[code as ValidationCode]?.displayClass ?? 'warning';
}

export function validationHelpSection(code: string): string | undefined {
  return VALIDATION_CODES[code as ValidationCode]?.helpSection;
}

/** The entry's text in the current language. */
export function validationText(entry: ValidationEntry, t: (key: string, params?: Record<string, unknown>) => string): string {
  if (entry.code === 'STREAMS_DROPPED') return droppedStreamText(entry.context ?? {}, t);
  if (entry.code === 'TRACK_FLAG_NOT_CARRIED') return t('channels.validation.flagNotCarried', { ...entry.context, flag: t(`channels.flags.${String(entry.context?.flag)}`) });
  if (entry.code === 'STEMS_MISMATCH') return t('channels.validation.stemsMismatch', { ...entry.context, reason: t(`channels.mismatch.${String(entry.context?.reason)}`) });
  if (entry.code === 'CHANNELS_NOT_APPLICABLE') return t('channels.validation.notApplicable', { ...entry.context, reason: t(`channels.refused.${String(entry.context?.reason)}`, entry.context) });
  if (entry.code === 'SPEED_CONFORM' && entry.context?.mode === 'pitchFollowsSpeed') return t('sync.validation.speedConformPitchFollowsSpeed', entry.context);
  return t(entry.i18nKey, entry.context);
}

/** How people call the subtitle formats ffprobe names by codec. */
const SUBTITLE_NAMES: Readonly<Record<string, string>> = {
  hdmv_pgs_subtitle: 'PGS',
  dvd_subtitle: 'VobSub',
  dvb_subtitle: 'DVB',
  subrip: 'SRT',
  ass: 'ASS',
  ssa: 'SSA',
  webvtt: 'WebVTT',
};

/** The container as the settings name it (its catalogue label: MPEG-TS for all three of its extensions). */
export function containerName(container: string): string {
  return outputContainerRow(container)?.label ?? container.toUpperCase();
}

/**
 * What one dropped-stream warning says: the subtitle by format, stream and language ("The PGS subtitle (stream 2,
 * eng) is dropped: MP4 cannot hold it"), the attachments by file name, or the chapters.
 */
function droppedStreamText(context: ValidationContext, t: (key: string, params?: Record<string, unknown>) => string): string {
  const container = containerName(String(context.container ?? ''));
  const kind = String(context.kind ?? '');
  if (kind === 'subtitle') {
    const codec = String(context.codec ?? '?');
    const details = [
      context.stream !== undefined ? t('validation.droppedStream', { index: context.stream }) : t('validation.droppedSubtitleNumber', { number: context.number }),
    ];
    if (context.language !== undefined) details.push(String(context.language));
    if (context.title !== undefined) details.push(t('validation.droppedTitle', { title: context.title }));
    return t('validation.droppedSubtitle', { format: SUBTITLE_NAMES[codec] ?? codec, details: details.join(', '), container });
  }
  if (kind === 'fonts' || kind === 'attachments') {
    const count = Number(context.count) || 0;
    const names = String(context.names ?? '');
    const key = kind === 'fonts' ? 'validation.droppedFonts' : 'validation.droppedAttachments';
    return t(names === '' ? key : `${key}Named`, { count, names, container });
  }
  if (kind === 'chapters') return t('validation.droppedChapters', { container });
  return t('validation.streamsDropped', { container });
}

export function validationEntry(code: ValidationCode, context?: ValidationContext, taskId?: string): ValidationEntry {
  const { level, i18nKey } = VALIDATION_CODES[code];
  // Each shape is written out whole: fields added after the object is made would cost a large plan one more
  // allocation per entry.
  if (context === undefined) return taskId === undefined ? { level, code, i18nKey } : { level, code, i18nKey, taskId };
  return taskId === undefined ? { level, code, i18nKey, context } : { level, code, i18nKey, context, taskId };
}

/** More operations than this make the plan carry a note that the run will take time. */
export const LARGE_PLAN_THRESHOLD = 100;

// Conflict hints


export type ConflictFix = 'addCounter' | 'switchToPerPlan' | null;

export interface ConflictHint {
  i18nKey: string;
  params?: Record<string, string>;
  /** What the offered button does; null when the user has to adjust the formula by hand. */
  fix: ConflictFix;
  fixI18nKey?: string;
}

/** The hint the plan preview offers for a name conflict, from the formula and the counter scope. */
export function conflictHint(formula: readonly FormulaItem[], tokenSettings: TokenSettings): ConflictHint {
  if (!formulaItems(formula).some((item) => item.id === 'counter')) {
    return { i18nKey: 'validation.conflictHint', fix: 'addCounter', fixI18nKey: 'validation.addCounterFix' };
  }
  const scope = usableTokenSettings(tokenSettings).counter.scope;
  if (scope !== 'per-plan') {
    return {
      i18nKey: 'validation.counterScopeHint',
      params: { scope: String(scope) },
      fix: 'switchToPerPlan',
      fixI18nKey: 'validation.switchToPerPlan',
    };
  }
  return { i18nKey: 'validation.conflictManualFix', fix: null };
}

/**
 * The hint for an output that would take the place of a file on the board (`path`). A counter gives every output
 * a name of its own; with one already in the formula, only the user knows what to change.
 */
export function overwriteHint(formula: readonly FormulaItem[], path: string): ConflictHint {
  const params = { name: path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1) };
  if (!formulaItems(formula).some((item) => item.id === 'counter')) {
    return { i18nKey: 'validation.overwriteHint', params, fix: 'addCounter', fixI18nKey: 'validation.addCounterFix' };
  }
  return { i18nKey: 'validation.overwriteManualFix', params, fix: null };
}

