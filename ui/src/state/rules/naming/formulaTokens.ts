// The formula's tokens: reading a formula and token settings as they may arrive, the catalogue the formula editor
// offers, and what the editor shows without a plan (the sample name and the chip captions).

import { counterDigits, isNameProcessed, processName } from './namePieces';
import { isRecord, type LooseRecord } from '../records';
import { defaultTokenSettings } from '../settings/settings';
import type {
  FormulaItem,
  TokenId,
  TokenSettings,
} from '../types';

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
  { ...token('language', 'lang', 'identity', 'tokenLanguage', 'token-language', 'Language'), hasSettings: false },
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

export const TOKENS_BY_ID = new Map<string, TokenDefinition>(TOKEN_CATALOGUE.map((t) => [t.id, t]));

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
// Formula editor helpers

/**
 * The name the editor shows when there is no plan to preview; no cleaning or capping applies. The extension is
 * the chosen output container's, MP4 for "same as the video".
 */
export function samplePreviewName(formula: readonly FormulaItem[], tokenSettings: TokenSettings, container = 'mp4'): string {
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
      case 'language':
        return 'rus';
      default:
        return '';
    }
  });
  return `${pieces.join('')}.${container}`;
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
