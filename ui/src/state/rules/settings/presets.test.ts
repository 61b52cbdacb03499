import { describe, expect, it } from 'vitest';
import { defaultSettings } from './settings';
import type { Preset } from '../../store/store';
import { buildPresetDocument, checkPresetName, findActivePreset, overwriteFor, saveScenarioFor } from './presets';

const preset = (name: string, description?: string): Preset => ({
  schemaVersion: '1.0',
  trackweldVersion: '0.1.0',
  name,
  ...(description === undefined ? {} : { description }),
  createdAt: '2026-05-10T00:00:00Z',
  settings: {},
  tasksTemplate: [{ enabled: true }],
});
const bundled = [preset('default'), preset('with-counter')];

describe('preset rules', () => {
  it.each([
    ['  mine  ', { name: 'mine' }],
    ['   ', { error: { key: 'presets.nameEmpty' } }],
    ['DEFAULT', { error: { key: 'presets.nameConflict', name: 'DEFAULT' } }],
    [' With-Counter ', { error: { key: 'presets.nameConflict', name: 'With-Counter' } }],
    ['default2', { name: 'default2' }],
  ])('name %j gives %j', (text, expected) => {
    expect(checkPresetName(text, bundled)).toEqual(expected);
  });

  it('finds the active preset by exact name, built-in ones first, and the save scenario it calls for', () => {
    const user = [preset('mine'), preset('default')];
    expect(findActivePreset('default', bundled, user)).toEqual({ preset: bundled[0], source: 'bundled' });
    expect(findActivePreset('mine', bundled, user)?.source).toBe('user');
    expect(findActivePreset('Mine', bundled, user)).toBeNull();
    expect(findActivePreset(null, bundled, user)).toBeNull();
    expect(saveScenarioFor(null)).toEqual({ kind: 'new', name: '', description: '' });
    const mine = saveScenarioFor(findActivePreset('mine', bundled, user));
    expect(mine.kind).toBe('user');
    expect([overwriteFor(mine, 'mine'), overwriteFor(mine, 'other'), overwriteFor(saveScenarioFor(null), 'mine')]).toEqual([true, false, false]);
  });

  it('builds the document with a trimmed description, left out when blank', () => {
    const now = new Date('2026-12-14T11:50:01.234Z');
    const doc = buildPresetDocument({ name: 'mine', description: ' my take ', settings: defaultSettings, appVersion: '1.5.0', now });
    expect(doc).toEqual({
      schemaVersion: '1.0',
      trackweldVersion: '1.5.0',
      name: 'mine',
      description: 'my take',
      createdAt: '2026-12-14T11:50:01.234Z',
      settings: defaultSettings,
      tasksTemplate: [{ enabled: true }],
    });
    expect(Object.keys(buildPresetDocument({ name: 'x', description: '   ', settings: defaultSettings, appVersion: '', now }))).not.toContain('description');
  });
});
