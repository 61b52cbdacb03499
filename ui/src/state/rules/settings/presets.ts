// The rules of the preset views that do not depend on rendering: which preset is active, which save dialog that
// calls for, whether a name may be saved, and the document a save writes.
import { normalizeSettings } from './settings';
import type { BatchSettings, FormulaItem } from '../types';

/** A preset document as the backend serves it; `settings` is the batch settings object. */
export interface Preset {
  schemaVersion: string;
  trackweldVersion: string;
  name: string;
  description?: string;
  createdAt: string;
  settings: unknown;
  tasksTemplate: { enabled: boolean; notes?: string }[];
}

export interface ActivePreset {
  preset: Preset;
  source: 'bundled' | 'user';
}

/** The preset last loaded or saved, looked up by exact name: built-in ones first. */
export function findActivePreset(lastLoadedName: string | null, bundled: readonly Preset[], user: readonly Preset[]): ActivePreset | null {
  if (lastLoadedName === null) return null;
  const builtIn = bundled.find((preset) => preset.name === lastLoadedName);
  if (builtIn) return { preset: builtIn, source: 'bundled' };
  const own = user.find((preset) => preset.name === lastLoadedName);
  return own ? { preset: own, source: 'user' } : null;
}

export type SaveScenario =
  | { kind: 'new'; name: string; description: string }
  | { kind: 'bundled'; preset: Preset }
  | { kind: 'user'; preset: Preset };

export function saveScenarioFor(active: ActivePreset | null): SaveScenario {
  if (active === null) return { kind: 'new', name: '', description: '' };
  return active.source === 'bundled' ? { kind: 'bundled', preset: active.preset } : { kind: 'user', preset: active.preset };
}

export type NameError = { key: 'presets.nameEmpty' } | { key: 'presets.nameConflict'; name: string };

/** The trimmed name to save under, or why it may not be used. */
export function checkPresetName(text: string, bundled: readonly Preset[]): { name: string } | { error: NameError } {
  const name = text.trim();
  if (name === '') return { error: { key: 'presets.nameEmpty' } };
  const lower = name.toLowerCase();
  if (bundled.some((preset) => preset.name.toLowerCase() === lower)) return { error: { key: 'presets.nameConflict', name } };
  return { name };
}

/** Only an unchanged user preset is written over; a new name must not take an existing file. */
export function overwriteFor(scenario: SaveScenario, name: string): boolean {
  return scenario.kind === 'user' && scenario.preset.name === name;
}

export interface PresetDocumentInput {
  name: string;
  description: string;
  settings: BatchSettings;
  appVersion: string;
  now: Date;
}

export function buildPresetDocument({ name, description, settings, appVersion, now }: PresetDocumentInput): Preset {
  const trimmed = description.trim();
  return {
    schemaVersion: '1.0',
    trackweldVersion: appVersion,
    name,
    ...(trimmed === '' ? {} : { description: trimmed }),
    createdAt: now.toISOString(),
    settings,
    tasksTemplate: [{ enabled: true }],
  };
}

/**
 * What loading or restoring applies: the preset's settings with whatever it leaves out taken from the defaults,
 * its formula laid on after them. The built-in presets leave out some switches (the name replacements' `enabled`
 * among them); applied as they are, those would read as off. A document without a settings object changes
 * nothing.
 */
export function presetSettingsPatch(preset: Preset): { settings: Partial<BatchSettings>; formula: FormulaItem[] | null } {
  const stored = preset.settings;
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return { settings: {}, formula: null };
  const settings = normalizeSettings(stored);
  return { settings, formula: Array.isArray(settings.formula) ? settings.formula : null };
}
