// Loading, restoring and deleting presets: store changes, backend calls and the notices that report them.
import type { TFunction } from 'i18next';
import { backendBridge, errorText } from '../backend/bridge';
import type { AppStore, Preset } from '../store/store';
import { buildPresetDocument, overwriteFor, presetSettingsPatch, type NameError, type SaveScenario } from '../rules/settings/presets';

/** English in both languages, like the other fixed failure texts of the file system. */
export const PRESETS_FOLDER_FAILURE = 'Could not open presets folder';

function applyPreset(store: AppStore, preset: Preset): void {
  const { settings, formula } = presetSettingsPatch(preset);
  const state = store.getState();
  state.updateSettings(settings);
  if (formula !== null) state.setFormula(formula);
}

export function loadPreset(store: AppStore, preset: Preset, t: TFunction): void {
  applyPreset(store, preset);
  const state = store.getState();
  state.setLastLoadedName(preset.name);
  state.addNotification({ level: 'info', text: `${t('presets.confirmLoadConfirm')}: ${preset.name}`, ttlMs: 3000 });
  state.setPresetDropdownOpen(false);
}

export function restorePreset(store: AppStore, preset: Preset, t: TFunction): void {
  applyPreset(store, preset);
  store.getState().addNotification({ level: 'info', text: `${t('presets.restored')}: ${preset.name}`, ttlMs: 3000 });
}

export function confirmDeletePreset(store: AppStore, name: string, t: TFunction): void {
  store.getState().showConfirmDialog({
    title: t('presets.deleteConfirmTitle'),
    body: t('presets.deleteConfirmBody', { name }),
    confirmLabel: t('common.delete'),
    tone: 'danger',
    onConfirm: () => void deletePreset(store, name, t),
  });
}

export async function deletePreset(store: AppStore, name: string, t: TFunction): Promise<void> {
  try {
    await backendBridge.deleteUserPreset(name);
  } catch (error) {
    store.getState().addNotification({ level: 'error', text: errorText(error) });
    return;
  }
  const state = store.getState();
  state.removeUserPreset(name);
  state.setLastLoadedName(null);
  state.addNotification({ level: 'info', text: `${t('presets.delete')}: ${name}`, ttlMs: 3000 });
}

export async function openPresetsFolder(store: AppStore): Promise<void> {
  try {
    const folder = await backendBridge.getUserPresetsDir();
    await backendBridge.openInFileManager(folder);
  } catch {
    store.getState().addNotification({ level: 'error', text: PRESETS_FOLDER_FAILURE, ttlMs: 4000 });
  }
}

export type SaveFieldError = NameError | { text: string };

/**
 * Saves the settings of the moment as a user preset under a name the dialog has checked (checkPresetName). A name
 * the backend already has comes back as the field's error; any other failure is a notice. On success the preset
 * joins the user's list and becomes the one loaded last.
 */
export async function saveCurrentAsPreset(
  store: AppStore,
  input: { name: string; description: string; scenario: SaveScenario },
  savedText: string,
): Promise<{ saved: true } | { saved: false; error?: SaveFieldError }> {
  const { name } = input;
  const current = store.getState();
  const preset = buildPresetDocument({ name, description: input.description, settings: current.settings, appVersion: current.appVersion, now: new Date() });
  try {
    await backendBridge.saveUserPreset(preset, overwriteFor(input.scenario, name));
  } catch (failure) {
    const text = errorText(failure);
    if (text.includes('already exists')) return { saved: false, error: { text } };
    store.getState().addNotification({ level: 'error', text });
    return { saved: false };
  }
  const after = store.getState();
  after.upsertUserPreset(preset);
  after.setLastLoadedName(name);
  after.addNotification({ level: 'info', text: `${savedText}: ${name}`, ttlMs: 3000 });
  return { saved: true };
}
