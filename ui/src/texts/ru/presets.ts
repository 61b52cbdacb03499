import type { presetsArea as english } from '../en/presets';
import type { RussianTexts } from '../types';

export const presetsArea: RussianTexts<typeof english> = {
  presets: {
    bundled: 'Встроенные',
    bundledMessage: 'Встроенный пресет нельзя изменить. Сохранить как новый?',
    confirmLoadConfirm: 'Загрузить',
    delete: 'Удалить пресет',
    deleteConfirmBody: 'Пресет «{{name}}» будет удалён безвозвратно.',
    deleteConfirmTitle: 'Удалить пресет?',
    descriptionLabel: 'Описание (необязательно)',
    descriptionPlaceholder: 'Краткое описание пресета',
    load: 'Загрузить пресет',
    nameConflict: 'Имя «{{name}}» занято встроенным пресетом',
    nameEmpty: 'Имя не может быть пустым',
    namePlaceholder: 'Введите имя пресета',
    noPresets: 'Нет пресетов',
    openFolder: 'Открыть папку пресетов',
    overwrite: 'Перезаписать',
    presetsLabel: 'Пресеты',
    restored: 'Пресет восстановлен',
    saveAsNewLink: 'Сохранить как новый пресет…',
    saveDialogTitle: 'Сохранить пресет',
    user: 'Мои пресеты',
    userOverwriteMessage: 'Перезаписать пресет «{{name}}»?',
  },
};
