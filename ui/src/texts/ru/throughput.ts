import type { throughputArea as english } from '../en/throughput';
import type { RussianTexts } from '../types';

export const throughputArea: RussianTexts<typeof english> = {
  simultaneous: {
    label: 'Одновременные операции',
    short: 'Параллельно',
    auto: 'Авто',
    autoDescription: 'По одной на ядро, не больше 4 (здесь: {{count}})',
    one: 'По одной',
  },
};
