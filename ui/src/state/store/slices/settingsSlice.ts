// The batch settings (naming formula and token settings, output choices). Kept between launches by the store.

import * as settingsOps from '../../rules/settings/settings';
import type { BatchSettings, FormulaItem, TokenSettings, TokenSettingsGroup } from '../../rules/types';
import type { SliceCreator, SliceDeps } from './slice';

export interface SettingsSlice {
  settings: BatchSettings;
  setFormula(items: FormulaItem[]): void;
  addFormulaToken(tokenId: string): void;
  removeFormulaToken(uid: string): void;
  reorderFormula(from: number, to: number): void;
  updateTokenSettings<G extends TokenSettingsGroup>(group: G, patch: Partial<TokenSettings[G]>): void;
  updateSettings(patch: Partial<BatchSettings>): void;
}

export const createSettingsSlice =
  ({ newId }: Pick<SliceDeps, 'newId'>): SliceCreator<SettingsSlice> =>
  (set, get) => {
    const setSettings = (change: (settings: BatchSettings) => BatchSettings) => {
      const settings = get().settings;
      const next = change(settings);
      if (next !== settings) set({ settings: next });
    };

    return {
      settings: settingsOps.defaultSettings,
      setFormula: (items) => setSettings((settings) => settingsOps.setFormula(settings, items)),
      addFormulaToken: (tokenId) => setSettings((settings) => settingsOps.addFormulaToken(settings, tokenId, newId)),
      removeFormulaToken: (uid) => setSettings((settings) => settingsOps.removeFormulaToken(settings, uid)),
      reorderFormula: (from, to) => setSettings((settings) => settingsOps.reorderFormula(settings, from, to)),
      updateTokenSettings: (group, patch) => setSettings((settings) => settingsOps.updateTokenSettings(settings, group, patch)),
      updateSettings: (patch) => setSettings((settings) => settingsOps.updateSettings(settings, patch)),
    };
  };
