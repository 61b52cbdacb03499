import { describe, expect, it } from 'vitest';
import { outputCheckFailureText, outputCheckOf, outputCheckProblemText } from './outputCheck';
import { operationUpdateFor } from '../../flows/runControl';
import { buildPlan } from '../planning/planner';
import { buildDeliveryReport } from './report';
import { defaultSettings } from '../settings/settings';
import type { ExecutionPlan, OutputCheck } from '../types';
import { audio, sequentialIds, task, video } from '../__fixtures__/media';
import { runTexts } from '../../../texts/runTexts';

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

describe('an audio length finding', () => {
  const short = { code: 'audio_short', actual: 7.1, expected: 8 } as const;
  const long = { code: 'audio_long', actual: 9, expected: 8 } as const;
  it.each([
    ['the one audio', short, 'the audio lasts 7.1 s, 8.0 s expected — the audio file may be cut short', 'звук длится 7,1 с, ожидалось 8,0 с — аудиофайл, возможно, обрезан'],
    ['a new track by its place and file', { ...short, detail: '2', track: 2, file: 'ep01_ru.wav' }, 'the audio track 2 (ep01_ru.wav) lasts 7.1 s, 8.0 s expected — the audio file may be cut short', 'аудиодорожка 2 (ep01_ru.wav) длится 7,1 с, ожидалось 8,0 с — аудиофайл, возможно, обрезан'],
    ['a track too long', { ...long, detail: '3', track: 3, file: 'ep01_en.wav' }, 'the audio track 3 (ep01_en.wav) lasts 9.0 s, 8.0 s expected', 'аудиодорожка 3 (ep01_en.wav) длится 9,0 с, ожидалось 8,0 с'],
    ['a track an older backend names by its place only', { ...long, detail: '1' }, 'the audio track 1 lasts 9.0 s, 8.0 s expected', 'аудиодорожка 1 длится 9,0 с, ожидалось 8,0 с'],
  ] as const)('names %s in both languages', (_name, problem, english, russian) => {
    expect(outputCheckProblemText(problem, en)).toBe(english);
    expect(outputCheckProblemText(problem, ru)).toBe(russian);
  });

  it('is read with its track, its file and what the check read of the output', () => {
    const payload = {
      operationId: 'op-1',
      status: 'failed',
      error: 'Output check: …',
      check: {
        status: 'failed',
        problems: [{ code: 'audio_short', actual: 7.1, expected: 8, detail: '2', track: 2, file: 'ep01_ru.wav' }, { code: 'audio_long', actual: 1, expected: 0, track: 1.5, file: 7 }],
        facts: { videoStreams: 1, audioStreams: 3, subtitleStreams: 0, chapters: 2, hasTimecode: true, timecode: '01:00:00:00' },
      },
      ffmpegArgs: ['/usr/bin/ffmpeg', '-i', '/m/a.mov'],
      diagnostics: ['line 1'],
    };
    const patch = operationUpdateFor('trackweld://operation-completed', payload, '2026-05-10T12:00:00.000Z')?.patch;
    expect(patch?.outputCheck).toEqual({
      status: 'failed',
      problems: [{ code: 'audio_short', actual: 7.1, expected: 8, detail: '2', track: 2, file: 'ep01_ru.wav' }, { code: 'audio_long', actual: 1, expected: 0 }],
      facts: { videoStreams: 1, audioStreams: 3, subtitleStreams: 0, chapters: 2, hasTimecode: true, timecode: '01:00:00:00' },
    });
    expect(patch?.ffmpegArgs).toEqual(payload.ffmpegArgs);
    expect(patch?.diagnostics).toEqual(['line 1']);
    // Facts that cannot be read are left out; lists that are not lists of texts too, and a long one is kept short.
    expect(outputCheckOf({ status: 'passed', facts: { videoStreams: -1 } })).toEqual({ status: 'passed', problems: [] });
    // Each stream keeps what it says of itself that can be read; an unknown kind is "other".
    const streams = [{ kind: 'audio', index: 1, codec: 'flac', sampleRate: 48000, bitDepth: 24, channels: -2, language: 7 }, { kind: 'lidar', frameRate: 'x' }, 'not a stream'];
    expect(outputCheckOf({ status: 'passed', facts: { ...payload.check.facts, streams } })?.facts?.streams).toEqual([
      { kind: 'audio', index: 1, codec: 'flac', sampleRate: 48000, bitDepth: 24 },
      { kind: 'other' },
    ]);
    const odd = operationUpdateFor('trackweld://operation-completed', { ...payload, ffmpegArgs: [1], diagnostics: Array.from({ length: 500 }, (_, i) => `l${i}`) }, '')?.patch;
    expect(odd?.ffmpegArgs).toBeUndefined();
    expect(odd?.diagnostics?.length).toBe(64);
    expect(odd?.diagnostics?.at(-1)).toBe('l499');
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
