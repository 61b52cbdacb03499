// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  existingOutputsChoice,
  inspectionsOf,
  outputPathsOf,
  withExistingOutputs,
  withInspection,
  type OutputInspection,
} from './existingOutputs';
import { buildPlan } from './planner';
import { buildPresetDocument, presetSettingsPatch, type Preset } from '../settings/presets';
import { defaultSettings, normalizeSettings } from '../settings/settings';
import { audio, sequentialIds, task, video } from '../__fixtures__/media';
import type { ExecutionPlan } from '../types';

const NOW = new Date('2026-05-10T12:00:00.000Z');

/** One video and `count` audios in /w (outputs /w/clip_a0.mov …), or the audios named. */
function planOf(count: number, audioPaths: string[] = []): ExecutionPlan {
  const audios = Array.from({ length: count }, (_, i) => audio(audioPaths[i] ?? `/w/a${i}.wav`));
  return buildPlan([task('t', 0, [video('/v/clip.mov')], audios)], defaultSettings, NOW, sequentialIds('p'));
}

const there = (path: string, fileId: string, realPath = path): OutputInspection => ({ path, exists: true, realPath, fileId });
const absent = (path: string, realPath = path): OutputInspection => ({ path, exists: false, realPath, fileId: null });
const byPath = (list: OutputInspection[]) => new Map(list.map((item) => [item.path, item]));

describe('outputs already there', () => {
  it('warns with the count and the first names, the rest counted', () => {
    const plan = planOf(7);
    const paths = outputPathsOf(plan);
    expect(paths[0]).toBe('/w/clip_a0.mov');
    const inspected = withInspection(plan, byPath(paths.map((path, i) => (i === 3 ? absent(path) : there(path, `1:${i}`)))));
    const warning = inspected.warnings.find((entry) => entry.code === 'OUTPUTS_EXIST');
    expect(warning).toMatchObject({
      level: 'warning',
      i18nKey: 'validation.outputsExist',
      context: { count: 6, names: 'clip_a0.mov, clip_a1.mov, clip_a2.mov, clip_a4.mov, clip_a5.mov', more: 1 },
    });
    expect(inspected.errors).toEqual([]);
    // Asking again replaces the warning instead of adding one; nothing there takes it away.
    expect(withInspection(inspected, byPath(paths.map((path, i) => (i === 3 ? absent(path) : there(path, `1:${i}`)))))).toBe(inspected);
    expect(withInspection(inspected, byPath(paths.map((path) => absent(path)))).warnings.some((entry) => entry.code === 'OUTPUTS_EXIST')).toBe(false);
  });

  it('leaves a plan whose outputs are all new as it was', () => {
    const plan = planOf(3);
    expect(withInspection(plan, byPath(outputPathsOf(plan).map((path) => absent(path))))).toBe(plan);
    expect(withExistingOutputs(plan, 'replace', 0)).toBe(plan);
    expect(withExistingOutputs(plan, 'replace', 2).existingOutputs).toBe('replace');
    expect(withExistingOutputs(plan, 'skip-complete', 0).existingOutputs).toBe('skip-complete');
  });

  it.each([
    ['ask', 0, 'replace'],
    ['ask', 3, 'ask'],
    ['replace', 3, 'replace'],
    ['skipComplete', 3, 'skip-complete'],
    ['skipComplete', 0, 'skip-complete'],
    [undefined, 3, 'ask'],
    ['somethingNewer', 3, 'ask'],
  ] as const)('the setting %s with %d existing: %s', (setting, count, choice) => {
    expect(existingOutputsChoice(setting as never, count)).toBe(choice);
  });

  it('reads only a whole reply that answers every path', () => {
    const paths = ['/w/a.mov', '/w/b.mov'];
    const outputs = [
      { path: '/w/a.mov', exists: true, realPath: '/w/a.mov', fileId: '1:2' },
      { path: '/w/b.mov', exists: false, realPath: '/w/b.mov', fileId: null },
    ];
    expect(inspectionsOf({ outputs }, paths)?.get('/w/a.mov')).toEqual(outputs[0]);
    for (const reply of [null, {}, { outputs: outputs.slice(1) }, { outputs: [outputs[0], { path: '/w/c.mov', exists: false }] }, { outputs: [outputs[0], { path: '/w/b.mov' }] }]) {
      expect(inspectionsOf(reply, paths)).toBeNull();
    }
  });
});

describe('outputs that are one file', () => {
  it.each([
    {
      name: 'a link to the folder: the same real path',
      audios: ['/w/take.wav', '/w/dirlink/take.wav'],
      inspect: (paths: string[]) => [absent(paths[0]!), absent(paths[1]!, '/w/clip_take.mov')],
      conflict: true,
    },
    {
      name: 'a hard link: the same file',
      audios: ['/w/a.wav', '/w/b.wav'],
      inspect: (paths: string[]) => [there(paths[0]!, '8:100'), there(paths[1]!, '8:100')],
      conflict: true,
    },
    {
      name: 'two files',
      audios: ['/w/a.wav', '/w/b.wav'],
      inspect: (paths: string[]) => [there(paths[0]!, '8:100'), there(paths[1]!, '8:101')],
      conflict: false,
    },
  ])('$name', ({ audios, inspect, conflict }) => {
    const plan = planOf(2, audios);
    const paths = outputPathsOf(plan);
    expect(paths).toHaveLength(2);
    const inspected = withInspection(plan, byPath(inspect(paths)));
    const entries = inspected.errors.filter((entry) => entry.code === 'CONFLICT_SAME_FILE');
    expect(entries).toEqual(
      conflict ? [{ level: 'error', code: 'CONFLICT_SAME_FILE', i18nKey: 'validation.conflictSameFile', context: { count: 2, path: paths[0], other: paths[1] } }] : [],
    );
  });
});

describe('the setting in presets and stored settings', () => {
  it('goes through a saved preset and back', () => {
    for (const existingOutputs of ['ask', 'replace', 'skipComplete'] as const) {
      const settings = { ...defaultSettings, existingOutputs };
      const document = buildPresetDocument({ name: 'p', description: '', settings, appVersion: '1.5.0', now: NOW });
      const stored = JSON.parse(JSON.stringify(document)) as Preset;
      expect(presetSettingsPatch(stored).settings.existingOutputs).toBe(existingOutputs);
      expect(normalizeSettings(JSON.parse(JSON.stringify(settings))).existingOutputs).toBe(existingOutputs);
    }
  });

  it('loads "Ask" from older stored settings and from every built-in preset', () => {
    const { existingOutputs: _left, ...older } = defaultSettings;
    expect(normalizeSettings(older).existingOutputs).toBe('ask');
    const files = import.meta.glob<string>('../../../../../backend/storage/presets/*.json', { query: '?raw', import: 'default', eager: true });
    expect(Object.keys(files)).toHaveLength(4);
    for (const [name, text] of Object.entries(files)) {
      const preset = JSON.parse(text) as Preset;
      expect(JSON.stringify(preset)).not.toContain('existingOutputs');
      expect(presetSettingsPatch(preset).settings.existingOutputs, name).toBe('ask');
    }
  });
});
