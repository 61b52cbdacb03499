import type { outputsArea as english } from '../en/outputs';
import type { RussianTexts } from '../types';

export const outputsArea: RussianTexts<typeof english> = {
  existingOutputs: {
    label: 'Существующие результаты',
    short: 'Если есть',
    ask: 'Спрашивать',
    askDescription: 'Старт один раз спросит, если результаты уже есть',
    replace: 'Заменять',
    replaceDescription: 'Новый результат займёт место старого, когда будет готов и проверен',
    skipComplete: 'Пропускать готовые',
    skipCompleteDescription: 'Результат, прошедший проверку, остаётся; остальные делаются',
    questionTitle_one: '{{count}} результат уже существует',
    questionTitle_few: '{{count}} результата уже существуют',
    questionTitle_many: '{{count}} результатов уже существуют',
    questionTitle_other: '{{count}} результата уже существуют',
    questionBody: 'Заменить их или оставить готовые и сделать только остальные?',
    more_one: 'и ещё {{count}}',
    more_few: 'и ещё {{count}}',
    more_many: 'и ещё {{count}}',
    more_other: 'и ещё {{count}}',
    answerReplace: 'Заменить',
    answerSkip: 'Пропустить готовые',
  },
  interrupted: {
    message: 'Последний запуск был прерван: $t(interrupted.finished, {"count": {{finished}} }), $t(interrupted.unfinished, {"count": {{unfinished}} }).',
    finished_one: '{{count}} результат был готов',
    finished_few: '{{count}} результата были готовы',
    finished_many: '{{count}} результатов были готовы',
    finished_other: '{{count}} результата были готовы',
    unfinished_one: '{{count}} — нет',
    unfinished_few: '{{count}} — нет',
    unfinished_many: '{{count}} — нет',
    unfinished_other: '{{count}} — нет',
  },
};
