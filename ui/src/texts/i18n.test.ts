import i18next from 'i18next';
import { describe, expect, it, vi } from 'vitest';
import { createAppStore } from '../state/store/store';
import { followLanguagePreference, i18n, lookupOptions, startLanguage } from './i18n';

describe('text lookup', () => {
  it.each([
    [1, '1 op', '1 операция'],
    [2, '2 ops', '2 операции'],
    [5, '5 ops', '5 операций'],
    [11, '11 ops', '11 операций'],
    [21, '21 ops', '21 операция'],
    [22, '22 ops', '22 операции'],
  ])('counts %i operations with the plural form of each language', (count, english, russian) => {
    expect(i18n.getFixedT('en')('planPreview.noticeOps', { count })).toBe(english);
    expect(i18n.getFixedT('ru')('planPreview.noticeOps', { count })).toBe(russian);
  });

  // A separate instance with the same lookup options, so the tables can lack a key on purpose.
  const probe = i18next.createInstance();
  void probe.init({
    ...lookupOptions,
    lng: 'ru',
    resources: {
      en: { translation: { both: 'English', englishOnly: 'English only' } },
      ru: { translation: { both: 'Русский' } },
    },
  });

  it.each([
    ['both', undefined, 'Русский'],
    ['englishOnly', undefined, 'English only'],
    ['englishOnly', 'Default', 'English only'],
    ['nowhere', undefined, 'nowhere'],
    ['nowhere', 'Default', 'Default'],
  ])('looks up %s (default text %s) as %s in Russian', (key, defaultValue, shown) => {
    expect(probe.t(key, defaultValue === undefined ? {} : { defaultValue })).toBe(shown);
  });

  it('shows the copy-plan header words in English whatever the language', () => {
    expect(i18n.getFixedT('ru')('planPreview.headerVideo', { defaultValue: 'Video' })).toBe('Video');
  });

  it('inserts placeholder values as they are', () => {
    const name = '<b>&"x"';
    expect(i18n.getFixedT('en')('presets.deleteConfirmBody', { name })).toBe('Preset "<b>&"x"" will be deleted permanently.');
    expect(i18n.getFixedT('ru')('fileDialog.error', { message: 'a < b & c' })).toBe('Не удаётся открыть папку: a < b & c');
  });
});

describe('language', () => {
  it.each([
    ['ru', 'ru'],
    ['ru-RU', 'ru'],
    ['RU-ru', 'ru'],
    ['en-US', 'en'],
    ['uk-UA', 'en'],
    ['de', 'en'],
    ['', 'en'],
    [undefined, 'en'],
  ])('starts a web view with language tag %s in %s', (tag, language) => {
    expect(startLanguage(tag)).toBe(language);
  });

  it("starts the texts in the web view's language, before any preference is read", async () => {
    vi.resetModules();
    vi.stubGlobal('navigator', { language: 'ru-RU' });
    try {
      const fresh = await import('./i18n');
      expect(fresh.i18n.language).toBe('ru');
      expect(fresh.i18n.t('controls.stop')).toBe('Стоп');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('follows the language preference until told to stop', async () => {
    const store = createAppStore({ storage: null });
    await i18n.changeLanguage('en');
    const stop = followLanguagePreference(store);
    expect(i18n.language).toBe('ru');
    expect(i18n.t('controls.start')).toBe('Старт');

    store.getState().setAppPreference('language', 'en');
    expect(i18n.t('controls.start')).toBe('Start');
    store.getState().setAppPreference('beepOnFinish', true);
    expect(i18n.language).toBe('en');

    stop();
    store.getState().setAppPreference('language', 'ru');
    expect(i18n.language).toBe('en');
  });
});
