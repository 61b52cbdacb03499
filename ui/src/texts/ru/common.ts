import type { commonArea as english } from '../en/common';
import type { RussianTexts } from '../types';

export const commonArea: RussianTexts<typeof english> = {
  common: {
    browse: '+ Обзор',
    cancel: 'Отмена',
    close: 'Закрыть',
    confirm: 'Подтвердить',
    delete: 'Удалить',
    remove: 'Удалить',
    save: 'Сохранить',
  },
};
