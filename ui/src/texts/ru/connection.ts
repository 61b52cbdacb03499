import type { connectionArea as english } from '../en/connection';
import type { RussianTexts } from '../types';

export const connectionArea: RussianTexts<typeof english> = {
  connection: {
    lost: 'Связь с TrackWeld потеряна. Запустите `trackweld serve` снова и откройте адрес, который он напечатает: при каждом запуске адрес новый, с новым ключом доступа.',
    lostHint: 'Если этот же сервер снова ответит, страница подключится сама.',
    stopUnreachable:
      'Сервер недоступен, поэтому остановить выполнение с этой страницы нельзя. Если `trackweld serve` ещё работает, остановите его в терминале клавишами Ctrl+C.',
    runEndedUnseen:
      'Выполнение закончилось, пока страница не могла связаться с сервером. Чем завершились операции, отмеченные как неизвестные, здесь не известно: проверьте их папку результатов.',
    progressUnknown_one: 'Готово {{done}} из {{total}} · состояние {{count}} операции неизвестно: связь терялась',
    progressUnknown_few: 'Готово {{done}} из {{total}} · состояние {{count}} операций неизвестно: связь терялась',
    progressUnknown_many: 'Готово {{done}} из {{total}} · состояние {{count}} операций неизвестно: связь терялась',
    progressUnknown_other: 'Готово {{done}} из {{total}} · состояние {{count}} операции неизвестно: связь терялась',
    rowUnknown: 'неизвестно',
    ffmpegUnknown: 'ffmpeg ?',
    ffmpegUnknownTooltip: 'Неизвестно: сервер недоступен',
  },
};
