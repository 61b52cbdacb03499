// What the help view shows and how one moves through it: the sections in order (with the token sub-entries taken
// from the token catalogue), the keyboard walk, how a body text is shown, and the hotkey table.
import { TOKEN_CATALOGUE, type TokenDefinition } from '../../state/rules/naming/formulaTokens';

export type HelpEntryKind = 'section' | 'heading' | 'token';

export interface HelpEntry {
  anchor: string;
  kind: HelpEntryKind;
  titleKey: string;
  bodyKey: string;
  /** Token sub-entries: the catalogue's tokens described there (the two custom texts share one). */
  tokens: TokenDefinition[];
}

const section = (anchor: string, name: string, kind: HelpEntryKind = 'section'): HelpEntry => ({
  anchor,
  kind,
  titleKey: `help.sections.${name}.title`,
  bodyKey: `help.sections.${name}.body`,
  tokens: [],
});

/** One sub-entry per distinct help anchor of the catalogue, in catalogue order. */
function tokenEntries(): HelpEntry[] {
  const entries = new Map<string, HelpEntry>();
  for (const token of TOKEN_CATALOGUE) {
    const existing = entries.get(token.helpAnchor);
    if (existing) {
      existing.tokens.push(token);
      continue;
    }
    const key = token.helpAnchor === 'token-customtext' ? 'customText' : token.id;
    entries.set(token.helpAnchor, {
      anchor: token.helpAnchor,
      kind: 'token',
      titleKey: `help.tokenSections.${key}.title`,
      bodyKey: `help.tokenSections.${key}.body`,
      tokens: [token],
    });
  }
  return [...entries.values()];
}

export const HELP_ENTRIES: readonly HelpEntry[] = [
  section('about', 'about'),
  section('quick-start', 'quickStart'),
  section('task', 'task'),
  section('pairing', 'pairing'),
  section('dubbing', 'dubbing'),
  section('channels', 'channels'),
  section('naming', 'naming'),
  section('tokens', 'tokens', 'heading'),
  ...tokenEntries(),
  section('output', 'output'),
  section('duration', 'duration'),
  section('simultaneous', 'simultaneous'),
  section('compatibility', 'compatibility'),
  section('subtitles', 'subtitles'),
  section('conflicts', 'conflicts'),
  section('file-checkboxes', 'fileCheckboxes'),
  section('invalid-files', 'invalidFiles'),
  section('presets', 'presets'),
  section('hotkeys', 'hotkeys'),
  section('delivery-report', 'deliveryReport'),
  section('faq', 'faq'),
];

export const DEFAULT_HELP_ANCHOR = 'about';

/** The section the help opens at: the requested one when the help has it, else "about". */
export function openingAnchor(requested: string | undefined): string {
  return requested !== undefined && HELP_ENTRIES.some((entry) => entry.anchor === requested) ? requested : DEFAULT_HELP_ANCHOR;
}

/** The next (+1) or previous (-1) section that can be selected; the group heading is skipped and the ends stay. */
export function stepSection(current: string, direction: 1 | -1, entries: readonly HelpEntry[] = HELP_ENTRIES): string {
  const start = entries.findIndex((entry) => entry.anchor === current);
  if (start < 0) return entries.find((entry) => entry.kind !== 'heading')?.anchor ?? current;
  for (let i = start + direction; i >= 0 && i < entries.length; i += direction) {
    if (entries[i]!.kind !== 'heading') return entries[i]!.anchor;
  }
  return current;
}

/** A body holding a tag ("<" and a letter, or "</" and a letter, with a ">" later) is markup. */
export function hasMarkup(text: string): boolean {
  return /<\/?[A-Za-z][\s\S]*>/.test(text);
}

/** A plain body's paragraphs: the text split at blank lines. */
export function paragraphsOf(text: string): string[] {
  return text
    .split(/\r?\n[ \t]*\r?\n/)
    .map((paragraph) => paragraph.trim())
    .filter((paragraph) => paragraph !== '');
}

export interface HotkeyRow {
  /** With the Command/Control modifier. */
  mod: boolean;
  key: string;
  alternative?: string;
  actionKey: string;
}

export interface HotkeyGroup {
  titleKey: string;
  rows: HotkeyRow[];
}

export const HOTKEY_GROUPS: readonly HotkeyGroup[] = [
  {
    titleKey: 'help.hotkeyGroups.execution',
    rows: [
      { mod: true, key: 'Enter', actionKey: 'controls.start' },
      { mod: true, key: '.', actionKey: 'controls.stop' },
    ],
  },
  {
    titleKey: 'help.hotkeyGroups.tasksAndPresets',
    rows: [
      { mod: true, key: 'N', actionKey: 'controls.addTask' },
      { mod: true, key: 'S', actionKey: 'controls.save' },
      { mod: true, key: 'O', actionKey: 'presets.load' },
    ],
  },
  {
    titleKey: 'help.hotkeyGroups.interface',
    rows: [
      { mod: true, key: ',', actionKey: 'settings.expand' },
      { mod: true, key: '?', alternative: 'F1', actionKey: 'controls.help' },
      { mod: true, key: 'L', actionKey: 'controls.switchLanguage' },
      { mod: false, key: 'Esc', actionKey: 'common.close' },
    ],
  },
];

/** The modifier as this platform's keyboards label it. */
export const MOD_KEY_LABEL = 'Ctrl';

/** The key caps of a row: each combination's caps (to be joined with "+"), the alternative after the first. */
export function keyCombinations(row: HotkeyRow, modLabel: string = MOD_KEY_LABEL): string[][] {
  const combinations = [row.mod ? [modLabel, row.key] : [row.key]];
  if (row.alternative) combinations.push([row.alternative]);
  return combinations;
}
