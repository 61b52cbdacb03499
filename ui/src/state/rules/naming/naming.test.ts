import { describe, expect, it, vi } from 'vitest';
import { audio, task, video } from '../__fixtures__/media';
import { addMenuGroups, samplePreviewName, tokenCaption } from './formulaTokens';
import { counterPositions, renderFileName } from './naming';
import { formatDurationToken, formatFps, formatToday } from './namePieces';
import { buildPlan } from '../planning/planner';
import { defaultSettings, normalizeSettings } from '../settings/settings';
import type { BatchSettings, FormulaItem, TokenSettings } from '../types';

// 10 May 2026, local time: the date tokens read the local calendar day.
const MAY_10 = new Date(2026, 4, 10, 14, 30);

const formula = (...ids: string[]): FormulaItem[] => ids.map((id, i) => ({ id, uid: `u${i}` }));

function settingsWith(patch: { formula?: FormulaItem[]; tokenSettings?: Record<string, object> }): BatchSettings {
  const base = normalizeSettings({ tokenSettings: patch.tokenSettings ?? {} });
  return { ...base, formula: patch.formula ?? base.formula };
}

/** The worked task: one video, two audios, named on 10 May 2026 in "shortest" mode. */
function workedNames(settings: BatchSettings): string[] {
  const tasks = [
    task('t1', 0, [video('/Users/me/Film/Promo_Final.mov', { fps: 25, durationSec: 95.4 })], [
      audio('/Users/me/Film/audio/mix_ru.wav', { durationSec: 94.2 }),
      audio('/Users/me/Film/audio/mix_en.wav', { durationSec: 94.2 }),
    ]),
  ];
  return buildPlan(tasks, settings, MAY_10, () => 'id').operations.map((op) => op.output.filename);
}

describe('worked examples', () => {
  const noReplace = { enabled: false, from: '_', to: ' ' };
  it.each<[string, Parameters<typeof settingsWith>[0], string[]]>([
    ['default settings', {}, ['Promo Final_mix ru.mov', 'Promo Final_mix en.mov']],
    [
      'counter, dash separator, video replacement off',
      {
        formula: formula('counter', 'separator', 'video', 'separator', 'audio'),
        tokenSettings: { separator: { char: '-' }, counter: { padding: 2, scope: 'per-task' }, video: { replace: noReplace } },
      },
      ['01-Promo_Final-mix ru.mov', '02-Promo_Final-mix en.mov'],
    ],
    [
      'project one level up from the audio, ISO date, effective duration',
      {
        formula: formula('prjName', 'separator', 'today', 'separator', 'duration'),
        tokenSettings: {
          prjName: { mode: 'levelsUp1', sourceFile: 'audio' },
          today: { format: 'YYYY-MM-DD' },
          duration: { format: 'hms', source: 'effective' },
        },
      },
      ['Film_2026-05-10_00h01m34s.mov', 'Film_2026-05-10_00h01m34s.mov'],
    ],
    ['video in parentheses', { formula: formula('video'), tokenSettings: { video: { wrapInParens: true } } }, ['(Promo Final).mov', '(Promo Final).mov']],
    ['audio spaces to dashes', { formula: formula('audio'), tokenSettings: { audio: { replaceSpaces: '-' } } }, ['mix-ru.mov', 'mix-en.mov']],
    ['audio spaces removed', { formula: formula('audio'), tokenSettings: { audio: { replaceSpaces: '' } } }, ['mixru.mov', 'mixen.mov']],
    ['unsafe characters of a custom text', { formula: formula('customText1'), tokenSettings: { customText1: { text: 'AC/DC: live?' } } }, ['AC_DC_ live_.mov', 'AC_DC_ live_.mov']],
    ['all pieces empty', { formula: formula('customText2') }, ['.mov', '.mov']],
    ['fps with suffix', { formula: formula('fps') }, ['25fps.mov', '25fps.mov']],
    [
      'counter start 0 step 5 per plan',
      { formula: formula('counter'), tokenSettings: { counter: { start: 0, step: 5, padding: 3, scope: 'per-plan' } } },
      ['000.mov', '005.mov'],
    ],
  ])('%s', (_name, patch, expected) => {
    expect(workedNames(settingsWith(patch))).toEqual(expected);
  });
});

describe('token renderers', () => {
  it.each([
    ['custom', 'DD.MM.YYYY', '10.05.2026'],
    ['custom', 'YYMMDD', '260510'],
    ['custom', 'YYY', '26Y'],
    ['custom', '', ''],
    ['YYyMMmDDd', '', '26y05m10d'],
    ['DD-MM-YYYY', '', '10-05-2026'],
    ['YYYYMMDD', '', '20260510'],
    ['weekly', '', ''],
  ])('today %s %j gives %j', (format, custom, expected) => {
    expect(formatToday(format, custom, MAY_10)).toBe(expected);
  });

  it.each([
    [0.5, 'seconds', '1'],
    [0.4, 'seconds', '0'],
    [3932, 'hms', '01h05m32s'],
    [3932, 'mmss', '6532'],
    [99 * 3600 + 59 * 60 + 59, 'hms', '99h59m59s'],
    [100 * 3600, 'hms', '100h00m00s'],
    [-5, 'hms', '00h00m00s'],
    [60, 'minutes', ''],
  ])('duration %d as %s gives %j', (seconds, format, expected) => {
    expect(formatDurationToken(seconds, format)).toBe(expected);
  });

  it.each([
    [29.97002997, 'plain', '29.97'],
    [23.976023976, 'plain', '23.976'],
    [24.0001, 'plain', '24'],
    [25, 'decimal', '25.000'],
    [29.97002997, 'decimal', '29.970'],
    [30, 'with_suffix', '30fps'],
    [0, 'plain', '0'],
  ])('fps %d as %s gives %j', (fps, format, expected) => {
    expect(formatFps(fps, format)).toBe(expected);
  });

  it('renders padding, project fallbacks, unknown tokens and the length cap', () => {
    const ts = defaultSettings.tokenSettings;
    const op = (videoPath: string, stem = 'x') => ({
      source: { video: { ...video(videoPath), stem }, audio: audio('/a/b.wav') },
      effectiveDurationSec: 1,
    });
    const render = (items: FormulaItem[], tokenSettings: TokenSettings, operation = op('/Film/x.mov'), counterValue = 1) =>
      renderFileName({ formula: items, tokenSettings, operation, counterValue, now: MAY_10 });

    expect(render(formula('counter'), { ...ts, counter: { ...ts.counter, padding: 1 } }, undefined, 123)).toBe('123');
    const levelsUp2 = { ...ts, prjName: { mode: 'levelsUp2' as const, customText: 'FALLBACK', sourceFile: 'video' as const } };
    expect(render(formula('prjName'), levelsUp2)).toBe('FALLBACK');
    expect(render(formula('prjName'), levelsUp2, op('C:\\Jobs\\Client\\Reel\\x.mov'))).toBe('Jobs');

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(render(formula('video', 'mystery'), ts)).toBe('x');
    expect(warn).toHaveBeenCalledWith('[naming] Unknown token id: mystery');
    warn.mockRestore();

    expect(render(formula('video', 'separator', 'prjName'), { ...ts, separator: { char: '|' }, prjName: { mode: 'levelsUp0', customText: '', sourceFile: 'video' } }, op('/Jobs/Q3: "final"/x.mov', 'cut<1>*'))).toBe(
      'cut_1___Q3_ _final_',
    );
    // Cut to the bytes a file name holds with its ".mp4" (see "the name cut" below).
    expect(render(formula('video'), ts, op('/a/x.mov', 'n'.repeat(300)))).toHaveLength(231);
  });
});

describe('the name cut', () => {
  const bytes = (text: string) => new TextEncoder().encode(text).length;
  /** The output file names of one video with each audio under a formula, into `container`. */
  function names(videoStem: string, audioStems: string[], ids: string[], container = 'mp4'): { names: string[]; errors: string[] } {
    const tasks = [task('t', 0, [video(`/v/${videoStem}.${container}`)], audioStems.map((stem) => audio(`/a/${stem}.wav`)))];
    const plan = buildPlan(tasks, { ...defaultSettings, formula: formula(...ids), outputContainer: container } as BatchSettings, MAY_10, () => 'id');
    return { names: plan.operations.map((op) => op.output.filename), errors: plan.errors.map((entry) => entry.code) };
  }

  // The name with its dot and container is at most 235 bytes of UTF-8, cut between characters.
  it.each<[string, string, string, string]>([
    ['Latin, past the limit', 'n'.repeat(300), 'mp4', `${'n'.repeat(231)}.mp4`],
    ['a longer container leaves less', 'n'.repeat(300), 'm2ts', `${'n'.repeat(230)}.m2ts`],
    ['Latin within the limit is kept whole', 'n'.repeat(231), 'mp4', `${'n'.repeat(231)}.mp4`],
    ['Cyrillic, two bytes a letter', 'д'.repeat(200), 'mkv', `${'д'.repeat(115)}.mkv`],
    ['CJK, three bytes a character', '映'.repeat(100), 'm2ts', `${'映'.repeat(76)}.m2ts`],
    ['emoji, four bytes and two code units each', '🎬'.repeat(70), 'mp4', `${'🎬'.repeat(57)}.mp4`],
    ['a mark is not parted from its letter', `x${'e\u0301'.repeat(100)}`, 'mp4', `x${'e\u0301'.repeat(76)}.mp4`],
    ['a skin tone stays with its hand', `${'a'.repeat(227)}👍🏽`, 'mp4', `${'a'.repeat(227)}.mp4`],
    ['a joined emoji goes whole', `${'a'.repeat(220)}👨\u200d👩\u200d👧`, 'mp4', `${'a'.repeat(220)}.mp4`],
  ])('%s', (_, stem, container, expected) => {
    const [name] = names(stem, ['x'], ['video'], container).names;
    expect(name).toBe(expected);
    expect(bytes(name!)).toBeLessThanOrEqual(235);
  });

  it('shortens the long pieces first, so a short one that tells outputs apart stays', () => {
    // A video and its dubs named with 100 Cyrillic letters: "Video _ Audio" came to 409 bytes.
    const title = 'Ж'.repeat(100);
    const { names: cut, errors } = names(title, [`${title}_ru`], ['video', 'separator', 'audio']);
    expect(bytes(cut[0]!)).toBeLessThanOrEqual(235);
    expect(cut[0]).toBe(`${'Ж'.repeat(57)}_${'Ж'.repeat(57)}.mp4`);
    expect(errors).toEqual([]);
    // A counter after a name that must be cut is kept whole, so each output keeps its own name.
    const longer = 'Ж'.repeat(120);
    const withCounter = names(title, [`${longer}_ru`, `${longer}_en`], ['audio', 'separator', 'counter']);
    expect(withCounter.names).toEqual([`${'Ж'.repeat(113)}_001.mp4`, `${'Ж'.repeat(113)}_002.mp4`]);
    expect(withCounter.errors).toEqual([]);
  });

  it('finds the conflict of two names cut to one, which a counter then resolves', () => {
    const long = 'Interview with the director about the making of the film, '.repeat(4);
    const cut = names('v', [`${long}take 1`, `${long}take 2`], ['audio']);
    expect(cut.names[0]).toBe(cut.names[1]);
    expect(cut.errors).toEqual(['CONFLICT_NAMES']);
    const counted = names('v', [`${long}take 1`, `${long}take 2`], ['audio', 'counter']);
    expect(new Set(counted.names).size).toBe(2);
    expect(counted.errors).toEqual([]);
  });
});

describe('counters', () => {
  // V1, V2 × A1, A2 in one task: operations V1+A1, V1+A2, V2+A1, V2+A2.
  const plan = buildPlan(
    [task('t', 0, [video('/v/V1.mov'), video('/v/V2.mov')], [audio('/a/A1.wav'), audio('/a/A2.wav')])],
    defaultSettings,
    MAY_10,
    () => 'id',
  );

  it.each([
    ['per-source-video', [0, 1, 0, 1]],
    ['per-source-audio', [0, 0, 1, 1]],
    ['per-plan', [0, 1, 2, 3]],
    ['per-task', [0, 1, 2, 3]],
  ])('%s counts %j', (scope, expected) => {
    expect(plan.operations.map(counterPositions(scope))).toEqual(expected);
  });
});

describe('formula editor helpers', () => {
  const ts = defaultSettings.tokenSettings;

  it('builds the sample name from fixed values', () => {
    expect(samplePreviewName(defaultSettings.formula, ts)).toBe('video name_audio name.mp4');
    expect(samplePreviewName(formula('counter', 'today', 'duration', 'fps', 'prjName', 'nope'), { ...ts, prjName: { ...ts.prjName, customText: '' } })).toBe(
      '00126y05m10d00h01m24s25fpsProjectName.mp4',
    );
    expect(samplePreviewName([], ts)).toBe('.mp4');
  });

  it.each<[string, Partial<TokenSettings>, string]>([
    ['video', {}, 'Video*'],
    ['video', { video: { wrapInParens: false, replaceSpaces: ' ', replace: { from: '_', to: ' ' } } }, 'Video'],
    ['audio', { audio: { wrapInParens: false, replaceSpaces: '', replace: { enabled: false, from: '_', to: ' ' } } }, 'Audio*'],
    ['separator', {}, 'Sep(_)'],
    ['separator', { separator: { char: '' } }, 'Sep(∅)'],
    ['counter', {}, '001…'],
    ['today', {}, 'Today'],
    ['fps', {}, 'FPS'],
    ['prjName', {}, 'NAME'],
    ['prjName', { prjName: { mode: 'custom', customText: '', sourceFile: 'video' } }, 'NAME'],
    ['prjName', { prjName: { mode: 'levelsUp1', customText: 'X', sourceFile: 'video' } }, 'prjName'],
    ['customText1', {}, 'CUSTOM 1'],
    ['customText2', { customText2: { text: 'final' } }, 'final'],
  ])('caption of %s', (id, patch, expected) => {
    expect(tokenCaption(id, { ...ts, ...patch })).toBe(expected);
  });

  it('offers the separator again but every other token once, dropping empty categories', () => {
    const groups = addMenuGroups(formula('video', 'audio', 'separator', 'fps'));
    expect(groups.map((g) => [g.category, g.tokens.map((t) => t.id)])).toEqual([
      ['identity', ['language']],
      ['layout', ['separator']],
      ['numbering', ['counter']],
      ['date', ['today']],
      ['metadata', ['duration']],
      ['project', ['prjName']],
      ['text', ['customText1', 'customText2']],
    ]);
    expect(groups[1]!.titleKey).toBe('formula.tokenGroups.layout');
  });
});
