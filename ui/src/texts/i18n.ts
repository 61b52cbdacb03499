import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import type { Language } from '../state/rules/settings/preferences';
import type { AppStore } from '../state/store/store';
import { en } from './en';
import { ru } from './ru';

/** The language to show before the preferences are read: Russian for a Russian web view, else English. */
export function startLanguage(languageTag: string | undefined): Language {
  return languageTag?.toLowerCase().startsWith('ru') ? 'ru' : 'en';
}

/** How texts are looked up, apart from the tables themselves and the language to start with. */
export const lookupOptions = {
  // A key the Russian table lacks shows its English text; a key neither has shows the key itself, or the
  // default text the caller passes.
  fallbackLng: 'en',
  // Texts are put into the page as text nodes; escaping here would show entities to the user.
  interpolation: { escapeValue: false },
  initAsync: false,
} as const;

export const i18n = i18next.createInstance();
void i18n.use(initReactI18next).init({
  ...lookupOptions,
  resources: { en: { translation: en }, ru: { translation: ru } },
  lng: startLanguage(typeof navigator === 'undefined' ? undefined : navigator.language),
});

/**
 * Makes the texts follow the `language` preference: applies it now and again whenever it changes.
 * Returns the function that stops following.
 */
export function followLanguagePreference(store: AppStore): () => void {
  const apply = (language: Language) => {
    if (i18n.language !== language) void i18n.changeLanguage(language);
  };
  apply(store.getState().appPreferences.language);
  return store.subscribe((state, previous) => {
    if (state.appPreferences.language !== previous.appPreferences.language) apply(state.appPreferences.language);
  });
}
