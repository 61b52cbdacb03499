// The pieces of an output name, each formatted on its own: the cleaned source names, the counter's digits, the
// date, the duration, the frame rate and the project name, and the cleaning and capping of the whole name.

import type {
  NameProcessingSettings,
  TokenSettings,
} from './types';

// ---------------------------------------------------------------------------------------------------------------
// Pieces shared by the renderer, the sample name and the captions

/** Longest rendered name, in UTF-16 code units, before the dot and the container are appended. */
export const MAX_NAME_LENGTH = 240;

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

