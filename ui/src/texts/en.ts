// English texts, by dotted key. Each area keeps its own block.
export const en = {
  app: {
    tagline: 'Batch audio replacement for video without re-rendering',
  },
};
