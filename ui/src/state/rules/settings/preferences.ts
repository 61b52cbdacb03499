// Application preferences: the switches that shape what happens when a run ends, and the interface language.
// They are kept apart from the batch settings; older records kept some of them inside the settings, so reading
// a stored record looks there too.

import { asRecord } from '../records';

export type Language = 'ru' | 'en';

export interface AppPreferences {
  schemaVersion: '1.0';
  openOutputAfterFinish: boolean;
  beepOnFinish: boolean;
  deliveryReport: boolean;
  language: Language;
}

export type PreferenceKey = Exclude<keyof AppPreferences, 'schemaVersion'>;

export const defaultPreferences: AppPreferences = {
  schemaVersion: '1.0',
  openOutputAfterFinish: false,
  beepOnFinish: false,
  deliveryReport: false,
  language: 'ru',
};

export function isLanguage(value: unknown): value is Language {
  return value === 'ru' || value === 'en';
}



function firstBoolean(...values: unknown[]): boolean | undefined {
  return values.find((value): value is boolean => typeof value === 'boolean');
}

/**
 * A complete preferences record from whatever was stored. Values of the wrong type fall back to the next
 * place that may hold them (the stored settings, the stored interface record), then to the defaults;
 * keys beyond the five are dropped.
 */
export function normalizePreferences(
  storedPreferences: unknown,
  storedSettings: unknown,
  storedInterface: unknown,
): AppPreferences {
  const preferences = asRecord(storedPreferences);
  const settings = asRecord(storedSettings);
  const ui = asRecord(storedInterface);
  const language = [preferences.language, settings.language, ui.language].find(isLanguage);
  return {
    schemaVersion: '1.0',
    openOutputAfterFinish:
      firstBoolean(preferences.openOutputAfterFinish, settings.openOutputAfterFinish) ?? false,
    beepOnFinish: firstBoolean(preferences.beepOnFinish, settings.beepOnFinish) ?? false,
    deliveryReport: typeof preferences.deliveryReport === 'boolean' ? preferences.deliveryReport : false,
    language: language ?? 'ru',
  };
}
