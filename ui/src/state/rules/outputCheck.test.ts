import { describe, expect, it } from 'vitest';
import { outputCheckFailureText, outputCheckOf } from './outputCheck';
import { operationUpdateFor } from '../flows/runControl';
import { buildPlan } from './planner';
import { buildDeliveryReport } from './report';
import { defaultSettings } from './settings';
import type { ExecutionPlan, OutputCheck } from './types';
import { audio, sequentialIds, task, video } from './__fixtures__/media';
import { runTexts } from '../../texts/runTexts';

const en = runTexts.en.report;
const ru = runTexts.ru.report;
const cutShort: OutputCheck = { status: 'failed', problems: [{ code: 'audio_short', actual: 2.4, expected: 8 }] };

describe('the output check of an operation-completed event', () => {
  it('is read from the payload beside the English error, and left out when absent or unreadable', () => {
    const payload = {
      operationId: 'op-1',
      status: 'failed',
      error: 'Output check: the audio lasts 2.4 s, 8.0 s expected — the audio file may be cut short',
      check: { status: 'failed', problems: [{ code: 'audio_short', actual: 2.4, expected: 8 }] },
    };
    const update = operationUpdateFor('trackweld://operation-completed', payload, '2026-05-10T12:00:00.000Z');
    expect(update?.patch.outputCheck).toEqual(cutShort);
    expect(update?.patch.errorMessage).toBe(payload.error);

    expect(outputCheckOf(undefined)).toBeUndefined();
    expect(outputCheckOf({ status: 'maybe', problems: [] })).toBeUndefined();
    // Unreadable problems are dropped and unreadable numbers read 0; a passed check needs no problems.
    expect(outputCheckOf({ status: 'failed', problems: [7, { code: 'audio_long', actual: 'x', expected: 3 }] })).toEqual({
      status: 'failed',
      problems: [{ code: 'audio_long', actual: 0, expected: 3 }],
    });
    expect(outputCheckOf({ status: 'passed' })).toEqual({ status: 'passed', problems: [] });
  });

  it('is told in the user language, several findings in one line and unknown codes by their numbers', () => {
    expect(outputCheckFailureText(cutShort, en)).toBe(
      'Output check: the audio lasts 2.4 s, 8.0 s expected — the audio file may be cut short',
    );
    expect(outputCheckFailureText(cutShort, ru)).toBe(
      'Проверка результата: звук длится 2,4 с, ожидалось 8,0 с — аудиофайл, возможно, обрезан',
    );
    const several: OutputCheck = {
      status: 'failed',
      problems: [
        { code: 'video_packets', actual: 151, expected: 200 },
        { code: 'timecode_lost', actual: 0, expected: 0, detail: '01:00:00:00' },
        { code: 'from_a_later_version', actual: 1, expected: 2 },
      ],
    };
    expect(outputCheckFailureText(several, en)).toBe(
      'Output check: the picture has 151 frames where the source has 200 — frames were lost; ' +
        "the source's timecode 01:00:00:00 is missing; problem \"from_a_later_version\" (1.0 / 2.0)",
    );
    expect(outputCheckFailureText({ status: 'passed', problems: [] }, en)).toBe('');
    expect(outputCheckFailureText(undefined, en)).toBe('');
  });
});

describe('the delivery report', () => {
  it('tells each checked operation how its check went, and nothing for one without a check', () => {
    const tasks = [task('t1', 0, [video('/media/Reel.mp4', { durationSec: 8 })], [audio('/mix/a.m4a'), audio('/mix/b.m4a'), audio('/mix/c.m4a')])];
    const built = buildPlan(tasks, defaultSettings, new Date(2026, 4, 10), sequentialIds('op'));
    const checks: (OutputCheck | undefined)[] = [{ status: 'passed', problems: [] }, cutShort, undefined];
    const plan: ExecutionPlan = {
      ...built,
      operations: built.operations.map((operation, i) => ({
        ...operation,
        status: i === 1 ? 'failed' : 'success',
        ...(checks[i] === undefined ? {} : { outputCheck: checks[i] }),
      })),
    };
    const lines = buildDeliveryReport(plan, en, '1.5.0', new Date(2026, 4, 10), {}).split('\n');
    expect(lines.filter((line) => line.startsWith('    Output check:'))).toEqual([
      '    Output check:   passed',
      '    Output check:   the audio lasts 2.4 s, 8.0 s expected — the audio file may be cut short',
    ]);
    const russian = buildDeliveryReport(plan, ru, '1.5.0', new Date(2026, 4, 10), {});
    expect(russian).toContain('    Проверка результата: пройдена\n');
  });
});
