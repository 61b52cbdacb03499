import type { shellArea as english } from '../en/shell';
import type { RussianTexts } from '../types';

export const shellArea: RussianTexts<typeof english> = {
  controls: {
    addTask: '+ Добавить задачу',
    clearAll: 'Очистить всё',
    clearAllConfirmBody:
      'Будут удалены все задачи и файлы. Останется одна пустая задача 1. Настройки и пресет сохранятся.',
    clearAllConfirmTitle: 'Очистить все задачи?',
    help: 'Справка',
    openOutput: 'Открыть папку',
    preset: 'Пресет',
    save: 'Сохранить',
    start: 'Старт',
    stop: 'Стоп',
    switchLanguage: 'Сменить язык',
  },
  statusBar: {
    audios: 'Аудио: {{n}}',
    authorLinkTooltip: 'Открыть домашнюю страницу TrackWeld',
    errors: 'Ошибки: {{count}}',
    ffmpegChecking: 'ffmpeg…',
    ffmpegError: 'ffmpeg ✕',
    ffmpegOk: 'ffmpeg ✓',
    ops: 'Операций: {{n}}',
    tasks: 'Задачи: {{enabled}}/{{total}}',
    videos: 'Видео: {{n}}',
  },
  notifications: {
    allFilesInvalid_one: 'Добавлен {{count}} файл, который нельзя использовать: причина — в его строке.',
    allFilesInvalid_few: 'Добавлены {{count}} файла, которые нельзя использовать: причины — в их строках.',
    allFilesInvalid_many: 'Добавлено {{count}} файлов, которые нельзя использовать: причины — в их строках.',
    allFilesInvalid_other: 'Добавлено {{count}} файла, которые нельзя использовать: причины — в их строках.',
    browserDropUnsupported: 'Браузер не сообщает, где лежат перетащенные файлы. Добавьте их кнопкой «+ Обзор».',
    unsupportedDrop_one: '{{count}} файл с неподдерживаемым форматом',
    unsupportedDrop_few: '{{count}} файла с неподдерживаемым форматом',
    unsupportedDrop_many: '{{count}} файлов с неподдерживаемым форматом',
    unsupportedDrop_other: '{{count}} файла с неподдерживаемым форматом',
  },
  fileDialog: {
    path: 'Путь',
    open: 'Открыть',
    save: 'Сохранить',
    choose: 'Выбрать',
    up: 'Вверх',
    name: 'Имя',
    size: 'Размер',
    modified: 'Изменён',
    empty: 'Папка пуста',
    error: 'Не удаётся открыть папку: {{message}}',
    fileName: 'Имя файла',
  },
};
