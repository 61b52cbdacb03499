// The output naming formula's renderer: names every operation's output file from the formula, the token
// settings and the two sources, and gives the counter's position for each operation. The token catalogue lives in
// formulaTokens.ts, the formatting of each piece in namePieces.ts.

import { stemRole } from '../media/stems';
import { formulaItems, TOKENS_BY_ID, usableTokenSettings } from './formulaTokens';
import { counterDigits, finite, fitNamePieces, formatDurationToken, formatFps, formatToday, nameBudget, processName, projectName, sanitizeCharacters, utf8Length } from './namePieces';
import { audioLanguage, containerLanguageCode } from '../media/languages';
import type {
  AudioProbe,
  CounterScope,
  FormulaItem,
  NameProcessingSettings,
  ReplacementOperation,
  TokenSettings,
  VideoProbe,
} from '../types';

// ---------------------------------------------------------------------------------------------------------------
// Renderer

export interface NamingContext {
  formula: readonly FormulaItem[];
  tokenSettings: TokenSettings;
  operation: Pick<ReplacementOperation, 'source' | 'effectiveDurationSec'> & Partial<Pick<ReplacementOperation, 'audioTracks' | 'output'>>;
  videoProbe?: VideoProbe;
  audioProbe?: AudioProbe;
  counterValue: number;
  now: Date;
}


/**
 * What naming needs from one formula, its settings and one moment, worked out once: the planner names every
 * operation of a plan from one of these.
 *
 * Replacing unsafe characters piece by piece gives the same name as replacing them in the joined name, so the fixed
 * pieces are cleaned once per plan and each file's pieces once per file: every video meets every audio of its task,
 * and a plan of many thousand operations then builds its names without scanning each one again.
 */
export interface NameRecipe {
  readonly ids: readonly string[];
  readonly tokenSettings: TokenSettings;
  readonly separator: NamePiece;
  readonly today: NamePiece;
  readonly customText1: NamePiece;
  readonly customText2: NamePiece;
  readonly projectFromVideo: boolean;
  /** Cleaned pieces by video stem, audio stem and source path. */
  readonly videoNames: Map<string, NamePiece>;
  readonly audioNames: Map<string, NamePiece>;
  readonly projects: Map<string, NamePiece>;
  /** Duration texts by the seconds they show: the durations of a plan are those of its few files. */
  readonly durations: Map<number, string>;
  /** Counter texts by value: a counter by task or by source file repeats a few values over the whole plan. */
  readonly counters: Map<number, string>;
}

/** A piece of text kept with its length in UTF-8, measured once however many names it goes into. */
export interface NamePiece {
  readonly text: string;
  readonly bytes: number;
}

function namePieceOf(text: string): NamePiece {
  return { text, bytes: utf8Length(text) };
}

export function prepareNameRecipe(rawFormula: readonly FormulaItem[], tokenSettings: TokenSettings, now: Date): NameRecipe {
  const formula = formulaItems(rawFormula);
  const ts = usableTokenSettings(tokenSettings);
  for (const item of formula) {
    if (!TOKENS_BY_ID.has(item.id)) console.warn(`[naming] Unknown token id: ${item.id}`);
  }
  return {
    ids: formula.map((item) => item.id),
    tokenSettings: ts,
    separator: namePieceOf(sanitizeCharacters(String(ts.separator?.char ?? ''))),
    today: namePieceOf(sanitizeCharacters(formatToday(ts.today?.format, ts.today?.customFormat, now))),
    customText1: namePieceOf(sanitizeCharacters(String(ts.customText1?.text ?? ''))),
    customText2: namePieceOf(sanitizeCharacters(String(ts.customText2?.text ?? ''))),
    projectFromVideo: ts.prjName.sourceFile === 'video',
    videoNames: new Map(),
    audioNames: new Map(),
    projects: new Map(),
    durations: new Map(),
    counters: new Map(),
  };
}

/** The name of one operation by a recipe, without the dot and the container. */
export function renderName(
  recipe: NameRecipe,
  operation: NamingContext['operation'],
  videoProbe: VideoProbe | undefined,
  audioProbe: AudioProbe | undefined,
  counterValue: number,
): string {
  const parts: string[] = [];
  const bytes = appendNameParts(parts, recipe, operation, videoProbe, audioProbe, counterValue);
  fitName(parts, 0, bytes, operation.output?.container ?? 'mp4');
  return parts.join('');
}

/** Fits the name in `parts[from]` onwards, `bytes` long in UTF-8, to the bytes an output name has before `.container`. */
export function fitName(parts: string[], from: number, bytes: number, container: string): void {
  const budget = nameBudget(container);
  if (bytes > budget) fitNamePieces(parts, from, budget);
}

/**
 * Appends the pieces of one operation's name to `parts` and gives their total length in UTF-8 bytes; the name is
 * the pieces joined, fitted to the bytes a file name has room for (`fitName`). The planner joins them with the
 * folder and the container in one go, so a plan of many thousand names builds each full path as one string, without
 * intermediate ones. Each kept piece carries its bytes, and the counter, duration and frame rate are ASCII, so a
 * name's length costs one addition a piece.
 *
 * This is plain module code on purpose: a renderer closure made afresh for every plan would be optimised afresh by
 * the JavaScript engine for every plan too, which costs more than naming ten thousand operations.
 */
export function appendNameParts(
  parts: string[],
  recipe: NameRecipe,
  operation: NamingContext['operation'],
  videoProbe: VideoProbe | undefined,
  audioProbe: AudioProbe | undefined,
  counterValue: number,
): number {
  const ts = recipe.tokenSettings;
  const video = operation.source.video;
  const audio = operation.source.audio;
  let bytes = 0;
  for (const id of recipe.ids) {
    let piece: string;
    let kept: NamePiece | undefined;
    switch (id) {
      case 'video':
        kept = namePiece(recipe.videoNames, video.stem, ts.video);
        break;
      case 'audio':
        // An output holding several audio files' tracks ("One file per video") is named after all of them: their
        // languages joined with "+", as the Language token joins its tracks' codes.
        if (heldAudios(operation) > 1) {
          piece = trackLanguagesPiece(operation);
          bytes += utf8Length(piece) - piece.length;
        } else {
          kept = namePiece(recipe.audioNames, audio.stem, ts.audio);
        }
        break;
      case 'separator':
        kept = recipe.separator;
        break;
      case 'counter':
        piece = counterPiece(recipe, counterValue);
        break;
      case 'today':
        kept = recipe.today;
        break;
      case 'duration':
        piece = durationPiece(recipe, durationSeconds(ts.duration?.source, operation, videoProbe, audioProbe));
        break;
      case 'fps':
        piece = formatFps(videoProbe?.fps ?? 0, ts.fps?.format);
        break;
      case 'prjName':
        kept = projectPiece(recipe, recipe.projectFromVideo ? video.path : audio.path);
        break;
      case 'customText1':
        kept = recipe.customText1;
        break;
      case 'customText2':
        kept = recipe.customText2;
        break;
      case 'language':
        piece = languagePiece(operation);
        bytes += utf8Length(piece) - piece.length; // a code the user typed may be other than ASCII
        break;
      default:
        continue;
    }
    if (kept !== undefined) {
      parts.push(kept.text);
      bytes += kept.bytes;
    } else {
      parts.push(piece!);
      bytes += piece!.length;
    }
  }
  return bytes;
}

/** How many audio files an output's new tracks come from (a downmix beside its source counts with it). */
function heldAudios(operation: NamingContext['operation']): number {
  const tracks = operation.audioTracks;
  if (tracks === undefined) return 1;
  return new Set(tracks.map((track) => track.audio)).size;
}

/** Each audio file's language as the board shows it ("en+ru+ja"), once per file, in track order. */
function trackLanguagesPiece(operation: NamingContext['operation']): string {
  const codes: string[] = [];
  const seen = new Set<unknown>();
  for (const track of operation.audioTracks ?? []) {
    if (seen.has(track.audio)) continue;
    seen.add(track.audio);
    // A stem set's language is in the name its files share.
    const named = track.channels?.stems !== undefined ? (stemRole(track.audio.stem)?.base ?? track.audio.stem) : track.audio.stem;
    codes.push(audioLanguage(track.audio.language === undefined ? { stem: named } : { stem: named, language: track.audio.language }));
  }
  return sanitizeCharacters(codes.join('+'));
}

/** The codes of the output's tracks joined with "+", or the code its one audio is written with ("und" for none). */
function languagePiece(operation: NamingContext['operation']): string {
  const tracks = operation.audioTracks;
  // A downmix beside its source repeats its language: named once.
  if (tracks !== undefined && tracks.length > 0) {
    return sanitizeCharacters(tracks.filter((track, i) => i === 0 || track.audio !== tracks[i - 1]!.audio).map((track) => track.language).join('+'));
  }
  return containerLanguageCode(audioLanguage(operation.source.audio), operation.output?.container ?? 'mp4');
}

function namePiece(cache: Map<string, NamePiece>, stem: string, group: NameProcessingSettings | undefined): NamePiece {
  let piece = cache.get(stem);
  if (piece === undefined) {
    piece = namePieceOf(sanitizeCharacters(processName(stem, group)));
    cache.set(stem, piece);
  }
  return piece;
}

/** Counter texts kept per plan; a counter across the whole plan has a value per operation and is not kept. */
const MAX_KEPT_COUNTERS = 1024;

function counterPiece(recipe: NameRecipe, value: number): string {
  let piece = recipe.counters.get(value);
  if (piece === undefined) {
    piece = counterDigits(value, recipe.tokenSettings.counter?.padding);
    if (recipe.counters.size < MAX_KEPT_COUNTERS) recipe.counters.set(value, piece);
  }
  return piece;
}

function durationPiece(recipe: NameRecipe, seconds: number): string {
  let piece = recipe.durations.get(seconds);
  if (piece === undefined) {
    piece = formatDurationToken(seconds, recipe.tokenSettings.duration?.format);
    recipe.durations.set(seconds, piece);
  }
  return piece;
}

function projectPiece(recipe: NameRecipe, path: string): NamePiece {
  let piece = recipe.projects.get(path);
  if (piece === undefined) {
    piece = namePieceOf(sanitizeCharacters(projectName(recipe.tokenSettings.prjName, path, path)));
    recipe.projects.set(path, piece);
  }
  return piece;
}

/** A renderer for one formula, its settings and one moment. */
function durationSeconds(
  source: string | undefined,
  operation: NamingContext['operation'],
  videoProbe: VideoProbe | undefined,
  audioProbe: AudioProbe | undefined,
): number {
  if (source === 'video') return finite(videoProbe?.durationSec);
  if (source === 'audio') return finite(audioProbe?.durationSec);
  return finite(operation.effectiveDurationSec);
}

/** The output file name of one operation, without the dot and the container. */
export function renderFileName(context: NamingContext): string {
  const recipe = prepareNameRecipe(context.formula, context.tokenSettings, context.now);
  return renderName(recipe, context.operation, context.videoProbe, context.audioProbe, context.counterValue);
}

// ---------------------------------------------------------------------------------------------------------------
// Counter positions

type CountedOperation = Pick<ReplacementOperation, 'operationIndexInTask' | 'operationIndexInPlan' | 'source'>;

/**
 * The counter of a plan: called for each operation in plan order, it gives the 0-based position the counter counts
 * for it. Counting by source file remembers how many operations each file has had so far. A scope outside the list
 * has no meaning of its own; counting per task is the default.
 */
export function counterPositions(scope: CounterScope | string | unknown): (operation: CountedOperation) => number {
  if (scope === 'per-source-video' || scope === 'per-source-audio') {
    const seen = new Map<string, number>();
    return (op) => {
      const path = scope === 'per-source-video' ? op.source.video.path : op.source.audio.path;
      const count = seen.get(path) ?? 0;
      seen.set(path, count + 1);
      return count;
    };
  }
  return (op) => (scope === 'per-plan' ? op.operationIndexInPlan : op.operationIndexInTask);
}
