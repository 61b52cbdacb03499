import { describe, expect, it } from 'vitest';
import { TOKEN_CATALOGUE, TOKEN_CATEGORIES } from '../state/rules/naming/formulaTokens';
import { conflictHint, VALIDATION_CODES, validationText } from '../state/rules/planning/validation';
import { defaultSettings } from '../state/rules/settings/settings';
import { i18n } from './i18n';

const keys = [
  ...Object.values(VALIDATION_CODES).map((info) => info.i18nKey),
  ...TOKEN_CATALOGUE.map((token) => token.i18nKey),
  ...TOKEN_CATEGORIES.map((category) => `formula.tokenGroups.${category}`),
  'errorReasons.notVideo',
  'errorReasons.notAudio',
  'errorReasons.unrecognized',
  'errorReasons.noExtension',
  'notifications.allFilesInvalid',
  'validation.addCounterFix',
  'validation.switchToPerPlan',
  'validation.conflictManualFix',
  'validation.overwriteHint',
  'validation.overwriteManualFix',
];

describe('domain texts', () => {
  it.each(['en', 'ru'])('every key the domain logic hands out exists in %s', (lng) => {
    const t = i18n.getFixedT(lng);
    // A count finds a key written in plural forms as well as a plain one.
    for (const key of keys) expect(i18n.exists(key, { lng, fallbackLng: false, count: 2 }), key).toBe(true);
    expect(t('validation.conflictNames', { count: 3 })).toMatch(/3/);
  });

  it.each([
    ['en', 1, '1 file with an unsupported format'],
    ['en', 5, '5 files with an unsupported format'],
    ['ru', 1, '1 файл с неподдерживаемым форматом'],
    ['ru', 3, '3 файла с неподдерживаемым форматом'],
    ['ru', 11, '11 файлов с неподдерживаемым форматом'],
    ['ru', 21, '21 файл с неподдерживаемым форматом'],
  ])('a drop of only unsupported files, in %s, %d: "%s"', (lng, count, text) => {
    expect(i18n.getFixedT(lng)('notifications.unsupportedDrop', { count })).toBe(text);
  });

  it.each([
    ['en', 1, '1 file added that cannot be used: its row says why.', 'Name conflict: 1 operation will produce a file of the same name'],
    ['en', 2, '2 files added that cannot be used: their rows say why.', 'Name conflict: 2 operations will produce identical files'],
    ['ru', 1, 'Добавлен 1 файл, который нельзя использовать: причина — в его строке.', 'Конфликт имён: 1 операция даст файл с тем же именем'],
    ['ru', 3, 'Добавлены 3 файла, которые нельзя использовать: причины — в их строках.', 'Конфликт имён: 3 операции дадут одинаковые файлы'],
    ['ru', 5, 'Добавлено 5 файлов, которые нельзя использовать: причины — в их строках.', 'Конфликт имён: 5 операций дадут одинаковые файлы'],
    ['ru', 11, 'Добавлено 11 файлов, которые нельзя использовать: причины — в их строках.', 'Конфликт имён: 11 операций дадут одинаковые файлы'],
    ['ru', 21, 'Добавлен 21 файл, который нельзя использовать: причина — в его строке.', 'Конфликт имён: 21 операция даст файл с тем же именем'],
    ['ru', 22, 'Добавлены 22 файла, которые нельзя использовать: причины — в их строках.', 'Конфликт имён: 22 операции дадут одинаковые файлы'],
  ])('counts files that cannot be used and clashing operations in %s, %d', (lng, count, added, conflict) => {
    const t = i18n.getFixedT(lng);
    expect(t('notifications.allFilesInvalid', { count })).toBe(added);
    expect(t('validation.conflictNames', { count })).toBe(conflict);
  });

  it('fills an entry text and the scope hint from their context', () => {
    const entry = { level: 'error' as const, code: 'CONFLICT_NAMES' as const, i18nKey: 'validation.conflictNames', context: { count: 2, path: '/o/x.mov' } };
    expect(validationText(entry, i18n.getFixedT('en'))).toBe('Name conflict: 2 operations will produce identical files');
    expect(validationText(entry, i18n.getFixedT('ru'))).toBe('Конфликт имён: 2 операции дадут одинаковые файлы');
    const hint = conflictHint([{ id: 'counter', uid: 'c' }], defaultSettings.tokenSettings);
    expect(i18n.getFixedT('en')(hint.i18nKey, hint.params)).toBe(
      'Counter is in the formula, but its scope "per-task" doesn\'t guarantee uniqueness. Try the "per-plan" scope.',
    );
  });
});
