import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../backend/bridge';
import { buildPlan } from '../planning/planner';
import { pairKey } from '../planning/sync';
import { makeDeliveryReport } from '../../flows/deliveryReport';
import { createLimiter } from '../../flows/probeLimiter';
import { buildDeliveryReport, formatReportDuration, reportFileName, type TimecodeChecks } from './report';
import { defaultSettings } from '../settings/settings';
import { FakeBackend } from '../../testkit/fakeBackend';
import type { ExecutionPlan, OperationStatus, VideoProbe } from '../types';
import { audio, sequentialIds, task, video } from '../__fixtures__/media';
import { runTexts } from '../../../texts/runTexts';

const T = new Date(2026, 4, 10, 14, 3, 9); // local time
const en = runTexts.en.report;
const ru = runTexts.ru.report;

function withStatuses(plan: ExecutionPlan, statuses: OperationStatus[]): ExecutionPlan {
  return { ...plan, operations: plan.operations.map((operation, i) => ({ ...operation, status: statuses[i] ?? operation.status })) };
}

/** One task, one mp4 video and four audios; longest mode with frozen frames. */
function threeOperationRun(): ExecutionPlan {
  const settings = { ...defaultSettings, durationMode: 'longest' as const, longestExtensionMode: 'freeze_frame' as const };
  const tasks = [
    task('t1', 0, [video('/media/Promo_Final.mp4', { durationSec: 60 })], [
      audio('/mix/mix_ru.wav', { durationSec: 3725.9 }), // longer, pcm into mp4: re-encode and transcode
      audio('/mix/mix_en.m4a', { durationSec: 30, codec: 'aac' }),
      audio('/mix/mix_de.m4a', { durationSec: 60, codec: 'aac' }),
      audio('/mix/mix_fr.m4a', { durationSec: 60, codec: 'aac' }),
    ]),
  ];
  const plan = buildPlan(tasks, settings, T, sequentialIds('op'));
  return withStatuses(plan, ['success', 'failed', 'cancelled', 'queued']);
}

/** A source with timecode, two data tracks and an attachment, in three operations. */
function timecodeRun(statuses: OperationStatus[]): ExecutionPlan {
  const probe: Partial<VideoProbe> = { timecode: '01:00:00:00', nonTimecodeDataStreams: 2, attachmentStreams: 1 };
  const tasks = [
    task('t1', 0, [video('/media/Reel.mov', probe)], [audio('/mix/a.wav'), audio('/mix/b.wav'), audio('/mix/c.wav')]),
  ];
  return withStatuses(buildPlan(tasks, defaultSettings, T, sequentialIds('op')), statuses);
}

describe('buildDeliveryReport', () => {
  it('names the layout of each track whose channels the plan makes', () => {
    const settings = { ...defaultSettings, pairing: 'by_name' as const, outputFiles: 'per_video' as const, stereoDownmix: 'add' as const };
    const stems = ['L', 'R', 'C', 'LFE', 'Ls', 'Rs'].map((name) => audio(`/d/ep01_ru_${name}.wav`, { channels: 1, durationSec: 20 }));
    const plan = withStatuses(buildPlan([task('t1', 0, [video('/s/ep01.mkv', { durationSec: 20 })], stems)], settings, T, sequentialIds('op')), ['success']);
    const lines = buildDeliveryReport(plan, en, '1.5.0', T, {}).split('\n');
    expect(lines.filter((line) => /^ {8}\d\. /.test(line))).toEqual([
      '        1. ep01_ru_L.wav — rus, 0 ms, 5.1 (6 files), transcoded to FLAC 256 kbps (default)',
      '        2. ep01_ru_L.wav — rus, 0 ms, 2.0 downmix, transcoded to FLAC 256 kbps',
    ]);
  });

  it('lists the finished operations of a run with a success, a failure and a cancellation', () => {
    const text = buildDeliveryReport(threeOperationRun(), en, '1.5.0', T, { 'op-1': { checked: true } });
    const rule = '─'.repeat(58);
    expect(text).toBe(
      [
        'TrackWeld 1.5.0 — Delivery report',
        '═'.repeat(58),
        '',
        'Date:               2026-05-10 14:03:09',
        'Duration mode:      Longest — extend to the longest',
        'Output folder:      /mix',
        '',
        rule,
        '',
        ' 1.  Promo_Final.mp4 + mix_ru.wav',
        '    → Promo Final_mix ru.mp4',
        '    Video:          transcoded (freeze frame)',
        '    Audio:          transcoded to AAC 256 kbps — rus',
        '    Duration:       01:02:05',
        '    Status:         success',
        '',
        ' 2.  Promo_Final.mp4 + mix_en.m4a',
        '    → Promo Final_mix en.mp4',
        '    Video:          copy, no transcoding',
        '    Audio:          copy, no transcoding — eng',
        '    Duration:       01:00',
        '    Status:         failed',
        '',
        ' 3.  Promo_Final.mp4 + mix_de.m4a',
        '    → Promo Final_mix de.mp4',
        '    Video:          copy, no transcoding',
        '    Audio:          copy, no transcoding — deu',
        '    Duration:       01:00',
        '    Status:         cancelled',
        '',
        rule,
        '',
        'Total:  3 operations — 1 success, 1 failed, 1 cancelled',
        '',
        rule,
        '',
        'The report was generated in the TrackWeld program (KORVANE TOOLS)',
        'https://korvane.dev/trackweld',
        '',
      ].join('\n'),
    );
  });

  it.each([
    ['en', en, 'skipped — already complete', 'Kept as:        /mix/Promo Final_mix en.failed.mp4', '4 operations — 0 success, 1 failed, 1 cancelled, 2 skipped — already complete'],
    ['ru', ru, 'пропущено — уже готово', 'Сохранён как:   /mix/Promo Final_mix en.failed.mp4', '4 операции — 0 успешно, 1 с ошибкой, 1 отменено, 2 пропущено — уже готово'],
  ])('in %s, tells outputs kept as already complete, counts them and says where a failed one was kept', (_language, texts, skipped, kept, totals) => {
    const run = withStatuses(threeOperationRun(), ['skipped', 'failed', 'cancelled', 'skipped']);
    const plan = { ...run, operations: run.operations.map((op, i) => (i === 1 ? { ...op, failedOutputPath: '/mix/Promo Final_mix en.failed.mp4' } : op)) };
    const lines = buildDeliveryReport(plan, texts, '1.5.0', T, { 'op-1': { checked: true } }).split('\n');
    expect(lines.filter((line) => line.endsWith(skipped) && line.startsWith('    '))).toHaveLength(2);
    expect(lines).toContain(`    ${kept}`);
    expect(lines.find((line) => line.includes(totals))).toBeDefined();
    expect(lines.find((line) => line.startsWith(texts.outputFolder))).toMatch(/\/mix$/);
  });

  it('starts every Russian header value after 20 characters, the long duration-mode label included', () => {
    const lines = buildDeliveryReport(threeOperationRun(), ru, '', T, {}).split('\n');
    expect(lines[0]).toBe('TrackWeld  — Delivery report');
    expect(lines.slice(3, 6)).toEqual([
      'Дата:               2026-05-10 14:03:09',
      'Режим длительности: Longest — дополнить по наибольшему',
      'Папка вывода:       /mix',
    ]);
    expect(lines).toContain('Итого:  3 операции — 1 успешно, 1 с ошибкой, 1 отменено');
  });

  const timecodeCases: { language: 'en' | 'ru'; expected: string[][] }[] = [
    {
      language: 'en',
      expected: [
        ['    Timecode:       01:00:00:00 preserved'],
        ['    ⚠ Timecode lost', '    Source TC 01:00:00:00 — set it manually'],
        ['    Timecode: could not verify', '    Source TC 01:00:00:00 — verify manually'],
        ['    Timecode: could not verify', '    Source TC 01:00:00:00 — verify manually'],
      ],
    },
    {
      language: 'ru',
      expected: [
        ['    Тайм-код:       01:00:00:00 сохранён'],
        ['    ⚠ Тайм-код потерян', '    Исходный TC 01:00:00:00 — проставьте вручную'],
        ['    Тайм-код: проверить не удалось', '    Исходный TC 01:00:00:00 — проверьте вручную'],
        ['    Тайм-код: проверить не удалось', '    Исходный TC 01:00:00:00 — проверьте вручную'],
      ],
    },
  ];

  it.each(timecodeCases)('writes the timecode and dropped-stream lines ($language)', ({ language, expected }) => {
    // kept; lost; a success whose output probe failed; a failed operation (checked or not)
    const plan = timecodeRun(['success', 'success', 'success']);
    const failedPlan = timecodeRun(['failed', 'queued', 'queued']);
    const checks: TimecodeChecks = {
      'op-1': { checked: true, timecode: '01:00:00:00' },
      'op-2': { checked: true },
      'op-3': { checked: false },
    };
    const texts = runTexts[language].report;
    const dropped =
      language === 'en'
        ? ['    Data tracks (2) — not carried into mp4', '    Attachments (1) — not carried into mp4']
        : ['    Data-дорожки (2) — не переносится в mp4', '    Вложения (1) — не переносится в mp4'];
    const blocks = [
      ...blocksOf(buildDeliveryReport(plan, texts, '1.5.0', T, checks)),
      ...blocksOf(buildDeliveryReport(failedPlan, texts, '1.5.0', T, checks)),
    ];
    blocks.forEach((block, i) => expect(block.slice(6)).toEqual([...expected[i]!, ...dropped]));
  });

  it('gives a source without timecode no timecode lines, and one without a probe no stream lines', () => {
    const tasks = [task('t1', 0, [video('/v/a.mov'), video('/v/b.mov', null)], [audio('/m/x.wav')])];
    const plan = withStatuses(buildPlan(tasks, defaultSettings, T, sequentialIds('op')), ['success', 'failed']);
    const blocks = blocksOf(buildDeliveryReport(plan, en, '1', T, { 'op-1': { checked: true } }));
    expect(blocks.map((block) => block.length)).toEqual([6, 6]);
  });

  it.each([
    [3725.9, '01:02:05'],
    [59.99, '00:59'],
    [0, '—'],
    [-3, '—'],
    [Number.NaN, '—'],
    [3600, '01:00:00'],
  ])('writes a duration of %s s as %s', (seconds, text) => {
    expect(formatReportDuration(seconds)).toBe(text);
  });

  it('lists each track of a file per video: file, language, offset, action, then the kept originals', () => {
    const settings = { ...defaultSettings, pairing: 'by_name' as const, outputFiles: 'per_video' as const, keepOriginalAudio: true };
    const ep01 = video('/s/ep01.mov', { durationSec: 20, audioStreams: [{ codec: 'aac', language: 'jpn' }] });
    const tasks = [task('t1', 0, [ep01], [audio('/d/ep01_ru.wav', { durationSec: 20 }), audio('/d/ep01_en.wav', { durationSec: 20 }, { offsetMs: 500 })])];
    const plan = withStatuses(buildPlan(tasks, settings, T, sequentialIds('op')), ['success']);
    const lines = buildDeliveryReport(plan, en, '1.5.0', T, {}).split('\n');
    const start = lines.indexOf(' 1.  ep01.mov + ep01_ru.wav, ep01_en.wav');
    expect(lines.slice(start, start + 7)).toEqual([
      ' 1.  ep01.mov + ep01_ru.wav, ep01_en.wav',
      '    → ep01_ru+en.mov',
      '    Video:          copy, no transcoding',
      '    Audio tracks:',
      '        1. ep01_ru.wav — rus, 0 ms, copy, no transcoding (default)',
      '        2. ep01_en.wav — eng, +500 ms, copy, no transcoding',
      '        3. original audio 1 — jpn, copy, no transcoding',
    ]);
  });

  it('states each found or typed track\'s offset, speed, verdict and confidence, in both languages', () => {
    const settings = { ...defaultSettings, pairing: 'by_name' as const, outputFiles: 'per_video' as const, sync: 'find' as const };
    const ep01 = video('/s/ep01.mkv', { durationSec: 20 });
    const tasks = [
      task('t1', 0, [ep01], [audio('/d/ep01_ru.flac', { durationSec: 19.2, codec: 'flac' }), audio('/d/ep01_en.flac', { durationSec: 20, codec: 'flac' }, { offsetMs: 40 })]),
    ];
    const findings = {
      [pairKey('/s/ep01.mkv', '/d/ep01_ru.flac')]: { state: 'done' as const, answer: { status: 'matched' as const, offsetMs: -20.4, speed: 1.0427083, speedFraction: '1001/960', confidence: 0.968, spreadMs: 0.2 } },
      [pairKey('/s/ep01.mkv', '/d/ep01_en.flac')]: { state: 'done' as const, answer: { status: 'unsure' as const, offsetMs: 300, confidence: 0.4, spreadMs: 30 } },
    };
    const plan = withStatuses(buildPlan(tasks, settings, T, sequentialIds('op'), undefined, findings), ['success']);
    const tracksOf = (texts: typeof en) => {
      const lines = buildDeliveryReport(plan, texts, '1.5.0', T, {}).split('\n');
      const start = lines.findIndex((line) => line.trim() === `${texts.tracks}:`);
      return lines.slice(start + 1, start + 3);
    };
    expect(tracksOf(en)).toEqual([
      '        1. ep01_ru.flac — rus, −20 ms, speed 25 → 23.976, found (matched, 97 % sure), transcoded to AAC 256 kbps (default)',
      '        2. ep01_en.flac — eng, +40 ms, typed (unsure, 40 % sure), copy, no transcoding',
    ]);
    expect(tracksOf(ru)[0]).toBe('        1. ep01_ru.flac — rus, −20 ms, скорость 25 → 23.976, найден (совпадает, уверенность 97 %), перекодировано в AAC 256 kbps (по умолчанию)');
  });

  it('names the file after the local time', () => {
    expect(reportFileName(T)).toBe('TrackWeld_report_2026-05-10_14-03-09.txt');
  });
});

/** The operation blocks of a report: the lines between the rules, split at empty lines. */
function blocksOf(text: string): string[][] {
  const lines = text.split('\n');
  const body = lines.slice(lines.indexOf('─'.repeat(58)) + 2, lines.lastIndexOf('─'.repeat(58)) - 4);
  const blocks: string[][] = [[]];
  for (const line of body) {
    if (line === '') blocks.push([]);
    else blocks[blocks.length - 1]!.push(line);
  }
  return blocks.filter((block) => block.length > 0);
}

describe('makeDeliveryReport', () => {
  afterEach(() => setTransport(null));

  it('probes each successful output, writes into the output folder and warns when the write fails', async () => {
    const written: { path: string; contents: string }[] = [];
    const backend = new FakeBackend({
      probe_video: (args) => {
        const path = (args.args as { path: string }).path;
        if (path.endsWith('a.mov')) return { timecode: '01:00:00:00' };
        throw { kind: 'Probe', message: 'moov atom not found' };
      },
      write_text_file: (args) => {
        written.push(args.args as { path: string; contents: string });
        throw 'disk full';
      },
    });
    backend.version = new Error('no version');
    setTransport(backend);
    const warnings: [string, number][] = [];
    const plan = timecodeRun(['success', 'success', 'failed']);

    await makeDeliveryReport(plan, '/mix/', {
      now: () => T,
      appVersion: '',
      texts: en,
      warn: (key, ttlMs) => warnings.push([key, ttlMs]),
    });
    await new Promise((resolve) => setTimeout(resolve, 0));

    expect(backend.calls.filter((call) => call.command === 'probe_video').map((call) => call.args)).toEqual([
      { args: { path: '/mix/Reel_a.mov' } },
      { args: { path: '/mix/Reel_b.mov' } },
    ]);
    expect(written).toHaveLength(1);
    expect(written[0]!.path).toBe('/mix/TrackWeld_report_2026-05-10_14-03-09.txt');
    expect(written[0]!.contents.startsWith('TrackWeld  — Delivery report\n')).toBe(true);
    expect(written[0]!.contents).toContain('    Timecode:       01:00:00:00 preserved');
    expect(written[0]!.contents).toContain('    Timecode: could not verify');
    expect(warnings).toEqual([['report.writeError', 5000]]);
  });

  it('reads what the output check found and probes the rest through the probe limiter, never more at once than it allows', async () => {
    const videos = Array.from({ length: 300 }, (_, i) => video(`/media/Reel${i}.mov`, { timecode: '01:00:00:00' }));
    const built = buildPlan([task('t1', 0, videos, [audio('/mix/a.wav')])], defaultSettings, T, sequentialIds('op'));
    // Every third output's check read it with its timecode, every third found none; the rest were read without a value.
    const facts = (i: number) => ({ videoStreams: 1, audioStreams: 1, subtitleStreams: 0, chapters: 0, hasTimecode: i % 3 !== 1, ...(i % 3 === 0 ? { timecode: '01:00:00:00' } : {}) });
    const plan: ExecutionPlan = {
      ...built,
      operations: built.operations.map((operation, i) => ({
        ...operation,
        status: 'success',
        // And the last 50 come from a backend that sends no facts.
        ...(i < 250 ? { outputCheck: { status: 'passed', problems: [], facts: facts(i) } } : {}),
      })),
    };
    let inFlight = 0;
    let most = 0;
    let written = '';
    const backend = new FakeBackend({
      probe_video: async () => {
        inFlight += 1;
        most = Math.max(most, inFlight);
        await new Promise((resolve) => setTimeout(resolve, 1));
        inFlight -= 1;
        return { timecode: '01:00:00:00' };
      },
      write_text_file: (args) => {
        written = (args.args as { contents: string }).contents;
        return null;
      },
    });
    setTransport(backend);
    const limit = 3;
    await makeDeliveryReport(plan, '/media', { now: () => T, appVersion: '1.5.0', texts: en, warn: () => {}, probes: createLimiter(() => limit) });
    await new Promise((resolve) => setTimeout(resolve, 0));

    const probed = backend.calls.filter((call) => call.command === 'probe_video').map((call) => (call.args.args as { path: string }).path);
    const expectedProbes = plan.operations.filter((_, i) => i >= 250 || i % 3 === 2).map((operation) => operation.output.fullPath);
    expect(probed).toEqual(expectedProbes);
    expect(most).toBe(limit);
    expect(written.split('\n').filter((line) => line.includes('01:00:00:00 preserved'))).toHaveLength(300 - 83);
    expect(written.split('\n').filter((line) => line === '    ⚠ Timecode lost')).toHaveLength(83);
  });
});
