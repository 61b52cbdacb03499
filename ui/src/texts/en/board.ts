// Task board: task cards, their zones and the reasons a file cannot be used.
export const boardArea = {
  tasks: {
    audios: 'AUDIOS',
    clearAudios: 'Clear audios',
    clearVideos: 'Clear videos',
    dropHint: 'Release to add',
    empty: 'Drop files or click + Browse',
    probing: 'probing…',
    // Shown on the pairing badge; "invalid" is never shown but keeps the lookup total.
    strategy: {
      cross_product: 'N×M',
      many_to_one: 'N×1',
      one_to_many: '1×N',
      one_to_one: '1×1',
      invalid: '—',
    },
    taskTitle: 'Task {{index}}',
    videos: 'VIDEOS',
  },
  errorReasons: {
    notVideo: 'Not recognized as video. Supported: mp4, mov.',
    notAudio: 'Not recognized as audio. Supported: wav, aif, aiff, m4a.',
    unrecognized: 'Not recognized. Supported: mp4, mov, wav, aif, aiff, m4a.',
  },
};
