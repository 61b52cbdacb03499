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
    notVideo: 'Не распознано как видео. Поддерживается: mp4, mov.',
    notAudio: 'Не распознано как аудио. Поддерживается: wav, aif, aiff, m4a.',
    unrecognized: 'Не распознано. Поддерживается: mp4, mov, wav, aif, aiff, m4a.',
  },
};
