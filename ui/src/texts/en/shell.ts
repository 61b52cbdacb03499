// Header, status bar, notifications and the page's own file dialog.
export const shellArea = {
  controls: {
    addTask: '+ Add task',
    clearAll: 'Clear all',
    clearAllConfirmBody:
      'All tasks and files will be removed. One empty Task 1 will remain. Settings and the active preset are preserved.',
    clearAllConfirmTitle: 'Clear all tasks?',
    help: 'Help',
    openOutput: 'Open output',
    preset: 'Preset',
    save: 'Save',
    start: 'Start',
    stop: 'Stop',
    switchLanguage: 'Switch language',
  },
  statusBar: {
    analysing_one: 'Analysing {{done}} of {{count}} file…',
    analysing_other: 'Analysing {{done}} of {{count}} files…',
    audios: 'Audios: {{n}}',
    // The link opens the project's home page, whose address is set when the program is built.
    authorLinkTooltip: 'Open the TrackWeld home page',
    errors: 'Errors: {{count}}',
    ffmpegChecking: 'ffmpeg…',
    ffmpegError: 'ffmpeg ✕',
    ffmpegOk: 'ffmpeg ✓',
    ops: 'Ops: {{n}}',
    tasks: 'Tasks: {{enabled}}/{{total}}',
    videos: 'Videos: {{n}}',
  },
  notifications: {
    allFilesInvalid_one: '{{count}} file added that cannot be used: its row says why.',
    allFilesInvalid_other: '{{count}} files added that cannot be used: their rows say why.',
    browserDropUnsupported: 'Files dropped into the browser do not carry their location. Use + Browse to add them.',
    unsupportedDrop_one: '{{count}} file with an unsupported format',
    unsupportedDrop_other: '{{count}} files with an unsupported format',
  },
  // Used when the window runs in an ordinary browser, where the native pickers are out of reach.
  fileDialog: {
    path: 'Path',
    open: 'Open',
    save: 'Save',
    choose: 'Choose',
    up: 'Up',
    name: 'Name',
    size: 'Size',
    modified: 'Modified',
    empty: 'This folder is empty',
    error: 'Cannot open this folder: {{message}}',
    fileName: 'File name',
  },
};
