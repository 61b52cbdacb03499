import type { settingsArea as english } from '../en/settings';
import type { RussianTexts } from '../types';

export const settingsArea: RussianTexts<typeof english> = {
  settings: {
    beepOnFinish: 'Звук по завершении',
    containerSame: 'Как у видео',
    customPathPlaceholder: 'Путь к папке…',
    deliveryReport: 'Отчёт о сборке',
    durationLongest: 'Longest — сохранить наибольшее',
    durationMode: 'Режим длительности',
    durationShortest: 'Shortest — обрезать по наименьшему',
    durationLongestName: 'Longest',
    durationModeShort: 'Длительность',
    durationShortestName: 'Shortest',
    expand: 'Развернуть',
    extensionBlackFrame: 'Чёрный экран ⚠ перекодирование',
    extensionFreezeFrame: 'Заморозить последний кадр ⚠ перекодирование',
    extensionMode: 'Если аудио длиннее видео',
    extensionNatural: 'Естественно (без перекодирования)',
    openOutputAfterFinish: 'Открыть папку по завершении',
    outputContainer: 'Контейнер результата',
    outputContainerShort: 'Контейнер',
    outputCustom: 'Указать путь',
    outputMode: 'Папка для результата',
    outputModeShort: 'Папка',
    outputNearAudio: 'Рядом с аудио',
    outputNearVideo: 'Рядом с видео',
    title: 'Настройки',
  },
};
