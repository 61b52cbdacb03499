import { describe, expect, it } from 'vitest';
import { episodeCode, matchAudiosToVideos } from './matching';
import { audioLanguage, containerLanguageCode, detectLanguage, LANGUAGES, languageTitle } from '../media/languages';

const files = (stems: string[]) => stems.map((stem, i) => ({ id: `v${i}`, stem }));
/** The stem of the video each audio goes to, or "tie:a|b" / "-" for none. */
function matched(videoStems: string[], audioStems: string[]): string[] {
  const videos = files(videoStems);
  const audios = audioStems.map((stem, i) => ({ id: `a${i}`, stem }));
  const result = matchAudiosToVideos(videos, audios);
  return audios.map((audio) => {
    const match = result.get(audio.id)!;
    if (match.reason === 'tie') return `tie:${match.tiedWith!.map((id) => videos.find((v) => v.id === id)!.stem).join('|')}`;
    return match.videoId === null ? '-' : `${videos.find((v) => v.id === match.videoId)!.stem} (${match.reason})`;
  });
}

describe('matching audios to videos by name', () => {
  it.each([
    // Prefix boundaries: the end of the stem or a separator.
    [['ep01'], ['ep01_ru', 'ep01-en', 'ep01.de', 'ep01 - fr', 'ep01'], ['ep01 (prefix)', 'ep01 (prefix)', 'ep01 (prefix)', 'ep01 (prefix)', 'ep01 (prefix)']],
    [['ep01', 'ep010'], ['ep010_ru', 'ep01_ru', 'ep0100_ru'], ['ep010 (prefix)', 'ep01 (prefix)', '-']],
    [['ep01'], ['ep01x_ru', 'ep1_ru', 'xep01_ru'], ['-', '-', '-']],
    // The longest prefix wins.
    [['show', 'show_ep01'], ['show_ep01_ru', 'show_trailer'], ['show_ep01 (prefix)', 'show (prefix)']],
    // Letter case, and unicode names in either normal form.
    [['EP01'], ['ep01_RU'], ['EP01 (prefix)']],
    [['Серия 01'], ['серия 01_ru', 'СЕРИЯ 01 - en', 'Серия 010_ru'], ['Серия 01 (prefix)', 'Серия 01 (prefix)', '-']],
    [['Épisode 1'], ['E\u0301pisode 1_fr', 'épisode 1 en'], ['Épisode 1 (prefix)', 'Épisode 1 (prefix)']],
    [['日本語'], ['日本語_ja', '日本語です'], ['日本語 (prefix)', '-']],
    // The episode code decides when no stem is a prefix.
    [['Show.S01E02.1080p', 'Show.S01E03.1080p'], ['S01E02_rus', 's01e03 eng', 'S01E04_rus'], ['Show.S01E02.1080p (episode)', 'Show.S01E03.1080p (episode)', '-']],
    [['Show 1x02', 'Show 1x03'], ['S01E02_rus', 'show.s1e3.en'], ['Show 1x02 (episode)', 'Show 1x03 (episode)']],
    // Ties are flagged, never guessed: the same stem twice, or one episode code twice.
    [['ep01', 'EP01'], ['ep01_ru'], ['tie:ep01|EP01']],
    [['A.S01E02', 'B.S01E02'], ['S01E02_rus'], ['tie:A.S01E02|B.S01E02']],
  ])('%j takes %j', (videos, audios, expected) => {
    expect(matched(videos, audios)).toEqual(expected);
  });

  it('lets a manual choice win while its video is there, and falls back to the name when it is gone', () => {
    const videos = files(['ep01', 'ep02']);
    const audios = [
      { id: 'a0', stem: 'ep01_ru', videoId: 'v1' },
      { id: 'a1', stem: 'ep02_ru', videoId: 'gone' },
      { id: 'a2', stem: 'stray', videoId: 'v0' },
    ];
    const result = matchAudiosToVideos(videos, audios);
    expect([...result.values()]).toEqual([
      { videoId: 'v1', reason: 'manual' },
      { videoId: 'v1', reason: 'prefix' },
      { videoId: 'v0', reason: 'manual' },
    ]);
  });

  it.each([
    ['Show.S01E02.1080p', '1:2'],
    ['S1E2_rus', '1:2'],
    ['show s01.e02', '1:2'],
    ['Show 1x02', '1:2'],
    ['video_1920x1080', null],
    ['ep01', null],
    ['mass01e02', null],
  ])('episode code of %j is %j', (stem, code) => {
    expect(episodeCode(stem)).toBe(code);
  });
});

describe('languages', () => {
  it.each([
    ['ep01_ru', 'ru'],
    ['ep01_rus', 'ru'],
    ['ep01 - EN', 'en'],
    ['ep01.eng', 'en'],
    ['ep01_de', 'de'],
    ['ep01_deu', 'de'],
    ['ep01_ger', 'de'],
    ['ep01_fre', 'fr'],
    ['ep01_zh', 'zh'],
    ['ep01_chi', 'zh'],
    ['ep01_uk', 'uk'],
    ['ep01_ja', 'ja'],
    ['ep01', 'und'],
    ['ru', 'und'],
    ['ep01_final', 'und'],
    ['ep01_ru_mix', 'und'],
    ['S01E02.1080p', 'und'],
  ])('detects %j as %j', (stem, code) => {
    expect(detectLanguage(stem)).toBe(code);
  });

  it('writes the terminology code into MP4, the bibliographic one into Matroska and MPEG-TS, the QuickTime one into MOV', () => {
    const cases = ['ru', 'de', 'fr', 'zh', 'cs', 'sv', 'hr', 'und', 'xx'].map((code) => [
      code,
      ...['mp4', 'm4v', 'mov', 'mkv', 'webm', 'ts'].map((container) => containerLanguageCode(code, container)),
      languageTitle(code) ?? null,
    ]);
    // MOV: ffmpeg's QuickTime table, mostly the bibliographic codes, a few terminology ones, "sve", and no Croatian.
    expect(cases).toEqual([
      ['ru', 'rus', 'rus', 'rus', 'rus', 'rus', 'rus', 'Russian'],
      ['de', 'deu', 'deu', 'ger', 'ger', 'ger', 'ger', 'German'],
      ['fr', 'fra', 'fra', 'fra', 'fre', 'fre', 'fre', 'French'],
      ['zh', 'zho', 'zho', 'chi', 'chi', 'chi', 'chi', 'Chinese'],
      ['cs', 'ces', 'ces', 'ces', 'cze', 'cze', 'cze', 'Czech'],
      ['sv', 'swe', 'swe', 'sve', 'swe', 'swe', 'swe', 'Swedish'],
      ['hr', 'hrv', 'hrv', 'und', 'hrv', 'hrv', 'hrv', 'Croatian'],
      ['und', 'und', 'und', 'und', 'und', 'und', 'und', null],
      ['xx', 'und', 'und', 'und', 'und', 'und', 'und', null],
    ]);
  });

  it('takes the user choice over the detected language, "und" included', () => {
    expect([
      audioLanguage({ stem: 'ep01_ru' }),
      audioLanguage({ stem: 'ep01_ru', language: 'en' }),
      audioLanguage({ stem: 'ep01_ru', language: 'und' }),
      audioLanguage({ stem: 'ep01_ru', language: 'bogus' }),
    ]).toEqual(['ru', 'en', 'und', 'ru']);
  });

  it('has one row per code, each code three letters in both 639-2 forms', () => {
    const codes = LANGUAGES.flatMap((info) => [...new Set([info.code1, info.code2T, info.code2B].filter(Boolean))]);
    expect(new Set(codes).size).toBe(codes.length);
    for (const info of LANGUAGES) expect([info.code2T.length, info.code2B.length]).toEqual([3, 3]);
  });
});
