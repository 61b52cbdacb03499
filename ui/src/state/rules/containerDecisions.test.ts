import { describe, expect, it } from 'vitest';
import { audio, sequentialIds, task, video } from './__fixtures__/media';
import { decideAudioAction, decideStreams, DEFAULT_AUDIO_REFUSALS, outputContainerFor, videoCodecFits } from './containerDecisions';
import { buildPlan } from './planner';
import { normalizeSettings, defaultSettings } from './settings';
import { presetSettingsPatch, type Preset } from './presets';
import { validationText } from './validation';
import type { AudioRefusals } from './containerDecisions';
import type { BatchSettings, Task, VideoProbe } from './types';
import audioCopyTable from './audioCopy.json';

const NOW = new Date(Date.UTC(2026, 4, 10, 9, 15, 0, 0));
const plan = (tasks: Task[], patch: Partial<BatchSettings> = {}, refusals?: AudioRefusals) =>
  buildPlan(tasks, { ...defaultSettings, ...patch }, NOW, sequentialIds('op'), refusals);

const copy = { type: 'copy' };
const to = (codec: string, bitrateKbps = 256) => ({ type: 'transcode', codec, bitrateKbps });

describe('audio decisions per output container', () => {
  it.each([
    // container, codec, with the default refusals, with none refused
    ['mp4', 'aac', copy, copy],
    ['mp4', 'flac', to('aac'), copy],
    ['m4v', 'flac', to('aac'), copy],
    ['mov', 'flac', to('aac'), copy],
    ['mov', 'pcm_s24le', copy, copy],
    ['mp4', 'pcm_s24le', to('aac'), to('aac')],
    ['mp4', 'opus', to('aac'), to('aac')],
    ['mkv', 'flac', copy, copy],
    ['mkv', 'opus', copy, copy],
    ['mkv', 'pcm_s24le', copy, copy],
    // PCM that Matroska refuses goes to FLAC, anything else it refuses to AAC
    ['mkv', 'pcm_f32be', to('flac'), to('flac')],
    ['mkv', 'pcm_s8', to('flac'), to('flac')],
    ['mkv', 'cook', to('aac'), to('aac')],
    ['mka', 'pcm_alaw', to('flac'), to('flac')],
    ['webm', 'opus', copy, copy],
    ['webm', 'vorbis', copy, copy],
    ['webm', 'aac', to('opus'), to('opus')],
    ['webm', 'pcm_s16le', to('opus'), to('opus')],
    ['ts', 'ac3', copy, copy],
    ['m2ts', 'mp2', copy, copy],
    ['mts', 'flac', to('aac'), to('aac')],
    ['ts', 'pcm_s16le', to('aac'), to('aac')],
    // a container the table does not know, and inherited names, get AAC
    ['avi', 'aac', to('aac'), to('aac')],
    ['constructor', 'aac', to('aac'), to('aac')],
  ])('%s ← %s', (container, codec, withDefault, withNone) => {
    expect(decideAudioAction(container, codec)).toEqual(withDefault);
    expect(decideAudioAction(container, codec, 256, {})).toEqual(withNone);
  });

  it('copies only what the running ffmpeg does not refuse, and transcodes at the batch bit rate', () => {
    const refusals = { ...DEFAULT_AUDIO_REFUSALS, mkv: ['truehd'] };
    expect(decideAudioAction('mkv', 'truehd', 192, refusals)).toEqual(to('aac', 192));
    expect(decideAudioAction('mkv', 'dts', 192, refusals)).toEqual(copy);
    expect(decideAudioAction('webm', 'flac', 160, refusals)).toEqual(to('opus', 160));
  });

  it('reads every container of the shared table', () => {
    for (const [container, row] of Object.entries(audioCopyTable.containers)) {
      for (const codec of row.copy) expect(decideAudioAction(container, codec, 256, {})).toEqual(copy);
    }
  });
});

describe('the picture per container', () => {
  it.each([
    ['mp4', ['h264', 'hevc', 'mpeg4', 'vp9', 'av1'], ['vp8']],
    ['m4v', ['h264', 'vp9'], ['vp8']],
    ['mov', ['h264', 'hevc', 'prores', 'mpeg4'], ['vp8', 'vp9', 'av1']],
    ['mkv', ['h264', 'hevc', 'vp8', 'vp9', 'av1', 'prores', 'mpeg2video'], []],
    ['webm', ['vp8', 'vp9', 'av1'], ['h264', 'hevc', 'mpeg4']],
    ['ts', ['h264', 'hevc', 'mpeg2video'], ['vp8', 'vp9', 'av1']],
    ['m2ts', ['h264'], ['vp9']],
  ])('%s takes %j and refuses %j', (container, fits, refused) => {
    for (const codec of fits) expect(videoCodecFits(container, codec)).toBe(true);
    for (const codec of refused) expect(videoCodecFits(container, codec)).toBe(false);
  });

  it.each([
    ['same', 'mkv', 'mkv'],
    ['same', 'webm', 'webm'],
    ['mp4', 'mkv', 'mp4'],
    ['mov', 'ts', 'mov'],
    ['mkv', 'mp4', 'mkv'],
    // values this version does not offer keep the video's own
    ['webm', 'mov', 'mov'],
    [undefined, 'm2ts', 'm2ts'],
  ])('setting %s with a .%s source writes %s', (setting, ext, container) => {
    expect(outputContainerFor(setting, ext)).toBe(container);
  });
});

const mkvMaster: Partial<VideoProbe> = {
  formatName: 'matroska,webm',
  hasSubtitles: true,
  hasChapters: true,
  subtitleStreams: [
    { codec: 'subrip', language: 'eng' },
    { codec: 'ass', language: 'rus', title: 'Signs' },
    { codec: 'hdmv_pgs_subtitle' },
    { codec: 'dvd_subtitle' },
  ],
  attachments: [
    { filename: 'Font-A.ttf', mimetype: 'font/ttf' },
    { filename: 'Font-B.otf', mimetype: 'font/otf' },
  ],
  attachmentStreams: 2,
};

const probe = (patch: Partial<VideoProbe>) => video('/v/x.mkv', patch).probe;

describe('subtitles, attachments and chapters per container', () => {
  it.each([
    [
      'mkv → mp4',
      'mkv',
      'mp4',
      mkvMaster,
      {
        streamPlan: {
          subtitles: [
            { index: 0, action: 'convert', codec: 'mov_text' },
            { index: 1, action: 'convert', codec: 'mov_text' },
            { index: 2, action: 'drop' },
            { index: 3, action: 'drop' },
          ],
          attachments: 'drop',
        },
        converted: ['subrip → mov_text', 'ass → mov_text'],
        droppedSubtitles: ['hdmv_pgs_subtitle', 'dvd_subtitle'],
        droppedAttachments: 2,
        droppedAttachmentNames: ['Font-A.ttf', 'Font-B.otf'],
        droppedChapters: false,
      },
    ],
    [
      'mp4 → mkv: MP4 text becomes SRT, the rest is copied',
      'mp4',
      'mkv',
      { subtitleStreams: [{ codec: 'mov_text' }, { codec: 'dvd_subtitle' }] },
      {
        streamPlan: { subtitles: [{ index: 0, action: 'convert', codec: 'srt' }, { index: 1, action: 'copy' }], attachments: 'copy' },
        converted: ['mov_text → srt'],
        droppedSubtitles: [],
        droppedAttachments: 0,
        droppedAttachmentNames: [],
        droppedChapters: false,
      },
    ],
    [
      'webm as it is: WebVTT copied, other text converted, bitmaps dropped',
      'webm',
      'webm',
      { subtitleStreams: [{ codec: 'webvtt' }, { codec: 'ass' }, { codec: 'hdmv_pgs_subtitle' }] },
      {
        streamPlan: {
          subtitles: [{ index: 0, action: 'copy' }, { index: 1, action: 'convert', codec: 'webvtt' }, { index: 2, action: 'drop' }],
          attachments: 'drop',
        },
        converted: ['ass → webvtt'],
        droppedSubtitles: ['hdmv_pgs_subtitle'],
        droppedAttachments: 0,
        droppedAttachmentNames: [],
        droppedChapters: false,
      },
    ],
    [
      'ts as it is: DVB copied, the rest and the chapters dropped',
      'm2ts',
      'm2ts',
      { hasChapters: true, subtitleStreams: [{ codec: 'dvb_subtitle' }, { codec: 'hdmv_pgs_subtitle' }, { codec: 'hdmv_pgs_subtitle' }] },
      {
        streamPlan: { subtitles: [{ index: 0, action: 'copy' }, { index: 1, action: 'drop' }, { index: 2, action: 'drop' }], attachments: 'drop' },
        converted: [],
        droppedSubtitles: ['hdmv_pgs_subtitle'],
        droppedAttachments: 0,
        droppedAttachmentNames: [],
        droppedChapters: true,
      },
    ],
  ])('%s', (_, sourceExt, container, patch, expected) => {
    expect(decideStreams(sourceExt, container, probe(patch))).toEqual(expected);
  });

  it.each([
    ['mkv kept as mkv', 'mkv', 'mkv', mkvMaster],
    ['mp4 kept as mp4, whatever it holds', 'mp4', 'mp4', { subtitleStreams: [{ codec: 'dvd_subtitle' }] }],
    ['mov to mp4 with MP4 text only', 'mov', 'mp4', { subtitleStreams: [{ codec: 'mov_text' }] }],
    ['mkv to mkv-like mp4 with nothing but picture and sound', 'mkv', 'mp4', { subtitleStreams: [], attachments: [] }],
    ['a probe of an older backend', 'mkv', 'mov', {}],
    ['webm holding only WebVTT', 'webm', 'webm', { subtitleStreams: [{ codec: 'webvtt' }] }],
  ])('no stream plan when nothing changes: %s', (_, sourceExt, container, patch) => {
    expect(decideStreams(sourceExt, container, probe(patch)).streamPlan).toBeUndefined();
  });
});

describe('the planner with an output container', () => {
  it('writes the chosen container and extension, the stream plan and the notices naming what changes', () => {
    const master = video('/v/master.mkv', mkvMaster);
    const result = plan([task('t', 0, [master], [audio('/a/mix.wav'), audio('/a/mix2.flac', { codec: 'flac' })])], {
      outputContainer: 'mp4',
    });
    expect(result.errors).toEqual([]);
    expect(result.operations.map((op) => [op.output.container, op.output.filename, op.audioAction])).toEqual([
      ['mp4', 'master_mix.mp4', to('aac')],
      ['mp4', 'master_mix2.mp4', to('aac')],
    ]);
    expect(result.operations[0]!.streamPlan).toEqual(decideStreams('mkv', 'mp4', master.probe).streamPlan);
    const notices = result.warnings.filter((entry) => entry.code !== 'AUDIO_SHORTER_VIDEO_LONGEST');
    expect(notices.map((entry) => [entry.code, entry.context])).toEqual([
      ['SUBTITLES_CONVERTED', { container: 'mp4', codecs: 'subrip → mov_text, ass → mov_text' }],
      ['STREAMS_DROPPED', { container: 'mp4', subtitles: 'hdmv_pgs_subtitle, dvd_subtitle', attachments: 2, attachmentNames: 'Font-A.ttf, Font-B.otf', chapters: 0 }],
      ['INCOMPATIBLE_AUDIO_TRANSCODE', { container: 'mp4', audioCodec: 'pcm_s24le', target: 'aac' }],
      ['SUBTITLES_CONVERTED', { container: 'mp4', codecs: 'subrip → mov_text, ass → mov_text' }],
      ['STREAMS_DROPPED', { container: 'mp4', subtitles: 'hdmv_pgs_subtitle, dvd_subtitle', attachments: 2, attachmentNames: 'Font-A.ttf, Font-B.otf', chapters: 0 }],
      ['INCOMPATIBLE_AUDIO_TRANSCODE', { container: 'mp4', audioCodec: 'flac', target: 'aac' }],
    ]);
    // one entry per task, shared by its operations, as the other notices are
    expect(notices[0]).toBe(notices[3]);
  });

  it('keeps today\'s plan for a source in its own container, and follows refusals the running ffmpeg reports', () => {
    const tasks = [task('t', 0, [video('/v/a.mp4', { subtitleStreams: [{ codec: 'mov_text' }] })], [audio('/a/b.flac', { codec: 'flac' })])];
    const today = plan(tasks).operations[0]!;
    expect(today).not.toHaveProperty('streamPlan');
    expect([today.output.fullPath, today.audioAction]).toEqual(['/a/a_b.mp4', to('aac')]);
    expect(plan(tasks, {}, {}).operations[0]!.audioAction).toEqual(copy);
    expect(plan(tasks, { outputContainer: 'mkv' }).operations[0]!.audioAction).toEqual(copy);
  });

  it.each([
    ['/v/clip.webm', 'vp8', 'mp4'],
    ['/v/clip.webm', 'vp9', 'mov'],
    ['/v/clip.mkv', 'av1', 'mov'],
    ['/v/clip.webm', 'h264', 'same'],
  ] as const)('an error for a %s picture in %s (%s), never a run that can only fail', (path, videoCodec, outputContainer) => {
    const result = plan([task('t', 0, [video(path, { videoCodec })], [audio('/a/x.wav'), audio('/a/y.wav')])], { outputContainer });
    const container = outputContainer === 'same' ? 'webm' : outputContainer;
    expect(result.errors).toEqual([
      { level: 'error', code: 'VIDEO_CODEC_UNSUPPORTED', i18nKey: 'validation.videoCodecUnsupported', context: { container, videoCodec }, taskId: 't' },
    ]);
  });

  it('finds conflicts and overwrites by the real extension', () => {
    const both = [video('/v/take.mkv'), video('/v/take.mp4')];
    const formula = [{ id: 'video', uid: 'f1' }];
    expect(plan([task('t', 0, both, [audio('/a/m.wav')])], { formula }).errors).toEqual([]);
    const conflict = plan([task('t', 0, both, [audio('/a/m.wav')])], { formula, outputContainer: 'mp4' });
    expect(conflict.errors.map((entry) => [entry.code, entry.context?.path])).toEqual([
      ['CONFLICT_NAMES', '/a/take.mp4'],
    ]);
    const over = plan([task('t', 0, [video('/a/take.mkv')], [audio('/a/take.wav')])], { formula, outputContainer: 'mkv' });
    expect(over.errors.map((entry) => entry.code)).toEqual(['OUTPUT_OVERWRITES_SOURCE']);
  });

  it('names the dropped streams in the language of the view', () => {
    const t = (key: string, params?: Record<string, unknown>) => `${key}${params ? JSON.stringify(params) : ''}`;
    const entry = plan([task('t', 0, [video('/v/ts.m2ts', { hasChapters: true, attachments: [{}], subtitleStreams: [{ codec: 'ass' }] })], [audio('/a/x.wav')])])
      .warnings.find((e) => e.code === 'STREAMS_DROPPED')!;
    expect(validationText(entry, t)).toContain(
      '"streams":"validation.droppedSubtitles{\\"codecs\\":\\"ass\\"}; validation.droppedAttachments{\\"count\\":1,\\"names\\":\\"\\"}; validation.droppedChapters"',
    );
  });
});

describe('the output container setting', () => {
  it('defaults to "same" for settings and presets saved before it, and keeps a chosen one', () => {
    const { outputContainer: _, ...older } = defaultSettings;
    expect(normalizeSettings(older).outputContainer).toBe('same');
    expect(normalizeSettings({ ...older, outputContainer: 'mkv' }).outputContainer).toBe('mkv');
    const preset = { name: 'old', settings: { durationMode: 'longest' } } as unknown as Preset;
    expect(presetSettingsPatch(preset).settings).toMatchObject({ durationMode: 'longest', outputContainer: 'same' });
  });
});
