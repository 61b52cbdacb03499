// The global keyboard shortcuts: a pure mapping from key combinations to actions, whether a combination is
// blocked by an open dialog, and the one key handler on the document that runs them.

import type { RunControl } from './runControl';
import type { AppState, AppStore } from '../store/store';

export type ShortcutAction =
  | 'start'
  | 'stop'
  | 'addTask'
  | 'openPresetSave'
  | 'togglePresetList'
  | 'toggleSettings'
  | 'openHelp'
  | 'switchLanguage';

/** The parts of a key event the mapping reads. */
export interface KeyInput {
  key: string;
  code?: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey?: boolean;
}

const LETTER_ACTIONS: Record<string, ShortcutAction> = {
  n: 'addTask',
  s: 'openPresetSave',
  o: 'togglePresetList',
  l: 'switchLanguage',
};

/** The Latin letter of a key: from `key`, or from the physical key when a non-Latin layout is active. */
function latinLetter(input: KeyInput): string | undefined {
  const key = input.key.toLowerCase();
  if (/^[a-z]$/.test(key)) return key;
  const match = /^Key([A-Z])$/.exec(input.code ?? '');
  return match ? match[1]!.toLowerCase() : undefined;
}

/** The action of a key combination, or null when it is not a shortcut. "Mod" is Command or Control. */
export function shortcutFor(input: KeyInput): ShortcutAction | null {
  const mod = input.metaKey || input.ctrlKey;
  if (input.key === 'F1') return mod ? null : 'openHelp';
  if (!mod) return null;
  if (input.key === 'Enter') return 'start';
  if (input.key === '.') return 'stop';
  if (input.key === ',') return 'toggleSettings';
  if (input.key === '?' || (input.key === '/' && input.shiftKey)) return 'openHelp';
  const letter = latinLetter(input);
  return letter === undefined ? null : (LETTER_ACTIONS[letter] ?? null);
}

/** Help may be opened over anything; every other shortcut waits while a dialog is open. */
export const worksWhenBlocked = (action: ShortcutAction): boolean => action === 'openHelp';

export function shortcutsBlocked(ui: AppState['ui']): boolean {
  return ui.helpOpen || ui.executionSummaryOpen || ui.confirmDialog !== null || ui.presetSaveDialogOpen;
}

/**
 * Every dialog of the window is a modal box (the page's file dialog too, which has no store flag): while one is
 * on the page, what is behind it must not act.
 */
function modalBoxShown(): boolean {
  return typeof document !== 'undefined' && document.querySelector('[aria-modal="true"]') !== null;
}

const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'url', 'email', 'password', 'number', 'tel', 'date', 'time']);

/** Keys typed into a text field, a text area or an editable element belong to it. */
export function isTextEntryTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target.tagName === 'TEXTAREA') return true;
  if (target instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(target.type.toLowerCase());
  return false;
}

export function runShortcut(action: ShortcutAction, store: AppStore, runControl: RunControl): void {
  const s = store.getState();
  switch (action) {
    case 'start':
      if (runControl.canStart()) void runControl.start();
      return;
    case 'stop':
      if (runControl.isRunning()) void runControl.stop();
      return;
    case 'addTask':
      s.addTask();
      return;
    case 'openPresetSave':
      s.setPresetSaveDialogOpen(true);
      return;
    case 'togglePresetList':
      s.setPresetDropdownOpen(!s.ui.presetDropdownOpen);
      return;
    case 'toggleSettings':
      s.setGlobalSettingsExpanded(!s.ui.globalSettingsExpanded);
      return;
    case 'openHelp':
      s.setHelpOpen(true, 'about');
      return;
    case 'switchLanguage':
      s.setAppPreference('language', s.appPreferences.language === 'ru' ? 'en' : 'ru');
      return;
  }
}

/** The document's key handler: runs the shortcut and keeps the web view's own action from happening too. */
export function handleShortcutKey(event: KeyboardEvent, store: AppStore, runControl: RunControl): void {
  if (isTextEntryTarget(event.target)) return;
  const action = shortcutFor(event);
  if (action === null) return;
  if ((shortcutsBlocked(store.getState().ui) || modalBoxShown()) && !worksWhenBlocked(action)) return;
  event.preventDefault();
  runShortcut(action, store, runControl);
}

/** Installs the key handler on the document; the returned function removes it. */
export function installShortcuts(store: AppStore, runControl: RunControl, target: Document = document): () => void {
  const listener = (event: KeyboardEvent) => handleShortcutKey(event, store, runControl);
  target.addEventListener('keydown', listener);
  return () => target.removeEventListener('keydown', listener);
}
