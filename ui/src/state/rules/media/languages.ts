// Audio languages: the table of languages an audio track can be tagged with, the language read from the end of a
// file's stem ("ep01_ru", "ep01 - eng"), and the code written into a container's track (three letters, in the
// bibliographic or the terminology form the container's players expect).

import { outputContainerRow } from './catalogue';

/** One language: its ISO 639-1 code (where it has one), ISO 639-2/T and 639-2/B codes and its English name. */
export interface LanguageInfo {
  /** The key an audio entry stores: the two-letter code, or the three-letter one for a language without one. */
  readonly code: string;
  readonly code1?: string;
  readonly code2T: string;
  readonly code2B: string;
  readonly name: string;
}

/** No language: written as "und" and given no title. */
export const UNDETERMINED = 'und';

const row = (code1: string, code2T: string, code2B: string, name: string): LanguageInfo => ({
  code: code1 === '' ? code2T : code1,
  ...(code1 === '' ? {} : { code1 }),
  code2T,
  code2B,
  name,
});

/** In the order the Language select lists them. */
export const LANGUAGES: readonly LanguageInfo[] = [
  row('en', 'eng', 'eng', 'English'),
  row('ru', 'rus', 'rus', 'Russian'),
  row('uk', 'ukr', 'ukr', 'Ukrainian'),
  row('be', 'bel', 'bel', 'Belarusian'),
  row('kk', 'kaz', 'kaz', 'Kazakh'),
  row('de', 'deu', 'ger', 'German'),
  row('fr', 'fra', 'fre', 'French'),
  row('es', 'spa', 'spa', 'Spanish'),
  row('it', 'ita', 'ita', 'Italian'),
  row('pt', 'por', 'por', 'Portuguese'),
  row('nl', 'nld', 'dut', 'Dutch'),
  row('pl', 'pol', 'pol', 'Polish'),
  row('cs', 'ces', 'cze', 'Czech'),
  row('sk', 'slk', 'slo', 'Slovak'),
  row('hu', 'hun', 'hun', 'Hungarian'),
  row('ro', 'ron', 'rum', 'Romanian'),
  row('bg', 'bul', 'bul', 'Bulgarian'),
  row('sr', 'srp', 'srp', 'Serbian'),
  row('hr', 'hrv', 'hrv', 'Croatian'),
  row('sl', 'slv', 'slv', 'Slovenian'),
  row('mk', 'mkd', 'mac', 'Macedonian'),
  row('sq', 'sqi', 'alb', 'Albanian'),
  row('el', 'ell', 'gre', 'Greek'),
  row('tr', 'tur', 'tur', 'Turkish'),
  row('sv', 'swe', 'swe', 'Swedish'),
  row('no', 'nor', 'nor', 'Norwegian'),
  row('da', 'dan', 'dan', 'Danish'),
  row('fi', 'fin', 'fin', 'Finnish'),
  row('is', 'isl', 'ice', 'Icelandic'),
  row('et', 'est', 'est', 'Estonian'),
  row('lv', 'lav', 'lav', 'Latvian'),
  row('lt', 'lit', 'lit', 'Lithuanian'),
  row('ka', 'kat', 'geo', 'Georgian'),
  row('hy', 'hye', 'arm', 'Armenian'),
  row('az', 'aze', 'aze', 'Azerbaijani'),
  row('uz', 'uzb', 'uzb', 'Uzbek'),
  row('he', 'heb', 'heb', 'Hebrew'),
  row('ar', 'ara', 'ara', 'Arabic'),
  row('fa', 'fas', 'per', 'Persian'),
  row('hi', 'hin', 'hin', 'Hindi'),
  row('bn', 'ben', 'ben', 'Bengali'),
  row('th', 'tha', 'tha', 'Thai'),
  row('vi', 'vie', 'vie', 'Vietnamese'),
  row('id', 'ind', 'ind', 'Indonesian'),
  row('ms', 'msa', 'may', 'Malay'),
  row('zh', 'zho', 'chi', 'Chinese'),
  row('ja', 'jpn', 'jpn', 'Japanese'),
  row('ko', 'kor', 'kor', 'Korean'),
  row('ca', 'cat', 'cat', 'Catalan'),
  row('eu', 'eus', 'baq', 'Basque'),
  row('gl', 'glg', 'glg', 'Galician'),
  row('cy', 'cym', 'wel', 'Welsh'),
  row('ga', 'gle', 'gle', 'Irish'),
];

/** Every code of the table (two-letter, 639-2/T, 639-2/B), lower case, to its language. */
const BY_CODE: ReadonlyMap<string, LanguageInfo> = new Map(
  LANGUAGES.flatMap((info) => [info.code1, info.code2T, info.code2B].filter((code): code is string => code !== undefined).map((code) => [code, info] as const)),
);

export function findLanguage(code: unknown): LanguageInfo | undefined {
  return typeof code === 'string' ? BY_CODE.get(code.toLowerCase()) : undefined;
}

/** What separates the parts of a stem: "_", "-", ".", and white space. */
export const STEM_SEPARATOR = /[_\-.\s]+/u;

/**
 * The language named by the last part of a stem ("ep01_ru", "ep01 - eng", "S01E02.ger"), as the table's key, or
 * "und". A stem of one part names no language: "en.wav" is a file called "en", not an English track of nothing.
 */
export function detectLanguage(stem: string): string {
  const parts = stem.normalize('NFC').split(STEM_SEPARATOR).filter((part) => part !== '');
  if (parts.length < 2) return UNDETERMINED;
  return findLanguage(parts[parts.length - 1]!.toLocaleLowerCase('en'))?.code ?? UNDETERMINED;
}

/** The language an audio entry carries: the user's choice when it names a known language, else the detected one. */
export function audioLanguage(entry: { stem: string; language?: string }): string {
  if (entry.language === UNDETERMINED) return UNDETERMINED;
  const chosen = findLanguage(entry.language);
  return chosen !== undefined ? chosen.code : detectLanguage(entry.stem);
}

/**
 * The code written into a track of `container`, as its catalogue row says: 639-2/T in MP4/M4V, 639-2/B in
 * Matroska and MPEG-TS, and in MOV the spelling of ffmpeg's QuickTime (Macintosh) language table, which MOV writes
 * only when the table has it (most languages as 639-2/B, a few as /T, Swedish as "sve"; a few not at all). "und"
 * for none, and for a language the container cannot tag; a container the catalogue does not know gets 639-2/T.
 */
export function containerLanguageCode(code: string, container: string): string {
  const info = findLanguage(code);
  if (info === undefined) return UNDETERMINED;
  const codes = outputContainerRow(container)?.languageCodes;
  if (codes === undefined) return info.code2T;
  if (codes.untaggable?.includes(info.code) === true) return UNDETERMINED;
  const spelled = codes.spelled !== undefined && Object.hasOwn(codes.spelled, info.code) ? codes.spelled[info.code] : undefined;
  if (spelled !== undefined) return spelled;
  return codes.style === '639-2/B' && codes.terminology?.includes(info.code) !== true ? info.code2B : info.code2T;
}

/** Whether a language the user chose can be tagged in the container (MOV's table lacks a few). */
export function taggableIn(code: string, container: string): boolean {
  return findLanguage(code) === undefined || containerLanguageCode(code, container) !== UNDETERMINED;
}

/** The track title the planner writes: the language's English name, none for "und". */
export function languageTitle(code: string): string | undefined {
  return findLanguage(code)?.name;
}
