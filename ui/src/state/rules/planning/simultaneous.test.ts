import { describe, expect, it } from 'vitest';
import { audio, sequentialIds, task, video } from '../__fixtures__/media';
import { buildPlan } from './planner';
import { presetSettingsPatch, type Preset } from '../settings/presets';
import { defaultSettings, normalizeSettings } from '../settings/settings';
import { planSimultaneousOperations, resolveSimultaneous, simultaneousFromOption, simultaneousOptionValue } from './simultaneous';

describe('simultaneous operations', () => {
  it.each([
    // setting, what the plan carries, at once with 1 / 3 / 16 cores / cores unknown
    ['auto', 0, [1, 3, 4, 2]],
    [1, 1, [1, 1, 1, 1]],
    [3, 3, [3, 3, 3, 3]],
    [8, 8, [8, 8, 8, 8]],
    // what no select offers (a hand-edited preset or an older record) runs as "auto" and never breaks the plan
    [0, 0, [1, 3, 4, 2]],
    [9, 0, [1, 3, 4, 2]],
    [2.5, 0, [1, 3, 4, 2]],
    ['4', 0, [1, 3, 4, 2]],
    [null, 0, [1, 3, 4, 2]],
  ] as const)('%j: plan %j, at once %j', (setting, planned, atOnce) => {
    expect(planSimultaneousOperations(setting)).toBe(planned);
    expect([1, 3, 16, null].map((cores) => resolveSimultaneous(setting, cores))).toEqual(atOnce);
  });

  it('counts "auto" from 2 cores for a core count that cannot be read', () => {
    expect([0, -4, 1.5, Number.NaN].map((cores) => resolveSimultaneous('auto', cores))).toEqual([2, 2, 2, 2]);
  });

  it('goes through the select and back', () => {
    expect(['auto', '1', '5', '8', 'x', '9'].map(simultaneousFromOption)).toEqual(['auto', 1, 5, 8, 'auto', 'auto']);
    expect(['auto', 4].map(simultaneousOptionValue)).toEqual(['auto', '4']);
  });

  it('is "auto" in the defaults, in settings stored before it and in presets saved before it; a stored value stays', () => {
    expect(defaultSettings.simultaneousOperations).toBe('auto');
    expect(normalizeSettings({ outputMode: 'near_video' }).simultaneousOperations).toBe('auto');
    expect(normalizeSettings({ simultaneousOperations: 3 }).simultaneousOperations).toBe(3);
    const older: Preset = {
      schemaVersion: '1.0',
      trackweldVersion: '0.1.0',
      name: 'older',
      createdAt: '2026-01-01T00:00:00.000Z',
      settings: { formula: [], durationMode: 'longest' },
      tasksTemplate: [{ enabled: true }],
    };
    expect(presetSettingsPatch(older).settings.simultaneousOperations).toBe('auto');
    expect(presetSettingsPatch({ ...older, settings: { simultaneousOperations: 6 } }).settings.simultaneousOperations).toBe(6);
  });

  it('is written into the plan: 0 for "auto", else the number', () => {
    const tasks = [task('t', 0, [video('/v/a.mov')], [audio('/a/x.wav')])];
    const planned = (simultaneousOperations: unknown) =>
      buildPlan(tasks, { ...defaultSettings, simultaneousOperations } as typeof defaultSettings, new Date(0), sequentialIds('p')).simultaneousOperations;
    expect(['auto', 1, 7].map(planned)).toEqual([0, 1, 7]);
  });
});
