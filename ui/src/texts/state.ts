// Texts of the domain logic: validation entries and the conflict hints, file classification, the add-menu group
// titles and the token names. Merged into the language tables by spreading.

const en = {
  validation: {
    emptyFormula: 'Formula cannot be empty',
    conflictNames: 'Name conflict: {{count}} operations will produce identical files',
    outputOverwritesSource: 'An output would overwrite a source file of the batch: {{path}}',
    partialTask: 'Task has only videos or only audios',
    audioLongerVideoReencode: 'Video will be re-encoded to extend it',
    audioLongerVideoLongestNatural: 'Audio is longer than video — tail behaviour depends on the player',
    incompatibleAudioTranscode: 'Audio will be transcoded to match the container',
    audioShorterVideoLongest: 'Audio is shorter than video — silence at the end',
    emptyTask: 'Task is empty',
    largePlan: 'Plan has more than 100 operations — this will take time',
    addCounterFix: '+ Add Counter',
    conflictHint: 'Add a Counter token, or include both video and audio names in the formula',
    conflictManualFix: 'Adjust the formula: include both video and audio names, or use a unique prjName.',
    counterScopeHint:
      'Counter is in the formula, but its scope "{{scope}}" doesn\'t guarantee uniqueness. Try the "per-plan" scope.',
    switchToPerPlan: 'Switch to per-plan',
  },
  errorReasons: {
    notVideo: 'Not recognized as video. Supported: mp4, mov.',
    notAudio: 'Not recognized as audio. Supported: wav, aif, aiff, m4a.',
    unrecognized: 'Not recognized. Supported: mp4, mov, wav, aif, aiff, m4a.',
  },
  notifications: {
    allFilesInvalid: '{{count}} files added with format error. Check the list.',
  },
  tokens: {
    video: 'Video',
    audio: 'Audio',
    separator: 'Sep',
    counter: 'Counter',
    today: 'Today',
    duration: 'Duration',
    fps: 'FPS',
    prjName: 'prjName',
    customText1: 'CUSTOM 1',
    customText2: 'CUSTOM 2',
  },
  formula: {
    tokenGroups: {
      identity: 'Source',
      layout: 'Layout',
      numbering: 'Numbering',
      date: 'Date',
      metadata: 'Metadata',
      project: 'Project',
      text: 'Text',
    },
  },
};

type Texts = typeof en;

const ru: Texts = {
  validation: {
    emptyFormula: 'Формула не может быть пустой',
    conflictNames: 'Конфликт имён: {{count}} операций дадут одинаковые файлы',
    outputOverwritesSource: 'Результат перезапишет исходный файл пакета: {{path}}',
    partialTask: 'В задаче только видео или только аудио',
    audioLongerVideoReencode: 'Видео будет перекодировано для добавления заглушки',
    audioLongerVideoLongestNatural: 'Аудио длиннее видео — поведение хвоста зависит от плеера',
    incompatibleAudioTranscode: 'Аудио будет перекодировано для совместимости с контейнером',
    audioShorterVideoLongest: 'Аудио короче видео — после конца аудио будет тишина',
    emptyTask: 'Задача пустая',
    largePlan: 'Plan содержит больше 100 операций — займёт время',
    addCounterFix: '+ Добавить Counter',
    conflictHint: 'Добавьте Counter или включите имена видео и аудио в формулу',
    conflictManualFix: 'Проверьте формулу: включите имена видео и аудио, или используйте уникальный prjName.',
    counterScopeHint: 'Counter уже в формуле, но его scope «{{scope}}» не обеспечивает уникальности. Попробуйте scope «per-plan».',
    switchToPerPlan: 'Переключить на per-plan',
  },
  errorReasons: {
    notVideo: 'Не распознано как видео. Поддерживается: mp4, mov.',
    notAudio: 'Не распознано как аудио. Поддерживается: wav, aif, aiff, m4a.',
    unrecognized: 'Не распознано. Поддерживается: mp4, mov, wav, aif, aiff, m4a.',
  },
  notifications: {
    allFilesInvalid: '{{count}} файлов добавлено с ошибкой формата. Проверьте список.',
  },
  tokens: { ...en.tokens },
  formula: {
    tokenGroups: {
      identity: 'Источник',
      layout: 'Разметка',
      numbering: 'Нумерация',
      date: 'Дата',
      metadata: 'Метаданные',
      project: 'Проект',
      text: 'Текст',
    },
  },
};

export const stateTexts = { en, ru };
