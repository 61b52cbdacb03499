import { describe, expect, it } from 'vitest';
import { audio, sequentialIds, task, video } from '../../state/rules/__fixtures__/media';
import { buildPlan } from '../../state/rules/planning/planner';
import { addFormulaToken, defaultSettings, setFormula } from '../../state/rules/settings/settings';
import type { ExecutionPlan, OperationStatus, ValidationEntry } from '../../state/rules/types';
import {
  estimateText,
  middleTruncate,
  mmss,
  planAsText,
  planHeader,
  runProgress,
  runTime,
  summaryBadges,
  summaryTitleKey,
} from './previewModel';

const NOW = new Date(Date.UTC(2026, 4, 10, 9, 15, 0));

function planOf(operations: number, extra: { errors?: ValidationEntry[]; warnings?: ValidationEntry[] } = {}): ExecutionPlan {
  const videos = [video('/m/Promo.mov', { durationSec: 10 })];
  const audios = Array.from({ length: operations }, (_, i) => audio(`/m/mix ${i + 1}.wav`, { durationSec: 10 }));
  const plan = buildPlan([task('t1', 0, videos, audios)], defaultSettings, NOW, sequentialIds('op'));
  return { ...plan, errors: extra.errors ?? plan.errors, warnings: extra.warnings ?? plan.warnings };
}

const note = (code: ValidationEntry['code'], i18nKey: string, context?: ValidationEntry['context']): ValidationEntry => ({
  level: 'info',
  code,
  i18nKey,
  ...(context ? { context } : {}),
});

describe('formatting', () => {
  it.each([
    [75, '01:15'],
    [3725, '62:05'],
    [0, '00:00'],
    [59.5, '01:00'],
    [-1, '—'],
    [Number.NaN, '—'],
    [Number.POSITIVE_INFINITY, '—'],
  ])('mmss(%s) is %s', (seconds, text) => expect(mmss(seconds)).toBe(text));

  it.each([
    [1048575, '~1024 KB'],
    [1048576, '~1.0 MB'],
    [7416000, '~7.1 MB'],
    [1073741824, '~1.00 GB'],
    [0, '~0 KB'],
    [null, '…'],
  ])('estimate of %s bytes reads %s', (bytes, text) => expect(estimateText(bytes)).toBe(text));

  it.each([
    ['abcdefghijklmnopqrstuvwxyz1234', 24, 'abcdefghijklmn…vwxyz1234'],
    ['exactly twenty-four char', 24, 'exactly twenty-four char'],
    ['short', 24, 'short'],
    ['abcdefghij', 6, 'a…ghij'],
    // too short for a head of at least one character: the first N − 1 characters and "…"
    ['abcdefghij', 5, 'abcd…'],
    // counted in characters, not UTF-16 units
    ['Интервью_часть_вторая_финальная', 24, 'Интервью_часть…финальная'],
  ])('middleTruncate(%s, %i)', (text, max, expected) => {
    expect(middleTruncate(text, max)).toBe(expected);
    expect(Array.from(middleTruncate(text, max)).length).toBeLessThanOrEqual(max);
  });

  it.each([
    [3725000, '1:02:05'],
    [59499, '0:59'],
    [59500, '1:00'],
    [247000, '4:07'],
    [0, '0:00'],
    [3600000, '1:00:00'],
  ])('run time of %i ms reads %s', (ms, text) => expect(runTime(ms)).toBe(text));
});

describe('planHeader', () => {
  it('is null without operations, whatever the errors', () => {
    expect(planHeader(null)).toBeNull();
    const empty = buildPlan([task('t1', 0, [], [])], setFormula(defaultSettings, []), NOW, sequentialIds());
    expect(empty.errors.map((e) => e.code)).toEqual(['EMPTY_FORMULA']);
    expect(planHeader(empty)).toBeNull();
  });

  it('counts each kind of wait apart: names, sync analyses, loudness measurements', () => {
    const pending = (code: string, count: number): ValidationEntry => ({ level: 'error', code, i18nKey: 'x', context: { count } }) as ValidationEntry;
    const plan = planOf(2, { errors: [pending('OUTPUTS_AWAIT_PROBES', 1), pending('SYNC_PENDING', 2), pending('LOUDNESS_PENDING', 3)] });
    expect(planHeader(plan)).toMatchObject({ awaitingNames: 1, awaitingSync: 2, awaitingLoudness: 3 });
  });

  it('an empty formula alone: red badge, one error, no conflict hint', () => {
    const plan = planOf(2, { errors: [{ level: 'error', code: 'EMPTY_FORMULA', i18nKey: 'validation.emptyFormula' }] });
    expect(planHeader(plan)).toMatchObject({ operations: 2, tone: 'red', errors: 1, warnings: 0, notes: 0, conflict: false });
  });

  it('counts warning and note codes once each, keeps the first entry and counts repeats', () => {
    const partial: ValidationEntry = { level: 'warning', code: 'PARTIAL_TASK', i18nKey: 'validation.partialTask', taskId: 'a' };
    const plan = planOf(3, {
      warnings: [
        note('EMPTY_TASK', 'validation.emptyTask'),
        partial,
        note('EMPTY_TASK', 'validation.emptyTask'),
        { ...partial, taskId: 'b' },
        note('EMPTY_TASK', 'validation.emptyTask'),
        note('LARGE_PLAN', 'validation.largePlan', { count: 3 }),
      ],
    });
    const header = planHeader(plan)!;
    expect(header).toMatchObject({ tone: 'amber', errors: 0, warnings: 1, notes: 2 });
    expect(header.noteRows.map((row) => [row.code, row.count, row.helpSection])).toEqual([
      ['EMPTY_TASK', 3, 'task'],
      ['LARGE_PLAN', 1, 'faq'],
    ]);
  });

  it('gives each distinct transcode its own note row, with the count of its repeats', () => {
    const plan = buildPlan(
      [
        task('t1', 0, [video('/v/a.mp4')], [audio('/m/x.wav'), audio('/m/y.flac', { codec: 'flac' })]),
        task('t2', 1, [video('/v/b.mov')], [audio('/m/z.flac', { codec: 'flac' })]),
        task('t3', 2, [video('/v/c.mp4')], [audio('/m/w.wav')]),
      ],
      defaultSettings,
      NOW,
      sequentialIds(),
    );
    const header = planHeader(plan)!;
    const transcodes = header.noteRows.filter((row) => row.code === 'INCOMPATIBLE_AUDIO_TRANSCODE');
    expect(transcodes.map((row) => [row.entry.context, row.count])).toEqual([
      [{ container: 'mp4', audioCodec: 'pcm_s24le', target: 'aac' }, 2],
      [{ container: 'mp4', audioCodec: 'flac', target: 'aac' }, 1],
      [{ container: 'mov', audioCodec: 'flac', target: 'aac' }, 1],
    ]);
    expect(header.notes).toBe(header.noteRows.length);
  });

  it('lists a picture the output container cannot take with its text, once per codec and container', () => {
    const settings = { ...defaultSettings, outputContainer: 'mov' as const };
    const plan = buildPlan(
      [
        task('t1', 0, [video('/v/a.webm', { videoCodec: 'vp9' }), video('/v/b.webm', { videoCodec: 'vp8' })], [audio('/m/x.wav')]),
        task('t2', 1, [video('/v/c.webm', { videoCodec: 'vp9' })], [audio('/m/y.wav')]),
      ],
      settings,
      NOW,
      sequentialIds(),
    );
    const header = planHeader(plan)!;
    expect(header).toMatchObject({ tone: 'red', errors: 3, conflict: false });
    expect(header.errorRows.map((row) => [row.entry.context, row.count, row.helpSection])).toEqual([
      [{ container: 'mov', videoCodec: 'vp9' }, 2, 'compatibility'],
      [{ container: 'mov', videoCodec: 'vp8' }, 1, 'compatibility'],
    ]);
  });

  it('a code it does not know counts as a warning; only notes leave the badge green', () => {
    const odd = { level: 'warning', code: 'SOMETHING_NEW', i18nKey: 'validation.somethingNew' } as unknown as ValidationEntry;
    expect(planHeader(planOf(1, { warnings: [odd] }))).toMatchObject({ tone: 'amber', warnings: 1 });
    expect(planHeader(planOf(1, { warnings: [note('AUDIO_SHORTER_VIDEO_LONGEST', 'x')] }))).toMatchObject({ tone: 'green', notes: 1 });
  });

  it('offers the conflict hint for a real conflict of the planner', () => {
    // Formula of the video name alone: one video with two audios gives two identical names.
    const settings = setFormula(defaultSettings, [{ id: 'video', uid: 'v' }]);
    const plan = buildPlan(
      [task('t1', 0, [video('/v/a.mov')], [audio('/m/x.wav'), audio('/m/y.wav')])],
      settings,
      NOW,
      sequentialIds(),
    );
    expect(planHeader(plan)).toMatchObject({ tone: 'red', errors: 1, conflict: true });
    // Adding a counter (per-task by default) makes both names differ: the conflict goes.
    const fixed = buildPlan(plan.tasksSnapshot, addFormulaToken(settings, 'counter', () => 'c'), NOW, sequentialIds());
    expect(planHeader(fixed)).toMatchObject({ conflict: false, errors: 0 });
  });
});

describe('runProgress', () => {
  const running = (statuses: OperationStatus[], progress?: number, simultaneousOperations = 1): ExecutionPlan => {
    const plan = planOf(statuses.length);
    return {
      ...plan,
      status: 'running',
      simultaneousOperations,
      operations: plan.operations.map((op, i) => ({
        ...op,
        status: statuses[i]!,
        ...(statuses[i] === 'running' && progress !== undefined ? { progress } : {}),
      })),
    };
  };

  it('third of four at half, one at a time: 63 % and "Operation 3 of 4" with its name', () => {
    const plan = running(['success', 'failed', 'running', 'queued'], 0.5);
    expect(runProgress(plan)).toEqual({
      percent: 63,
      oneAtATime: true,
      current: 3,
      total: 4,
      done: 2,
      running: 1,
      unknown: 0,
      runningNames: [plan.operations[2]!.output.filename],
    });
  });

  it.each([
    [['queued', 'queued'], undefined, { percent: 0, current: 1, total: 2, done: 0, running: 0 }],
    [['running', 'queued'], undefined, { percent: 0, current: 1, total: 2, done: 0, running: 1 }],
    [['success', 'cancelled'], undefined, { percent: 100, current: 2, total: 2, done: 2, running: 0 }],
    [['running'], 1.7, { percent: 100, current: 1, total: 1 }],
  ] as const)('%j at %s', (statuses, progress, expected) => {
    expect(runProgress(running([...statuses], progress))).toMatchObject(expected);
  });

  // Several at once: the running operations' events interleave, each row keeps its own progress, and the strip
  // counts the whole batch by the planned durations.
  it.each([
    // durations (s), statuses and progress per operation, simultaneousOperations → percent, done, running names
    { seconds: [10, 10, 10, 10], ops: [['running', 0.5], ['running', 0.5], ['queued'], ['queued']], at: 0, percent: 25, done: 0, names: [0, 1] },
    // a long operation half done weighs more than a short one finished
    { seconds: [60, 10, 10, 10], ops: [['running', 0.5], ['success'], ['running', 0.25], ['queued']], at: 3, percent: 47, done: 1, names: [0, 2] },
    { seconds: [30, 10, 10, 10], ops: [['running', 0.1], ['running', 0.9], ['running', 0.5], ['failed']], at: 4, percent: 45, done: 1, names: [0, 1, 2] },
    // an operation of unknown length weighs the average of the known ones
    { seconds: [0, 20, 40, 20], ops: [['success'], ['cancelled'], ['running', 0.5], ['queued']], at: 8, percent: 63, done: 2, names: [2] },
    { seconds: [0, 0], ops: [['success'], ['running', 0.5]], at: 0, percent: 75, done: 1, names: [1] },
    { seconds: [10, 10, 10], ops: [['success'], ['failed'], ['cancelled']], at: 2, percent: 100, done: 3, names: [] },
    // the page lost its server: unknown operations are neither done nor running, and are counted
    { seconds: [10, 10, 10, 10], ops: [['success'], ['unknown'], ['unknown'], ['running', 0.5]], at: 2, percent: 38, done: 1, names: [3], unknown: 2 },
  ])('$seconds $ops → $percent %', ({ seconds, ops, at, percent, done, names, unknown = 0 }) => {
    const base = planOf(ops.length);
    const plan: ExecutionPlan = {
      ...base,
      status: 'running',
      simultaneousOperations: at,
      operations: base.operations.map((op, i) => {
        const [status, progress] = ops[i]! as [OperationStatus, number?];
        return { ...op, effectiveDurationSec: seconds[i]!, status, ...(progress === undefined ? {} : { progress }) };
      }),
    };
    expect(runProgress(plan)).toEqual({
      percent,
      oneAtATime: false,
      current: Math.min(done + 1, ops.length),
      total: ops.length,
      done,
      running: names.length,
      unknown,
      runningNames: names.map((i) => plan.operations[i]!.output.filename),
    });
  });

  it('shows nothing outside a run', () => {
    expect(runProgress(planOf(2))).toBeNull();
    expect(runProgress({ ...planOf(2), status: 'completed' })).toBeNull();
  });
});

describe('planAsText', () => {
  it('writes the English header, one tab-separated line per operation and the total, without a final line feed', () => {
    const plan = buildPlan(
      [task('t1', 0, [video('/m/Promo.mov', { durationSec: 75, bitRate: 8_000_000 })], [audio('/m/mix.wav', { durationSec: 75, bitRate: 1_536_000 }), audio('/m/late.wav', null)])],
      defaultSettings,
      NOW,
      sequentialIds(),
    );
    expect(planAsText(plan.operations)).toBe(
      [
        'Video\tAudio\tResult\tDuration\t~Size',
        'Promo.mov\tmix.wav\tPromo_mix.mov\t01:15\t~85.3 MB',
        // still being probed: no name, and no duration in the default "shortest" mode
        'Promo.mov\tlate.wav\t…\t…\t…',
        '',
        'Total: 2 ops · 01:15 · ~85.3 MB',
      ].join('\n'),
    );
  });

  it('an unknown total size reads "…"', () => {
    expect(planAsText([]).split('\n').at(-1)).toBe('Total: 0 ops · 00:00 · …');
  });
});

describe('summary', () => {
  it.each([
    [{ success: 3, failed: 0, cancelled: 1, skipped: 0 }, 'summary.titleCancelled', ['✓3', '■1']],
    [{ success: 1, failed: 1, cancelled: 1, skipped: 0 }, 'summary.titleCancelled', ['✓1', '✕1', '■1']],
    [{ success: 2, failed: 1, cancelled: 0, skipped: 0 }, 'summary.titleWithErrors', ['✓2', '✕1']],
    [{ success: 0, failed: 0, cancelled: 0, skipped: 0 }, 'summary.titleCompleted', ['✓0']],
    [{ success: 1, failed: 0, cancelled: 0, skipped: 3 }, 'summary.titleCompleted', ['✓1', '↷3']],
  ])('%j', (counts, title, badges) => {
    expect(summaryTitleKey(counts)).toBe(title);
    expect(summaryBadges(counts).map((b) => `${b.mark}${b.count}`)).toEqual(badges);
  });
});
