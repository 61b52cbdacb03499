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
    notVideo: 'Not recognized as video. Supported: mp4, m4v, mov, mkv, webm, ts, m2ts, mts.',
    notAudio: 'Not recognized as audio. Supported: wav, w64, aif, aiff, aifc, m4a, mp3, flac, ogg, oga, opus, aac, ac3, eac3, mka, caf, wv.',
    unrecognized: 'Not recognized. Supported: mp4, m4v, mov, mkv, webm, ts, m2ts, mts, wav, w64, aif, aiff, aifc, m4a, mp3, flac, ogg, oga, opus, aac, ac3, eac3, mka, caf, wv.',
    contentMismatch: 'The contents of this file do not match its extension.',
    noExtension: 'Not a video or audio file: its name has no extension (a folder, or a file without a type). Supported: mp4, m4v, mov, mkv, webm, ts, m2ts, mts, wav, w64, aif, aiff, aifc, m4a, mp3, flac, ogg, oga, opus, aac, ac3, eac3, mka, caf, wv.',
  },
};
