// The help's texts are the largest table of all and only the help view reads them, so they are not part of the
// tables registered at start: they are fetched with the help's code and added to both languages before the help
// is first drawn.
import { i18n } from './i18n';

let loading: Promise<void> | null = null;

/** Registers the help texts in English and Russian; resolves once both are there (at once after the first time). */
export function loadHelpTexts(): Promise<void> {
  loading ??= Promise.all([import('./en/help'), import('./ru/help')]).then(
    ([english, russian]) => {
      i18n.addResourceBundle('en', 'translation', english.helpArea, true, true);
      i18n.addResourceBundle('ru', 'translation', russian.helpArea, true, true);
    },
    (error: unknown) => {
      loading = null; // a failed fetch is tried again the next time the help opens
      throw error;
    },
  );
  return loading;
}
