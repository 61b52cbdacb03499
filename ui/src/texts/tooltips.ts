// The tooltip table: short help bubbles by entry name, in both languages. Separate from the text tables and
// without fallback: an entry that is not here gives an empty text, and an empty text shows no bubble.
import type { Language } from '../state/rules/settings/preferences';

type TooltipRow = { en: string; ru: string };

export const TOOLTIPS = {
  start: { en: 'Run all tasks: probe → plan → ffmpeg', ru: 'Запустить выполнение всех задач: probe → план → ffmpeg' },
  startAwaitsProbes: {
    en: 'Files are still being analysed. Start becomes available once every file is read.',
    ru: 'Файлы ещё анализируются. Старт станет доступен, когда все файлы будут прочитаны.',
  },
  startAwaitsSync: {
    en: 'The sync of each audio is still being found from its video\'s sound. Start becomes available once every pair is analysed.',
    ru: 'Синхронизация аудио ещё ищется по звуку видео. Старт станет доступен, когда все пары будут проанализированы.',
  },
  stop: {
    en: 'Stop execution, kill every running ffmpeg, remove the partial output files',
    ru: 'Остановить выполнение, прервать все идущие ffmpeg, удалить незавершённые файлы',
  },
  clearAll: {
    en: 'Remove all tasks and files. One empty Task 1 will remain. Settings are preserved.',
    ru: 'Удалить все задачи и файлы. Останется одна пустая задача 1. Настройки сохранятся.',
  },
  openOutput: { en: 'Open the folder with the most recent output', ru: 'Открыть папку с последним результатом' },
  addTask: { en: 'Add a new task', ru: 'Добавить новую задачу' },
  tooltipVideo: {
    en: 'Video filename. Click to configure transformations',
    ru: 'Имя видеофайла. Кликните для настройки трансформаций',
  },
  tooltipAudio: {
    en: 'Audio filename. Click to configure transformations',
    ru: 'Имя аудиофайла. Кликните для настройки трансформаций',
  },
  tokenSeparator: { en: 'Separator placed between tokens in the filename', ru: 'Разделитель между токенами в имени файла' },
  tokenCounter: {
    en: 'Sequential number: configure start, step, padding and scope',
    ru: 'Порядковый номер: настройте start, step, padding и scope',
  },
  tokenToday: { en: 'Current date in the chosen format', ru: 'Текущая дата в выбранном формате' },
  tokenDuration: { en: 'Video or audio duration in the chosen format', ru: 'Длительность видео или аудио в выбранном формате' },
  tokenFps: { en: 'Frame rate of the source video', ru: 'Частота кадров исходного видео' },
  tokenPrjName: { en: 'Project name: folder name or custom text', ru: 'Имя проекта: имя папки или произвольный текст' },
  tokenCustomText1: { en: 'Custom text 1 (global value)', ru: 'Произвольный текст 1 (глобальное значение)' },
  tokenLanguage: {
    en: 'Language code of the audio; with one file per video, the codes of all its tracks joined with +',
    ru: 'Код языка аудио; при «Один файл на видео» — коды всех дорожек через +',
  },
  pairingSetting: {
    en: 'Every video with every audio, or each audio with the video whose name begins its own (ep01 takes ep01_ru, ep01 - en)',
    ru: 'Каждое видео с каждым аудио или каждое аудио с видео, имя которого начинает его имя (к ep01 — ep01_ru, ep01 - en)',
  },
  outputFilesSetting: {
    en: 'A file for each video and audio, or one file per video with each of its audios as a track, the first one default',
    ru: 'Файл на каждую пару видео и аудио или один файл на видео, где каждое его аудио — отдельная дорожка, первая по умолчанию',
  },
  keepOriginalAudio: {
    en: "Keep the video's own audio tracks after the new ones, with their language and title, not default",
    ru: 'Оставить собственные аудиодорожки видео после новых, с их языком и названием, не по умолчанию',
  },
  audioLanguage: {
    en: 'Language of this track, read from the end of the file name; written into the output track with its name as the title',
    ru: 'Язык дорожки, прочитанный из конца имени файла; записывается в дорожку результата, его название — в заголовок',
  },
  audioOffset: {
    en: 'Milliseconds, −60000 to 60000: a positive offset starts the audio later, a negative one drops its beginning. ↑/↓ step 1 ms, with Shift 100 ms, with Alt one frame of the video',
    ru: 'Миллисекунды, от −60000 до 60000: положительный сдвиг начинает аудио позже, отрицательный отрезает его начало. ↑/↓ — шаг 1 мс, с Shift 100 мс, с Alt один кадр видео',
  },
  syncSetting: {
    en: 'Manual offsets: each audio starts at the offset typed on its row. Find from the video\'s audio: each audio is compared with the video\'s own sound, and its offset and speed are found and applied',
    ru: 'Сдвиги вручную: каждое аудио начинается со сдвига из его строки. Найти по звуку видео: каждое аудио сравнивается с собственным звуком видео, его сдвиг и скорость находятся и применяются',
  },
  deliveryProfileSetting: {
    en: 'The loudness the outputs are delivered to. None: nothing is measured. With a profile, every new audio is measured when it is added (loudness, true peak, its decoded length), each output after the run, and the delivery report judges each against the profile',
    ru: 'Громкость, с которой сдаются файлы. Нет: ничего не измеряется. С профилем каждое новое аудио измеряется при добавлении (громкость, истинный пик, длина после декодирования), каждый результат — после запуска, и отчёт о сдаче оценивает каждый по профилю',
  },
  loudnessSetting: {
    en: 'Measure: a track that misses the profile is warned of, and left as it is. Normalise: it is brought to the target by one plain gain (nothing dynamic), which stops at the true-peak ceiling',
    ru: 'Измерить: о дорожке, не попадающей в профиль, предупреждается, и она остаётся как есть. Нормализовать: она приводится к цели одним простым усилением (ничего динамического), которое останавливается у потолка истинного пика',
  },
  stereoDownmixSetting: {
    en: 'Add a stereo track: each 5.1 or 7.1 track is followed by its stereo downmix (ITU-R BS.775: centre and surrounds at −3 dB, LFE left out, scaled so it never clips)',
    ru: 'Добавить стереодорожку: за каждой дорожкой 5.1 или 7.1 идёт её стереодаунмикс (ITU-R BS.775: центр и тылы на −3 дБ, без LFE, с масштабом, исключающим перегрузку)',
  },
  defaultTrackSetting: {
    en: 'Which new track players open on: the first, or the first track of a language of the batch (a downmix is never the default)',
    ru: 'С какой новой дорожки начинает плеер: с первой или с первой дорожки выбранного языка (даунмикс не бывает основной)',
  },
  trackTitleSetting: {
    en: 'The new tracks\' title: empty for the language\'s name, or a template of {language}, {layout} and {codec}: "{language} {layout}" gives "Russian 5.1"',
    ru: 'Название новых дорожек: пусто — название языка, или шаблон из {language}, {layout} и {codec}: «{language} {layout}» даёт «Russian 5.1»',
  },
  audioChannels: {
    en: 'What the track\'s channels become: as they are, a mono file on both sides, the stereo downmix of a 5.1 or 7.1 file, or picked channels of a multichannel file',
    ru: 'Чем становятся каналы дорожки: как есть, моно-файл на обе стороны, стереодаунмикс файла 5.1 или 7.1 или выбранные каналы многоканального файла',
  },
  speedConformSetting: {
    en: 'How an audio at another speed than the picture (a 25 fps dub under a 23.976 fps picture) is conformed: stretched keeping its pitch, or played slower or faster with its pitch following',
    ru: 'Как аудио с другой скоростью, чем изображение (озвучание 25 к/с под изображение 23,976 к/с), подгоняется: растягивается с сохранением высоты тона или играется медленнее или быстрее вместе с высотой тона',
  },
  audioVideo: {
    en: 'The video this audio goes to; matched by name, or chosen here',
    ru: 'Видео, к которому идёт это аудио: сопоставлено по имени или выбрано здесь',
  },
  tokenCustomText2: { en: 'Custom text 2 (global value)', ru: 'Произвольный текст 2 (глобальное значение)' },
  taskToggle: { en: 'Enable or disable this task', ru: 'Включить или выключить эту задачу' },
  taskDuplicate: { en: 'Duplicate this task', ru: 'Создать копию этой задачи' },
  taskDelete: { en: 'Delete this task', ru: 'Удалить эту задачу' },
  assetRemove: { en: 'Remove this file from the task', ru: 'Убрать этот файл из задачи' },
  reorderFile: { en: 'Drag to reorder', ru: 'Перетащите, чтобы изменить порядок' },
  reorderTask: { en: 'Drag to reorder', ru: 'Перетащите, чтобы изменить порядок' },
  openOutputAfterFinish: {
    en: 'Open the output folder when the plan finishes',
    ru: 'Открывать папку с результатом по завершении плана',
  },
  beepOnFinish: { en: 'Beep when the plan finishes', ru: 'Звуковой сигнал по завершении плана' },
  deliveryReport: {
    en: 'Save a txt report next to the first output video',
    ru: 'Сохранять txt-отчёт рядом с первым итоговым видео',
  },
  simultaneousOperations: {
    en: 'How many ffmpeg runs go at once, and how many files are analysed at once. Auto: one per core, at most 4',
    ru: 'Сколько запусков ffmpeg идут одновременно и сколько файлов анализируются одновременно. Авто: по одному на ядро, не больше 4',
  },
  existingOutputs: {
    en: 'What Start does with files already under output names: ask once, replace them, or keep the ones that pass the output check',
    ru: 'Что делает Старт с файлами, уже лежащими под именами результатов: спросить один раз, заменить их или оставить прошедшие проверку',
  },
  presetSave: {
    en: 'Save the current formula and settings as a preset',
    ru: 'Сохранить текущую формулу и настройки как пресет',
  },
  presetRestore: { en: 'Restore preset (revert changes)', ru: 'Восстановить пресет (откатить изменения)' },
  presetRestoreDisabled: { en: 'No active preset to restore', ru: 'Нет активного пресета для восстановления' },
  presetDelete: {
    en: 'Delete the selected preset (user presets only)',
    ru: 'Удалить выбранный пресет (только пользовательские)',
  },
  presetDeleteDisabled: { en: 'Built-in presets cannot be deleted', ru: 'Встроенные пресеты нельзя удалить' },
  fileEnabled: { en: 'File will be processed', ru: 'Файл будет обработан' },
  fileDisabled: { en: 'File will be skipped', ru: 'Файл пропущен' },
  invalidAsset: {
    en: 'File will not be processed — unsupported format',
    ru: 'Файл не будет обработан — неподдерживаемый формат',
  },
  // On Linux the file manager is whatever the desktop provides.
  revealInFinder: { en: 'Show in the file manager', ru: 'Показать в файловом менеджере' },
  beepPreview: { en: 'Preview sound', ru: 'Прослушать звуковой сигнал' },
} satisfies Record<string, TooltipRow>;

export type TooltipEntry = keyof typeof TOOLTIPS;

/** The bubble text of an entry in a language; empty for an entry the table does not have. */
export function tooltipText(entry: string, language: Language): string {
  const row = (TOOLTIPS as Record<string, TooltipRow | undefined>)[entry];
  return row ? row[language] : '';
}
