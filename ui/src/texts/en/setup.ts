// The ffmpeg set-up view. Error texts are looked up by the failure's kind; an unknown kind falls back to "other".
export const setupArea = {
  download: {
    cancel: 'Cancel',
    cancelled: {
      title: 'Download cancelled',
      body: 'ffmpeg was not installed. Try again, or locate an ffmpeg you already have.',
    },
    connecting: 'Connecting...',
    contactAuthor: 'Contact author',
    downloading: 'Downloading ffmpeg... {{percent}}%',
    downloadingDetails: '{{received}} / {{total}} MB',
    errors: {
      corrupted: {
        title: 'Downloaded file is corrupted',
        body: 'This may be a download glitch. Try again — if the error persists, contact the author.',
      },
      diskFull: {
        title: 'Not enough disk space',
        body: 'About 150 MB of free space is needed in your home directory. Free up space and click «Try again».',
      },
      noInternet: {
        title: 'No internet connection',
        body:
          'TrackWeld needs internet for the first launch to download ffmpeg (~42 MB). This is a one-time setup — ' +
          "internet won't be needed afterwards. Check your connection and click «Try again».",
      },
      other: {
        title: 'Download error',
        body: 'Something went wrong. Try again or locate ffmpeg manually.',
      },
      permissionDenied: {
        title: 'Permission denied',
        body: 'Could not write files to the app data directory. Check permissions and try again.',
      },
      serverUnavailable: {
        title: 'Server temporarily unavailable',
        body: 'Could not download ffmpeg. The server may be overloaded. Try again later or locate ffmpeg manually.',
      },
    },
    installing: 'Installing...',
    oneTimeNote: 'One-time setup. Future launches will be instant.',
    pickManual: 'Locate ffmpeg manually...',
    pickDialogTitle: 'Select ffmpeg binary',
    pickRefused: 'This file cannot be used as ffmpeg: {{reason}}',
    preparing: 'Preparing TrackWeld for first launch',
    retry: 'Try again',
  },
};
