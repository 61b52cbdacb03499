import { describe, expect, it } from 'vitest';
import {
  addFormulaToken,
  defaultSettings,
  normalizeSettings,
  removeFormulaToken,
  reorderFormula,
  updateSettings,
  updateTokenSettings,
} from './settings';
import type { BatchSettings } from '../types';

describe('normalizeSettings', () => {
  it.each([null, undefined, 42, 'text', [1, 2], {}])('gives the defaults for %j', (stored) => {
    expect(normalizeSettings(stored)).toEqual(defaultSettings);
  });

  it('lays stored groups over their defaults, one level deep and two for replace', () => {
    const result = normalizeSettings({
      tokenSettings: {
        counter: { padding: 5 },
        video: { replace: { from: '-' } },
        audio: { wrapInParens: true, extra: 'kept' },
        separator: null,
        unknownGroup: { a: 1 },
      },
    });
    expect(result.tokenSettings.counter).toEqual({ start: 1, step: 1, padding: 5, scope: 'per-task' });
    expect(result.tokenSettings.video).toEqual({
      wrapInParens: false,
      replaceSpaces: ' ',
      replace: { enabled: true, from: '-', to: ' ' },
    });
    expect(result.tokenSettings.audio).toMatchObject({ wrapInParens: true, extra: 'kept', replace: { from: '_' } });
    expect(result.tokenSettings.separator).toEqual({ char: '_' });
    expect(result.tokenSettings).not.toHaveProperty('unknownGroup');
    expect(result.tokenSettings.today).toEqual(defaultSettings.tokenSettings.today);
  });

  it('keeps stored top-level values as they are and drops the preference keys', () => {
    const result = normalizeSettings({
      formula: [],
      outputMode: 'elsewhere',
      customOutputPath: null,
      futureKey: 7,
      language: 'en',
      beepOnFinish: true,
      openOutputAfterFinish: true,
    }) as BatchSettings & Record<string, unknown>;
    expect(result.formula).toEqual([]);
    expect(result.outputMode).toBe('elsewhere');
    expect(result.customOutputPath).toBeNull();
    expect(result.futureKey).toBe(7);
    expect(result.durationMode).toBe('shortest');
    for (const key of ['language', 'beepOnFinish', 'openOutputAfterFinish']) expect(result).not.toHaveProperty(key);
  });
});

describe('settings operations', () => {
  const names = (s: BatchSettings) => s.formula.map((item) => item.id);

  it('reorders within the list and ignores positions outside it', () => {
    expect(names(reorderFormula(defaultSettings, 2, 0))).toEqual(['audio', 'video', 'separator']);
    expect(reorderFormula(defaultSettings, 0, 5)).toBe(defaultSettings);
    expect(reorderFormula(defaultSettings, -1, 0)).toBe(defaultSettings);
  });

  it('adds with a fresh uid and removes every item of a uid', () => {
    const added = addFormulaToken(defaultSettings, 'separator', () => 'new-uid');
    expect(added.formula.at(-1)).toEqual({ id: 'separator', uid: 'new-uid' });
    const twice = { ...added, formula: [...added.formula, { id: 'counter', uid: 'new-uid' }] };
    expect(names(removeFormulaToken(twice, 'new-uid'))).toEqual(['video', 'separator', 'audio']);
    expect(defaultSettings.formula).toHaveLength(3);
  });

  it('merges a token group patch one level deep and replaces top-level fields whole', () => {
    const patched = updateTokenSettings(defaultSettings, 'counter', { scope: 'per-plan' });
    expect(patched.tokenSettings.counter).toEqual({ start: 1, step: 1, padding: 3, scope: 'per-plan' });
    expect(patched.tokenSettings.video).toBe(defaultSettings.tokenSettings.video);
    const replaced = updateSettings(defaultSettings, { tokenSettings: { ...defaultSettings.tokenSettings, counter: { start: 0, step: 1, padding: 1, scope: 'per-task' } } });
    expect(replaced.tokenSettings.counter.start).toBe(0);
    expect(defaultSettings.tokenSettings.counter.start).toBe(1);
  });
});
