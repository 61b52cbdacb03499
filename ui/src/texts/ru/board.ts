import type { boardArea as english } from '../en/board';
import type { RussianTexts } from '../types';

export const boardArea: RussianTexts<typeof english> = {
  tasks: {
    audios: 'АУДИО',
    clearAudios: 'Очистить аудио',
    clearVideos: 'Очистить видео',
    dropHint: 'Отпустите для добавления',
    empty: 'Перетащите или нажмите + Обзор',
    probing: 'анализ…',
    strategy: {
      cross_product: 'N×M',
      many_to_one: 'N×1',
      one_to_many: '1×N',
      one_to_one: '1×1',
      invalid: '—',
    },
    taskTitle: 'Задача {{index}}',
    videos: 'ВИДЕО',
  },
  errorReasons: {
    notVideo: 'Не распознано как видео. Поддерживается: mp4, m4v, mov, mkv, webm, ts, m2ts, mts.',
    notAudio: 'Не распознано как аудио. Поддерживается: wav, w64, aif, aiff, aifc, m4a, mp3, flac, ogg, oga, opus, aac, ac3, eac3, mka, caf, wv.',
    unrecognized: 'Не распознано. Поддерживается: mp4, m4v, mov, mkv, webm, ts, m2ts, mts, wav, w64, aif, aiff, aifc, m4a, mp3, flac, ogg, oga, opus, aac, ac3, eac3, mka, caf, wv.',
    contentMismatch: 'Содержимое файла не соответствует его расширению.',
    noExtension: 'Не видео- и не аудиофайл: у имени нет расширения (папка или файл без типа). Поддерживается: mp4, m4v, mov, mkv, webm, ts, m2ts, mts, wav, w64, aif, aiff, aifc, m4a, mp3, flac, ogg, oga, opus, aac, ac3, eac3, mka, caf, wv.',
  },
};
