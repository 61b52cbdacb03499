// The pieces of an output name, each formatted on its own: the cleaned source names, the counter's digits, the
// date, the duration, the frame rate and the project name, and the cleaning and capping of the whole name.

import type {
  NameProcessingSettings,
  TokenSettings,
} from '../types';

// ---------------------------------------------------------------------------------------------------------------
// Pieces shared by the renderer, the sample name and the captions

/**
 * Longest output file name, in UTF-8 bytes, its dot and container included: 255, what a file name may hold on the
 * usual file systems, less the 20 bytes the runner's temporary name adds while ffmpeg writes it.
 */
export const MAX_OUTPUT_NAME_BYTES = 235;

const UNSAFE_NAME_CHARS = /[\\/:*?"<>|\0]/g;

/** A number from a probe or a setting; anything else (null from a non-finite probe value, a text) counts as 0. */
export function finite(value: unknown): number {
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

export function isNameProcessed(group: NameProcessingSettings | undefined): boolean {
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

/** The bytes of `text` in UTF-8 (a lone surrogate half counts 3, as the replacement character it would become). */
export function utf8Length(text: string): number {
  let bytes = text.length;
  for (let k = 0; k < text.length; k += 1) {
    const unit = text.charCodeAt(k);
    if (unit < 0x80) continue;
    if (unit < 0x800) bytes += 1;
    else if (unit >= 0xd800 && unit <= 0xdbff && k + 1 < text.length && (text.charCodeAt(k + 1) & 0xfc00) === 0xdc00) {
      bytes += 2; // the pair's two units are four bytes
      k += 1;
    } else bytes += 2;
  }
  return bytes;
}

/** The UTF-8 bytes of `pieces[from]` onwards. */
export function piecesUtf8Length(pieces: readonly string[], from: number): number {
  let bytes = 0;
  for (let k = from; k < pieces.length; k += 1) bytes += utf8Length(pieces[k]!);
  return bytes;
}

/** The bytes a name may have before the dot and the container are appended. */
export function nameBudget(container: string): number {
  return MAX_OUTPUT_NAME_BYTES - 1 - utf8Length(container);
}

const MARK = /^\p{M}/u;

/**
 * Whether the code point at `at` belongs to the character before it: a combining mark, the zero-width joiner or
 * non-joiner, a variation selector, an emoji skin tone or tag, a vowel or final of decomposed Hangul, or anything
 * after a joiner. A cut there would split what is shown as one character.
 */
function continuesCharacter(text: string, at: number): boolean {
  if (at <= 0 || at >= text.length) return false;
  if (text.charCodeAt(at - 1) === 0x200d) return true; // whatever follows a joiner is joined to what is before it
  const point = text.codePointAt(at)!;
  if (point < 0x300) return false;
  return (
    point === 0x200c ||
    point === 0x200d ||
    (point >= 0xfe00 && point <= 0xfe0f) ||
    (point >= 0x1160 && point <= 0x11ff) ||
    (point >= 0x1f3fb && point <= 0x1f3ff) ||
    (point >= 0xe0020 && point <= 0xe007f) ||
    (point >= 0xe0100 && point <= 0xe01ef) ||
    MARK.test(text.slice(at, at + 2))
  );
}

/**
 * The longest start of `text` that is at most `maxBytes` bytes in UTF-8 and ends between two characters: never
 * between the halves of a surrogate pair, nor before a mark, joiner or selector that belongs to the character it
 * follows (the whole character goes then).
 */
export function cutToBytes(text: string, maxBytes: number): string {
  let bytes = 0;
  let end = 0;
  while (end < text.length) {
    const unit = text.charCodeAt(end);
    const pair = unit >= 0xd800 && unit <= 0xdbff && end + 1 < text.length && (text.charCodeAt(end + 1) & 0xfc00) === 0xdc00;
    const size = unit < 0x80 ? 1 : unit < 0x800 ? 2 : pair ? 4 : 3;
    if (bytes + size > maxBytes) break;
    bytes += size;
    end += pair ? 2 : 1;
  }
  if (end === text.length) return text;
  while (end > 0 && continuesCharacter(text, end)) {
    const low = text.charCodeAt(end - 1);
    end -= end >= 2 && (low & 0xfc00) === 0xdc00 && (text.charCodeAt(end - 2) & 0xfc00) === 0xd800 ? 2 : 1;
  }
  return text.slice(0, end);
}

/**
 * Fits the pieces of a name, `pieces[from]` onwards, into `maxBytes` in place. The longest pieces give way first,
 * each cut from its end down to one common length, so the short ones that tell outputs apart (a counter, a
 * language code, a separator) stay whole while a long source name is shortened.
 */
export function fitNamePieces(pieces: string[], from: number, maxBytes: number): void {
  if (piecesUtf8Length(pieces, from) <= maxBytes) return;
  const sizes: number[] = [];
  for (let k = from; k < pieces.length; k += 1) sizes.push(utf8Length(pieces[k]!));
  // The largest common length at which the pieces fit (`low`), found by halving.
  const budget = Math.max(0, maxBytes);
  let low = 0;
  let high = Math.max(...sizes);
  const within = (level: number) => sizes.reduce((sum, size) => sum + Math.min(size, level), 0);
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (within(middle) <= budget) low = middle;
    else high = middle - 1;
  }
  // What the common length leaves unused goes, a byte each, to the first pieces that are cut.
  let spare = budget - within(low);
  for (let k = 0; k < sizes.length; k += 1) {
    if (sizes[k]! <= low) continue;
    pieces[from + k] = cutToBytes(pieces[from + k]!, low + (spare > 0 ? 1 : 0));
    if (spare > 0) spare -= 1;
  }
}
