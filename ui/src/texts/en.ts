// English texts, by dotted key. Each area keeps its own block.
import { runTexts } from './runTexts';
import { stateTexts } from './state';

export const en = {
  ...stateTexts.en,
  ...runTexts.en,
  app: {
    tagline: 'Batch audio replacement for video without re-rendering',
  },
};
