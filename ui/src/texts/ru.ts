import type { en } from './en';
import { runTexts } from './runTexts';
import { stateTexts } from './state';

// Russian texts: the same keys as the English table.
type DeepStrings<T> = { [K in keyof T]: T[K] extends string ? string : DeepStrings<T[K]> };

export const ru: DeepStrings<typeof en> = {
  ...stateTexts.ru,
  ...runTexts.ru,
  app: {
    tagline: 'Пакетная замена звука в видео без перекодирования',
  },
};
