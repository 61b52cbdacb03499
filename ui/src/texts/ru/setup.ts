import type { setupArea as english } from '../en/setup';
import type { RussianTexts } from '../types';

export const setupArea: RussianTexts<typeof english> = {
  download: {
    cancel: 'Отмена',
    cancelled: {
      title: 'Загрузка отменена',
      body: 'ffmpeg не установлен. Попробуйте снова или укажите уже имеющийся ffmpeg.',
    },
    connecting: 'Подключение...',
    contactAuthor: 'Связаться с автором',
    downloading: 'Скачивание ffmpeg... {{percent}}%',
    downloadingDetails: '{{received}} / {{total}} МБ',
    errors: {
      corrupted: {
        title: 'Скачанный файл повреждён',
        body: 'Это может быть сбой при скачивании. Попробуй ещё раз — если ошибка повторится, напиши автору.',
      },
      diskFull: {
        title: 'Недостаточно места на диске',
        body:
          'Для установки нужно ~150 МБ свободного места в твоём домашнем каталоге. Освободи место и нажми ' +
          '«Попробовать снова».',
      },
      noInternet: {
        title: 'Нет соединения с интернетом',
        body:
          'Для первого запуска TrackWeld нужен интернет — программа скачает ffmpeg (~42 МБ). Это разовая ' +
          'процедура, дальше интернет не понадобится. Проверь подключение и нажми «Попробовать снова».',
      },
      other: {
        title: 'Ошибка при скачивании',
        body: 'Что-то пошло не так. Попробуй ещё раз или укажи ffmpeg вручную.',
      },
      permissionDenied: {
        title: 'Нет прав на запись',
        body: 'Не удалось записать файлы в папку данных приложения. Проверь права доступа и попробуй снова.',
      },
      serverUnavailable: {
        title: 'Сервер временно недоступен',
        body: 'Не удалось скачать ffmpeg. Возможно, сервер сейчас перегружен. Попробуй позже или укажи ffmpeg вручную.',
      },
    },
    installing: 'Установка...',
    oneTimeNote: 'Это разовая процедура. Дальше программа запустится сразу.',
    pickManual: 'Указать ffmpeg вручную...',
    pickDialogTitle: 'Выберите бинарь ffmpeg',
    pickRefused: 'Этот файл нельзя использовать как ffmpeg: {{reason}}',
    preparing: 'Подготовка TrackWeld к первому запуску',
    retry: 'Попробовать снова',
  },
};
