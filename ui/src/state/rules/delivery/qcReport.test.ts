import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../backend/bridge';
import { makeDeliveryReport } from '../../flows/deliveryReport';
import { FakeBackend } from '../../testkit/fakeBackend';
import { buildPlan } from '../planning/planner';
import { defaultSettings } from '../settings/settings';
import { audio, sequentialIds, task, video } from '../__fixtures__/media';
import { runTexts } from '../../../texts/runTexts';
import { timecodeAt, trackChecks, type QcAnalysis } from './qcReport';
import { DELIVERY_PROFILES } from '../planning/loudness';
import type { ExecutionPlan } from '../types';

const T = new Date(2026, 4, 10, 14, 3, 9);
const analysis = (patch: Partial<QcAnalysis> = {}): QcAnalysis => ({
  integratedLufs: -23.05,
  loudnessRangeLu: 4,
  truePeakDbtp: -2.4,
  samplePeakDbfs: -2.6,
  channels: 2,
  sampleRate: 48000,
  durationSec: 60,
  silent: false,
  tooShortToGate: false,
  clippedRunCount: 0,
  clippedRuns: [],
  silenceCount: 0,
  silences: [],
  shortTerm: [-24, null, -22.5],
  shortTermStepSec: 0.1,
  perChannel: [{ position: 'FL', truePeakDbtp: -2.4 }, { position: 'FR', truePeakDbtp: -3 }],
  ...patch,
});
const verdicts = (a: QcAnalysis, pictureSec = 60) => Object.fromEntries(trackChecks(a, DELIVERY_PROFILES.r128, pictureSec).map((c) => [c.check, c.verdict]));

describe('the checks of a delivered track', () => {
  it.each([
    ['on target, under the ceiling, as long as the picture', analysis(), { loudness: 'pass', truePeak: 'pass', clipping: 'pass', silence: 'pass', length: 'pass' }],
    ['too loud and over the ceiling', analysis({ integratedLufs: -21.9, truePeakDbtp: -0.8 }), { loudness: 'fail', truePeak: 'fail' }],
    ['clipped, with a dropout, a second short', analysis({ clippedRunCount: 2, silenceCount: 1 }), { clipping: 'fail', silence: 'warning' }],
    ['silent: said as silent, not a number', analysis({ integratedLufs: null, truePeakDbtp: null, silent: true, silenceCount: 1 }), { loudness: 'fail', silence: 'pass' }],
  ] as const)('%s', (_name, a, want) => {
    expect(verdicts(a)).toMatchObject(want);
  });

  it('judges the length against the picture', () => {
    expect(verdicts(analysis({ durationSec: 59 }))).toMatchObject({ length: 'warning' });
    expect(trackChecks(analysis({ integratedLufs: null, silent: true }), DELIVERY_PROFILES.r128, 60)[0]).toMatchObject({ value: 'silent', limit: '−23.0 ±0.5 LU' });
  });

  it('counts the picture\'s timecode along the axis', () => {
    expect(timecodeAt('01:00:00:00', 25, 61.2)).toBe('01:01:01:05');
    expect(timecodeAt(undefined, 25, 3)).toBeNull();
  });
});

describe('the QC report beside the delivery report', () => {
  afterEach(() => setTransport(null));

  function run(profile: 'none' | 'r128'): ExecutionPlan {
    const settings = { ...defaultSettings, deliveryProfile: profile };
    const tasks = [task('t1', 0, [video('/media/<Reel> & "A".mov', { durationSec: 60 })], [audio('/mix/<a> & "b"_ru.wav', { durationSec: 60 })])];
    // The output's name is made safe; the page still escapes the names it shows (the source's, the track's file).
    const plan = buildPlan(tasks, settings, T, sequentialIds('op'));
    return { ...plan, operations: plan.operations.map((operation) => ({ ...operation, status: 'success', ffmpegArgs: ['/usr/bin/ffmpeg', '-i', 'x'] })) };
  }

  it('under a profile measures and hashes each output, and writes a self-contained page and its JSON twin', async () => {
    const written: Record<string, string> = {};
    const backend = new FakeBackend({
      probe_video: () => ({ videoCodec: 'h264', width: 1920, height: 1080, fps: 25, timecode: '10:00:00:00' }),
      analyze_audio: () => analysis({ integratedLufs: -19.8, truePeakDbtp: -0.4 }),
      file_digest: () => ({ sizeBytes: 1234, sha256: 'ab'.repeat(32) }),
      get_ffmpeg_status: () => ({ available: true, version: '5.1.9' }),
      write_text_file: (args) => {
        const { path, contents } = args.args as { path: string; contents: string };
        written[path] = contents;
        return null;
      },
    });
    setTransport(backend);
    const report = await makeDeliveryReport(run('r128'), '/media/', { now: () => T, appVersion: '1.5.0', texts: runTexts.en.report, warn: () => {} });
    await new Promise((resolve) => setTimeout(resolve, 0));

    expect(report.qc?.counts).toEqual({ passed: 0, warned: 0, failed: 1 });
    expect(backend.calls.find((call) => call.command === 'analyze_audio')?.args).toMatchObject({ args: { stream: 0 } });
    const html = written['/media/TrackWeld_report_2026-05-10_14-03-09.html']!;
    expect(html).toContain('/mix/&lt;a&gt; &amp; &quot;b&quot;_ru.wav');
    expect(html).not.toMatch(/<script|<link|src=|url\(|@import/);
    expect(html).toContain('<svg');
    expect(html).toContain('10:00:00:00');
    const twin = JSON.parse(written['/media/TrackWeld_report_2026-05-10_14-03-09.json']!);
    expect(twin.outputs[0]).toMatchObject({ sha256: 'ab'.repeat(32), sizeBytes: 1234, verdict: 'fail', ffmpegArgs: ['/usr/bin/ffmpeg', '-i', 'x'] });
    expect(twin.ffmpegVersion).toBe('5.1.9');
    const text = written['/media/TrackWeld_report_2026-05-10_14-03-09.txt']!;
    expect(text).toContain('Integrated loudness: −19.8 LUFS (−23.0 ±0.5 LU) — fail');
    expect(text).toContain('QC:  0 passed, 0 warned, 1 failed QC');
  });

  it('lists every stream of an output as the output holds it, the kept original too, in the page, the twin and the text', async () => {
    const written: Record<string, string> = {};
    setTransport(
      new FakeBackend({
        probe_video: () => ({ videoCodec: 'h264', width: 1920, height: 1080, fps: 25 }),
        analyze_audio: () => analysis(),
        file_digest: () => ({ sizeBytes: 1234, sha256: 'ab'.repeat(32) }),
        get_ffmpeg_status: () => ({ available: true, version: '5.1.9' }),
        write_text_file: (args) => {
          const { path, contents } = args.args as { path: string; contents: string };
          written[path] = contents;
          return null;
        },
      }),
    );
    const plan = run('r128');
    const streams = [
      { kind: 'video', index: 0, codec: 'h264', width: 1920, height: 1080, frameRate: 25 },
      { kind: 'audio', index: 1, codec: 'flac', channels: 2, channelLayout: 'stereo', sampleRate: 48000, bitDepth: 24, language: 'rus' },
      { kind: 'audio', index: 2, codec: 'ac3', channels: 6, channelLayout: '5.1(side)', sampleRate: 48000, language: 'eng' },
      { kind: 'subtitle', index: 3, codec: 'subrip', language: 'eng' },
    ] as const;
    const checked = {
      ...plan,
      operations: plan.operations.map((operation) => ({
        ...operation,
        outputCheck: { status: 'passed' as const, problems: [], facts: { videoStreams: 1, audioStreams: 2, subtitleStreams: 1, chapters: 0, hasTimecode: false, streams: [...streams] } },
      })),
    };
    await makeDeliveryReport(checked, '/media/', { now: () => T, appVersion: '1.5.0', texts: runTexts.en.report, warn: () => {} });
    await new Promise((resolve) => setTimeout(resolve, 0));
    const twin = JSON.parse(written['/media/TrackWeld_report_2026-05-10_14-03-09.json']!);
    expect(twin.outputs[0].streams.map((stream: { kind: string; role?: string; from: string }) => [stream.kind, stream.role, stream.from])).toEqual([
      ['video', undefined, 'output'],
      ['audio', 'new', 'output'],
      ['audio', 'original', 'output'],
      ['subtitle', undefined, 'output'],
    ]);
    // The new track is described as the file holds it, not as the plan meant it.
    expect(twin.outputs[0].tracks[0]).toMatchObject({ codec: 'flac', channels: 2, sampleRate: 48000, bitDepth: 24 });
    const html = written['/media/TrackWeld_report_2026-05-10_14-03-09.html']!;
    expect(html).toContain('ac3 · 48000 Hz · 6 ch (5.1(side)) · eng');
    expect(html).toContain('h264 · 1920×1080 · 25 fps');
    expect(html).toContain('original, kept');
    const text = written['/media/TrackWeld_report_2026-05-10_14-03-09.txt']!;
    expect(text).toContain('#1 audio, new track: flac · 48000 Hz · 2 ch (stereo) · 24 bit · rus');
    expect(text).toContain('#2 audio, original, kept: ac3 · 48000 Hz · 6 ch (5.1(side)) · eng');
    expect(text).toMatch(/Chapters: +none/);
  });

  it('writes the picture\'s timecode on the time axis from the output\'s own facts: a Matroska tag, an MP4 timecode track', async () => {
    const written: Record<string, string> = {};
    const backend = new FakeBackend({
      analyze_audio: () => analysis(),
      file_digest: () => ({ sizeBytes: 1234, sha256: 'ab'.repeat(32) }),
      get_ffmpeg_status: () => ({ available: true, version: '5.1.9' }),
      write_text_file: (args) => {
        const { path, contents } = args.args as { path: string; contents: string };
        written[path] = contents;
        return null;
      },
    });
    setTransport(backend);
    const settings = { ...defaultSettings, deliveryProfile: 'r128' as const, pairing: 'by_name' as const };
    const tasks = [
      task('t1', 0, [video('/s/ep01.mkv', { durationSec: 60 }), video('/s/ep02.mp4', { durationSec: 60 })], [audio('/d/ep01_ru.wav', { durationSec: 60 }), audio('/d/ep02_ru.wav', { durationSec: 60 })]),
    ];
    const plan = buildPlan(tasks, settings, T, sequentialIds('op'));
    const timecodes: Record<string, string> = { '/s/ep01.mkv': '01:00:00:00', '/s/ep02.mp4': '10:00:00:00' };
    const delivered: ExecutionPlan = {
      ...plan,
      operations: plan.operations.map((operation) => ({
        ...operation,
        status: 'success' as const,
        outputCheck: {
          status: 'passed' as const,
          problems: [],
          facts: {
            videoStreams: 1,
            audioStreams: 1,
            subtitleStreams: 0,
            chapters: 0,
            hasTimecode: true,
            timecode: timecodes[operation.source.video.path]!,
            streams: [{ kind: 'video' as const, index: 0, codec: 'h264', width: 1920, height: 1080, frameRate: 25 }],
          },
        },
      })),
    };
    expect(delivered.operations).toHaveLength(2);
    await makeDeliveryReport(delivered, '/media/', { now: () => T, appVersion: '1.5.0', texts: runTexts.en.report, warn: () => {} });
    await new Promise((resolve) => setTimeout(resolve, 0));
    const html = written['/media/TrackWeld_report_2026-05-10_14-03-09.html']!;
    // Six ticks over 60 s: the timecode under each clock time, counted in the picture's frames.
    for (const tick of ['01:00:00:00', '01:00:10:00', '01:01:00:00', '10:00:00:00', '10:00:50:00']) expect(html).toContain(`>${tick}</text>`);
    // The facts said it all: the outputs were not probed again.
    expect(backend.calls.filter((call) => call.command === 'probe_video')).toEqual([]);
  });

  it('without a profile writes today\'s report alone and measures nothing', async () => {
    const written: string[] = [];
    const backend = new FakeBackend({
      write_text_file: (args) => {
        written.push((args.args as { path: string }).path);
        return null;
      },
    });
    setTransport(backend);
    const report = await makeDeliveryReport(run('none'), '/media/', { now: () => T, appVersion: '1.5.0', texts: runTexts.en.report, warn: () => {} });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(report.qc).toBeUndefined();
    expect(written).toEqual(['/media/TrackWeld_report_2026-05-10_14-03-09.txt']);
    expect(backend.calls.map((call) => call.command)).not.toContain('analyze_audio');
  });
});
