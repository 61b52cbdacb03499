import { describe, expect, it } from 'vitest';
import { audio, sequentialIds, task, video } from '../__fixtures__/media';
import { decideAudioAction, decideStreams, DEFAULT_AUDIO_REFUSALS, outputContainerFor, videoCodecFits } from './containerDecisions';
import { buildPlan } from '../planning/planner';
import { normalizeSettings, defaultSettings } from '../settings/settings';
import { presetSettingsPatch, type Preset } from '../settings/presets';
import { validationText } from '../planning/validation';
import { i18n } from '../../../texts/i18n';
import type { AudioRefusals } from './containerDecisions';
import type { BatchSettings, Task, VideoProbe } from '../types';
import { CONTAINERS } from './catalogue';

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

  it('reads every container of the shared catalogue', () => {
    for (const { name, audio } of CONTAINERS) {
      for (const codec of audio?.copy ?? []) expect(decideAudioAction(name, codec, 256, {})).toEqual(copy);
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
    { codec: 'subrip', language: 'eng', index: 2 },
    { codec: 'ass', language: 'rus', title: 'Signs', index: 3 },
    { codec: 'hdmv_pgs_subtitle', language: 'eng', index: 4 },
    { codec: 'dvd_subtitle', language: 'und', title: '', index: 5 },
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
        droppedSubtitles: [
          { codec: 'hdmv_pgs_subtitle', number: 3, stream: 4, language: 'eng' },
          { codec: 'dvd_subtitle', number: 4, stream: 5 },
        ],
        droppedAttachments: 2,
        droppedAttachmentNames: ['Font-A.ttf', 'Font-B.otf'],
        droppedFonts: true,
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
        droppedFonts: false,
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
        droppedSubtitles: [{ codec: 'hdmv_pgs_subtitle', number: 3 }],
        droppedAttachments: 0,
        droppedAttachmentNames: [],
        droppedFonts: false,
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
        droppedSubtitles: [
          { codec: 'hdmv_pgs_subtitle', number: 2 },
          { codec: 'hdmv_pgs_subtitle', number: 3 },
        ],
        droppedAttachments: 0,
        droppedAttachmentNames: [],
        droppedFonts: false,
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
    const streamNotices = [
      ['SUBTITLES_CONVERTED', 'info', { container: 'mp4', codecs: 'subrip → mov_text, ass → mov_text' }],
      ['STREAMS_DROPPED', 'warning', { container: 'mp4', kind: 'subtitle', codec: 'hdmv_pgs_subtitle', number: 3, stream: 4, language: 'eng' }],
      ['STREAMS_DROPPED', 'warning', { container: 'mp4', kind: 'subtitle', codec: 'dvd_subtitle', number: 4, stream: 5 }],
      ['STREAMS_DROPPED', 'warning', { container: 'mp4', kind: 'fonts', count: 2, names: 'Font-A.ttf, Font-B.otf' }],
    ];
    expect(notices.map((entry) => [entry.code, entry.level, entry.context])).toEqual([
      ...streamNotices,
      ['INCOMPATIBLE_AUDIO_TRANSCODE', 'warning', { container: 'mp4', audioCodec: 'pcm_s24le', target: 'aac' }],
      ...streamNotices,
      ['INCOMPATIBLE_AUDIO_TRANSCODE', 'warning', { container: 'mp4', audioCodec: 'flac', target: 'aac' }],
    ]);
    // one entry per task, shared by its operations, as the other notices are
    expect(notices[1]).toBe(notices[6]);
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

  it.each([
    [
      'en',
      [
        'The PGS subtitle (stream 4, eng) is dropped: MP4 cannot hold it',
        'The VobSub subtitle (stream 5) is dropped: MP4 cannot hold it',
        '2 fonts are dropped: MP4 cannot hold attachments (Font-A.ttf, Font-B.otf)',
      ],
    ],
    [
      'ru',
      [
        'Субтитры PGS (поток 4, eng) не войдут: MP4 не может их хранить',
        'Субтитры VobSub (поток 5) не войдут: MP4 не может их хранить',
        '2 шрифта не войдут: MP4 не хранит вложения (Font-A.ttf, Font-B.otf)',
      ],
    ],
  ])('names each dropped stream (%s)', (language, expected) => {
    const t = i18n.getFixedT(language);
    const result = plan([task('t', 0, [video('/v/master.mkv', mkvMaster)], [audio('/a/mix.wav')])], { outputContainer: 'mp4' });
    const dropped = result.warnings.filter((entry) => entry.code === 'STREAMS_DROPPED');
    expect(dropped.map((entry) => validationText(entry, t))).toEqual(expected);
  });

  it.each([
    // what the probe knows, the container, what the warning says
    [{ subtitleStreams: [{ codec: 'ass', title: 'Signs & Songs' }] }, 'ts', 'The ASS subtitle (subtitle 1, “Signs & Songs”) is dropped: MPEG-TS cannot hold it'],
    [{ attachments: [{ filename: 'Cover.jpg', mimetype: 'image/jpeg' }], attachmentStreams: 1 }, 'mp4', 'The attachment Cover.jpg is dropped: MP4 cannot hold attachments'],
    [{ attachments: [{ mimetype: 'font/ttf' }], attachmentStreams: 1 }, 'mov', 'A font is dropped: MOV cannot hold attachments'],
    [{ attachments: [{ filename: 'A.ttf' }], attachmentStreams: 3 }, 'mp4', '3 attachments are dropped: MP4 cannot hold attachments (A.ttf)'],
    [{ hasChapters: true }, 'ts', 'The chapters are dropped: MPEG-TS cannot hold them'],
  ] as const)('names what the probe knows: %j in %s', (patch, container, text) => {
    const source = container === 'ts' ? '/v/x.ts' : '/v/x.mkv';
    const result = plan([task('t', 0, [video(source, patch as Partial<VideoProbe>)], [audio('/a/mix.wav')])], { outputContainer: container === 'ts' ? 'same' : container });
    const dropped = result.warnings.filter((entry) => entry.code === 'STREAMS_DROPPED');
    expect(dropped.map((entry) => validationText(entry, i18n.getFixedT('en')))).toEqual([text]);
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
