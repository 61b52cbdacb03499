// @vitest-environment node
// Every text a view asks for must exist in both languages. The keys are gathered in two ways:
//  - literally, by scanning the views' sources (test files left out) with the patterns below;
//  - from the table of keys the views build at run time (prefix + value), which no scan can see.
import { beforeAll, describe, expect, it } from 'vitest';
import { TOKEN_CATALOGUE, TOKEN_CATEGORIES } from '../state/rules/naming/formulaTokens';
import { VALIDATION_CODES } from '../state/rules/planning/validation';
import { en } from './en';
import { helpArea } from './en/help';
import { loadHelpTexts } from './helpTexts';
import { i18n } from './i18n';

const KEY = String.raw`[\w-]+(?:\.[\w-]+)+`;
// The help's table is registered when the help opens (helpTexts.ts); here, before the checks.
const GROUPS = Object.keys({ ...en, ...helpArea }).join('|');
beforeAll(loadHelpTexts);
// Keys handed to the lookup: t('group.key'), t("group.key"), i18n.t(...), and any property or prop whose name
// ends in "Key" (i18nKey: 'group.key', titleKey="group.key", labelKey={'group.key'}).
const LOOKUPS = [
  new RegExp(String.raw`\bt\(\s*(['"])(${KEY})\1`, 'g'),
  new RegExp(String.raw`\b\w*Key\s*[:=]\s*\{?\s*(['"])(${KEY})\1`, 'g'),
];
// Any other quoted literal that starts with a group of the tables: a key kept in a lookup table, or a prefix
// that the view completes at run time (such a prefix names a group; its leaves are in the table further down).
const NAMED = new RegExp(String.raw`(['"])((?:${GROUPS})(?:\.[\w-]+)+)\1`, 'g');

function matches(source: string, patterns: RegExp[]): string[] {
  return [...new Set(patterns.flatMap((pattern) => [...source.matchAll(pattern)].map((match) => match[2])))];
}

export function literalKeys(source: string): { looked: string[]; named: string[] } {
  const looked = matches(source, LOOKUPS);
  return { looked, named: matches(source, [NAMED]).filter((key) => !looked.includes(key)) };
}

// Keys that deliberately have no text: the view passes an English default (the copied plan's header line).
const WITHOUT_TEXT = new Set([
  'planPreview.headerVideo',
  'planPreview.headerAudio',
  'planPreview.headerResult',
  'planPreview.headerDuration',
  'planPreview.headerSize',
  'planPreview.total',
  'planPreview.ops',
]);

const HELP_SECTIONS = [
  'about', 'quickStart', 'task', 'pairing', 'dubbing', 'naming', 'tokens', 'output', 'duration', 'simultaneous',
  'compatibility', 'subtitles', 'conflicts', 'fileCheckboxes', 'invalidFiles', 'presets', 'hotkeys', 'deliveryReport', 'faq',
];
// Both custom-text tokens share one help entry.
const TOKEN_HELP = [...new Set(TOKEN_CATALOGUE.map((token) => (token.helpAnchor === 'token-customtext' ? 'customText' : token.id)))];
const DOWNLOAD_ERRORS = ['corrupted', 'diskFull', 'noInternet', 'other', 'permissionDenied', 'serverUnavailable'];
const TOKEN_OPTIONS: Record<string, string[]> = {
  counterScopes: ['per-task', 'per-plan', 'per-source-video', 'per-source-audio'],
  todayFormats: ['YYyMMmDDd', 'YYYY-MM-DD', 'DD-MM-YYYY', 'YYYYMMDD', 'custom'],
  durationFormats: ['hms', 'mmss', 'seconds'],
  durationSources: ['video', 'audio', 'effective'],
  fpsFormats: ['plain', 'with_suffix', 'decimal'],
  prjModes: ['levelsUp0', 'levelsUp1', 'levelsUp2', 'custom'],
  prjSources: ['video', 'audio'],
  sepChars: ['underscore', 'dash', 'space', 'dot', 'empty'],
  replaceSpacesOptions: ['space', 'underscore', 'dash', 'dot', 'strip'],
};

const builtKeys = [
  ...['one_to_one', 'one_to_many', 'many_to_one', 'cross_product'].map((strategy) => `tasks.strategy.${strategy}`),
  ...HELP_SECTIONS.map((name) => `help.sections.${name}.title`),
  ...HELP_SECTIONS.filter((name) => name !== 'hotkeys').map((name) => `help.sections.${name}.body`),
  ...TOKEN_HELP.flatMap((key) => [`help.tokenSections.${key}.title`, `help.tokenSections.${key}.body`]),
  ...DOWNLOAD_ERRORS.flatMap((kind) => [`download.errors.${kind}.title`, `download.errors.${kind}.body`]),
  ...Object.entries(TOKEN_OPTIONS).flatMap(([group, values]) => values.map((value) => `tokenSettings.${group}.${value}`)),
  ...TOKEN_CATALOGUE.map((token) => `tokens.${token.id}`),
  ...TOKEN_CATEGORIES.map((category) => `formula.tokenGroups.${category}`),
  ...Object.values(VALIDATION_CODES).map((info) => info.i18nKey),
];

function viewSources(): string[] {
  const files = import.meta.glob<string>(['../views/**/*.{ts,tsx}', '!../views/**/*.test.{ts,tsx}'], {
    query: '?raw',
    import: 'default',
    eager: true,
  });
  return Object.values(files);
}

/** The text of a key in one language only, through the language's plural forms when the key has them. */
function ownTexts(language: string, key: string): unknown[] {
  const direct = i18n.getResource(language, 'translation', key);
  if (direct !== undefined) return [direct];
  const forms = new Intl.PluralRules(language).resolvedOptions().pluralCategories;
  return forms.map((form) => i18n.getResource(language, 'translation', `${key}_${form}`));
}

function isGroup(key: string): boolean {
  return ['en', 'ru'].every((language) => {
    const node: unknown = i18n.getResource(language, 'translation', key);
    return typeof node === 'object' && node !== null;
  });
}

describe('key coverage', () => {
  it('collects literal keys and ignores other strings', () => {
    const source = `t('controls.start'); t("tasks.taskTitle", { index }); const a = { i18nKey: 'help.title' };
      <Row titleKey="help.hotkeyGroups.execution" />; const labels = { shortest: 'settings.durationShortest' };
      <Tooltip entry="start" />; t(\`tasks.strategy.\${s}\`); const base = 'download.errors.other'; path = 'a.b'`;
    const { looked, named } = literalKeys(source);
    expect(looked.sort()).toEqual(['controls.start', 'help.hotkeyGroups.execution', 'help.title', 'tasks.taskTitle']);
    expect(named.sort()).toEqual(['download.errors.other', 'settings.durationShortest']);
  });

  it('has a non-empty text in English and in Russian for every key the views use', () => {
    const found = viewSources().map(literalKeys);
    const looked = found.flatMap((keys) => keys.looked);
    const named = found.flatMap((keys) => keys.named).filter((key) => !isGroup(key));
    expect(looked.length).toBeGreaterThan(0);
    const keys = [...new Set([...looked, ...named, ...builtKeys])].filter((key) => !WITHOUT_TEXT.has(key)).sort();
    const missing = ['en', 'ru'].flatMap((language) =>
      keys
        .filter((key) => !ownTexts(language, key).every((text) => typeof text === 'string' && text.trim() !== ''))
        .map((key) => `${language}: ${key}`),
    );
    expect(missing).toEqual([]);
  });
});
