// The output naming formula: the token catalogue the formula editor offers, the renderer that names every
// operation's output file, the counter positions, the sample name and the chip captions.

import { isRecord, type LooseRecord } from './records';
import { defaultTokenSettings } from './settings';
import type {
  AudioProbe,
  CounterScope,
  FormulaItem,
  NameProcessingSettings,
  ReplacementOperation,
  TokenId,
  TokenSettings,
  VideoProbe,
} from './types';

// ---------------------------------------------------------------------------------------------------------------
// Settings as they may arrive: a loaded preset is applied without normalising, and a hand-edited preset file can
// hold anything. Naming must still work (a throw here would stop every later re-plan), so a formula that is not a
// list counts as empty, items that are not records are skipped, and a token group that is not a record takes its
// default. Fields inside a group are read as they are.


export function formulaItems(formula: unknown): FormulaItem[] {
  if (!Array.isArray(formula)) return [];
  return formula.every((item) => isRecord(item) && typeof item.id === 'string')
    ? (formula as FormulaItem[])
    : formula.filter((item): item is FormulaItem => isRecord(item) && typeof item.id === 'string');
}

const TOKEN_GROUPS = Object.keys(defaultTokenSettings) as (keyof TokenSettings)[];

export function usableTokenSettings(tokenSettings: unknown): TokenSettings {
  const groups: LooseRecord = isRecord(tokenSettings) ? tokenSettings : {};
  if (TOKEN_GROUPS.every((name) => isRecord(groups[name]))) return groups as unknown as TokenSettings;
  const result: LooseRecord = { ...groups };
  for (const name of TOKEN_GROUPS) if (!isRecord(groups[name])) result[name] = defaultTokenSettings[name];
  return result as unknown as TokenSettings;
}

// ---------------------------------------------------------------------------------------------------------------
// Token catalogue

export type TokenCategory = 'identity' | 'layout' | 'numbering' | 'date' | 'metadata' | 'project' | 'text';

export interface TokenDefinition {
  id: TokenId;
  /** Short code; the views pick the chip colour by it. */
  token: string;
  category: TokenCategory;
  multipleAllowed: boolean;
  hasSettings: boolean;
  i18nKey: string;
  tooltipKey: string;
  helpAnchor: string;
  /** The same in both languages. */
  displayName: string;
}

const token = (
  id: TokenId,
  code: string,
  category: TokenCategory,
  tooltipKey: string,
  helpAnchor: string,
  displayName: string,
  multipleAllowed = false,
): TokenDefinition => ({
  id,
  token: code,
  category,
  multipleAllowed,
  hasSettings: true,
  i18nKey: `tokens.${id}`,
  tooltipKey,
  helpAnchor,
  displayName,
});

export const TOKEN_CATALOGUE: readonly TokenDefinition[] = [
  token('video', 'video', 'identity', 'tokenVideo', 'token-video', 'Video'),
  token('audio', 'audio', 'identity', 'tokenAudio', 'token-audio', 'Audio'),
  token('separator', 'sep', 'layout', 'tokenSeparator', 'token-separator', 'Sep', true),
  token('counter', 'cnt', 'numbering', 'tokenCounter', 'token-counter', 'Counter'),
  token('today', 'today', 'date', 'tokenToday', 'token-today', 'Today'),
  token('duration', 'dur', 'metadata', 'tokenDuration', 'token-duration', 'Duration'),
  token('fps', 'fps', 'metadata', 'tokenFps', 'token-fps', 'FPS'),
  token('prjName', 'prj', 'project', 'tokenPrjName', 'token-prjname', 'prjName'),
  token('customText1', 'ct1', 'text', 'tokenCustomText1', 'token-customtext', 'CUSTOM 1'),
  token('customText2', 'ct2', 'text', 'tokenCustomText2', 'token-customtext', 'CUSTOM 2'),
];

export const TOKEN_CATEGORIES: readonly TokenCategory[] = [
  'identity',
  'layout',
  'numbering',
  'date',
  'metadata',
  'project',
  'text',
];

const TOKENS_BY_ID = new Map<string, TokenDefinition>(TOKEN_CATALOGUE.map((t) => [t.id, t]));

export function findToken(tokenId: string): TokenDefinition | undefined {
  return TOKENS_BY_ID.get(tokenId);
}

export interface AddMenuGroup {
  category: TokenCategory;
  /** Text key of the group's title. */
  titleKey: string;
  tokens: TokenDefinition[];
}

/** The add menu: per category, the tokens that may still be added; categories with none left are left out. */
export function addMenuGroups(formula: readonly FormulaItem[]): AddMenuGroup[] {
  const used = new Set(formulaItems(formula).map((item) => item.id));
  const groups: AddMenuGroup[] = [];
  for (const category of TOKEN_CATEGORIES) {
    const tokens = TOKEN_CATALOGUE.filter((t) => t.category === category && (t.multipleAllowed || !used.has(t.id)));
    if (tokens.length > 0) groups.push({ category, titleKey: `formula.tokenGroups.${category}`, tokens });
  }
  return groups;
}

// ---------------------------------------------------------------------------------------------------------------
// Pieces shared by the renderer, the sample name and the captions

/** Longest rendered name, in UTF-16 code units, before the dot and the container are appended. */
export const MAX_NAME_LENGTH = 240;

const UNSAFE_NAME_CHARS = /[\\/:*?"<>|\0]/g;

/** A number from a probe or a setting; anything else (null from a non-finite probe value, a text) counts as 0. */
function finite(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** Digits of max(0, floor(value)), left-padded with zeros to `padding` (a longer number is not cut). */
export function counterDigits(value: number, padding: number): string {
  const digits = String(Math.max(0, Math.floor(finite(value))));
  return digits.padStart(Math.max(0, Math.floor(finite(padding))), '0');
}

export function processName(stem: string, group: NameProcessingSettings | undefined): string {
  let name = stem;
  const replace = group?.replace;
  if (replace?.enabled === true && typeof replace.from === 'string' && replace.from !== '') {
    name = name.split(replace.from).join(String(replace.to ?? ''));
  }
  const spaces = group?.replaceSpaces;
  if (typeof spaces === 'string' && spaces !== ' ') name = name.replaceAll(' ', spaces);
  if (group?.wrapInParens === true) name = `(${name})`;
  return name;
}

function isNameProcessed(group: NameProcessingSettings | undefined): boolean {
  if (!group) return false;
  const replace = group.replace;
  return (
    group.wrapInParens === true ||
    (typeof group.replaceSpaces === 'string' && group.replaceSpaces !== ' ') ||
    (replace?.enabled === true && typeof replace.from === 'string' && replace.from !== '')
  );
}

interface DateParts {
  yyyy: string;
  yy: string;
  mm: string;
  dd: string;
}

function dateParts(now: Date): DateParts {
  const year = now.getFullYear();
  return {
    yyyy: String(year),
    yy: pad2(Math.abs(year) % 100),
    mm: pad2(now.getMonth() + 1),
    dd: pad2(now.getDate()),
  };
}

export function formatToday(format: string, customFormat: string, now: Date): string {
  const { yyyy, yy, mm, dd } = dateParts(now);
  switch (format) {
    case 'YYyMMmDDd':
      return `${yy}y${mm}m${dd}d`;
    case 'YYYY-MM-DD':
      return `${yyyy}-${mm}-${dd}`;
    case 'DD-MM-YYYY':
      return `${dd}-${mm}-${yyyy}`;
    case 'YYYYMMDD':
      return `${yyyy}${mm}${dd}`;
    case 'custom':
      return String(customFormat ?? '')
        .replaceAll('YYYY', yyyy)
        .replaceAll('YY', yy)
        .replaceAll('MM', mm)
        .replaceAll('DD', dd);
    default:
      return '';
  }
}

export function formatDurationToken(seconds: number, format: string): string {
  const n = Math.max(0, Math.round(finite(seconds)));
  const h = Math.floor(n / 3600);
  const m = Math.floor((n % 3600) / 60);
  const s = n % 60;
  switch (format) {
    case 'hms':
      return `${pad2(h)}h${pad2(m)}m${pad2(s)}s`;
    case 'mmss':
      return `${pad2(h * 60 + m)}${pad2(s)}`;
    case 'seconds':
      return String(n);
    default:
      return '';
  }
}

export function formatFps(fpsValue: number, format: string): string {
  const fps = finite(fpsValue);
  const plain = Number.isInteger(fps) ? String(fps) : String(Number(fps.toFixed(3)));
  switch (format) {
    case 'plain':
      return plain;
    case 'with_suffix':
      return `${plain}fps`;
    case 'decimal':
      return fps.toFixed(3);
    default:
      return '';
  }
}

/** The folder name `mode` levels above the file, or the custom text when there is none. */
export function projectName(settings: TokenSettings['prjName'], videoPath: string, audioPath: string): string {
  const customText = String(settings.customText ?? '');
  if (settings.mode === 'custom') return customText;
  const path = settings.sourceFile === 'video' ? videoPath : audioPath;
  const separator = path.includes('\\') && !path.includes('/') ? '\\' : '/';
  const cut = path.lastIndexOf(separator);
  const folder = cut < 0 ? path : path.slice(0, cut);
  const parts = folder.split(separator).filter((part) => part !== '');
  const level = settings.mode === 'levelsUp0' ? 0 : settings.mode === 'levelsUp1' ? 1 : 2;
  const part = parts[parts.length - 1 - level];
  return part ? part : customText;
}

/** Replaces every character a file name cannot hold with "_". */
export function sanitizeCharacters(text: string): string {
  return text.replace(UNSAFE_NAME_CHARS, '_');
}

/** Keeps the first 240 UTF-16 code units of a name. */
export function capNameLength(name: string): string {
  if (name.length <= MAX_NAME_LENGTH) return name;
  let capped = name.slice(0, MAX_NAME_LENGTH);
  // A cut between the two halves of a surrogate pair would leave text that cannot be encoded as a file name
  // (and that the backend's JSON reader refuses, failing the whole plan): drop the lone half.
  const last = capped.charCodeAt(capped.length - 1);
  if (last >= 0xd800 && last <= 0xdbff) capped = capped.slice(0, -1);
  return capped;
}

// ---------------------------------------------------------------------------------------------------------------
// Renderer

export interface NamingContext {
  formula: readonly FormulaItem[];
  tokenSettings: TokenSettings;
  operation: Pick<ReplacementOperation, 'source' | 'effectiveDurationSec'>;
  videoProbe?: VideoProbe;
  audioProbe?: AudioProbe;
  counterValue: number;
  now: Date;
}

export type NameRenderer = (
  operation: NamingContext['operation'],
  videoProbe: VideoProbe | undefined,
  audioProbe: AudioProbe | undefined,
  counterValue: number,
) => string;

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
  readonly separator: string;
  readonly today: string;
  readonly customText1: string;
  readonly customText2: string;
  readonly projectFromVideo: boolean;
  /** Cleaned pieces by video stem, audio stem and source path. */
  readonly videoNames: Map<string, string>;
  readonly audioNames: Map<string, string>;
  readonly projects: Map<string, string>;
  /** Duration texts by the seconds they show: the durations of a plan are those of its few files. */
  readonly durations: Map<number, string>;
  /** Counter texts by value: a counter by task or by source file repeats a few values over the whole plan. */
  readonly counters: Map<number, string>;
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
    separator: sanitizeCharacters(String(ts.separator?.char ?? '')),
    today: sanitizeCharacters(formatToday(ts.today?.format, ts.today?.customFormat, now)),
    customText1: sanitizeCharacters(String(ts.customText1?.text ?? '')),
    customText2: sanitizeCharacters(String(ts.customText2?.text ?? '')),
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
  appendNameParts(parts, recipe, operation, videoProbe, audioProbe, counterValue);
  return capNameLength(parts.join(''));
}

/**
 * Appends the pieces of one operation's name to `parts` and gives their total length; the name is the pieces joined
 * and capped to `MAX_NAME_LENGTH`. The planner joins them with the folder and the container in one go, so a plan
 * of many thousand names builds each full path as one string, without intermediate ones.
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
  let length = 0;
  for (const id of recipe.ids) {
    let piece: string;
    switch (id) {
      case 'video':
        piece = namePiece(recipe.videoNames, video.stem, ts.video);
        break;
      case 'audio':
        piece = namePiece(recipe.audioNames, audio.stem, ts.audio);
        break;
      case 'separator':
        piece = recipe.separator;
        break;
      case 'counter':
        piece = counterPiece(recipe, counterValue);
        break;
      case 'today':
        piece = recipe.today;
        break;
      case 'duration':
        piece = durationPiece(recipe, durationSeconds(ts.duration?.source, operation, videoProbe, audioProbe));
        break;
      case 'fps':
        piece = formatFps(videoProbe?.fps ?? 0, ts.fps?.format);
        break;
      case 'prjName':
        piece = projectPiece(recipe, recipe.projectFromVideo ? video.path : audio.path);
        break;
      case 'customText1':
        piece = recipe.customText1;
        break;
      case 'customText2':
        piece = recipe.customText2;
        break;
      default:
        continue;
    }
    parts.push(piece);
    length += piece.length;
  }
  return length;
}

function namePiece(cache: Map<string, string>, stem: string, group: NameProcessingSettings | undefined): string {
  let piece = cache.get(stem);
  if (piece === undefined) {
    piece = sanitizeCharacters(processName(stem, group));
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

function projectPiece(recipe: NameRecipe, path: string): string {
  let piece = recipe.projects.get(path);
  if (piece === undefined) {
    piece = sanitizeCharacters(projectName(recipe.tokenSettings.prjName, path, path));
    recipe.projects.set(path, piece);
  }
  return piece;
}

/** A renderer for one formula, its settings and one moment. */
export function createNameRenderer(rawFormula: readonly FormulaItem[], tokenSettings: TokenSettings, now: Date): NameRenderer {
  const recipe = prepareNameRecipe(rawFormula, tokenSettings, now);
  return (operation, videoProbe, audioProbe, counterValue) => renderName(recipe, operation, videoProbe, audioProbe, counterValue);
}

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
  const render = createNameRenderer(context.formula, context.tokenSettings, context.now);
  return render(context.operation, context.videoProbe, context.audioProbe, context.counterValue);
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

// ---------------------------------------------------------------------------------------------------------------
// Formula editor helpers

/** The name the editor shows when there is no plan to preview; no cleaning or capping applies. */
export function samplePreviewName(formula: readonly FormulaItem[], tokenSettings: TokenSettings): string {
  const ts = usableTokenSettings(tokenSettings);
  const pieces = formulaItems(formula).map((item) => {
    switch (item.id) {
      case 'video':
        return processName('video_name', ts.video);
      case 'audio':
        return processName('audio_name', ts.audio);
      case 'separator':
        return String(ts.separator?.char ?? '');
      case 'counter':
        return counterDigits(ts.counter?.start, ts.counter?.padding);
      case 'today':
        return '26y05m10d';
      case 'duration':
        return '00h01m24s';
      case 'fps':
        return '25fps';
      case 'prjName':
        return ts.prjName?.customText ? String(ts.prjName.customText) : 'ProjectName';
      case 'customText1':
        return String(ts.customText1?.text ?? '');
      case 'customText2':
        return String(ts.customText2?.text ?? '');
      default:
        return '';
    }
  });
  return `${pieces.join('')}.mp4`;
}

/** The text on a formula chip. */
export function tokenCaption(tokenId: string, tokenSettings: TokenSettings): string {
  const ts = usableTokenSettings(tokenSettings);
  const displayName = TOKENS_BY_ID.get(tokenId)?.displayName ?? tokenId;
  switch (tokenId) {
    case 'video':
      return isNameProcessed(ts.video) ? 'Video*' : 'Video';
    case 'audio':
      return isNameProcessed(ts.audio) ? 'Audio*' : 'Audio';
    case 'separator': {
      const char = String(ts.separator?.char ?? '');
      return char === '' ? 'Sep(∅)' : `Sep(${char})`;
    }
    case 'counter':
      return `${counterDigits(ts.counter?.start, ts.counter?.padding)}…`;
    case 'prjName':
      if (ts.prjName?.mode !== 'custom') return displayName;
      return ts.prjName.customText ? String(ts.prjName.customText) : 'NAME';
    case 'customText1':
    case 'customText2': {
      const text = ts[tokenId]?.text;
      return text ? String(text) : displayName;
    }
    default:
      return displayName;
  }
}
