// The texts a delivery report is written with. The interface languages fill this shape (texts/en and texts/ru),
// and the report builder and the run control take it as an argument, so no rule depends on the text tables.

import type { QcReportTexts } from './qcReportHtml';

export interface ReportTexts {
  title: string;
  date: string;
  durationMode: string;
  outputFolder: string;
  durationModeShortest: string;
  durationModeLongest: string;
  video: string;
  audio: string;
  duration: string;
  status: string;
  videoCopy: string;
  videoReEncode: string;
  videoReasonFreezeFrame: string;
  videoReasonBlackFrame: string;
  audioCopy: string;
  audioTranscode: string;
  statusSuccess: string;
  statusFailed: string;
  statusCancelled: string;
  /** An output already there and complete, kept as it was. */
  statusSkipped: string;
  /** Where an output that failed its check was kept. */
  keptFailed: string;
  totals: string;
  totalOperations: string;
  totalSuccess: string;
  totalFailed: string;
  totalCancelled: string;
  totalSkipped: string;
  timecodeLabel: string;
  timecodeKept: string;
  timecodeLostLine1: string;
  timecodeLostLine2: string;
  timecodeCheckFailedLine1: string;
  timecodeCheckFailedLine2: string;
  droppedDataStreams: string;
  droppedAttachments: string;
  droppedNotInMp4: string;
  signature: string;
  signatureUrl: string;
  checkLabel: string;
  checkPassed: string;
  checkNotMade: string;
  checkDecimalMark: string;
  checkUnreadable: string;
  checkVideoStreams: string;
  checkAudioStreams: string;
  checkAudio: string;
  checkAudioTrack: string;
  checkAudioShort: string;
  checkAudioLong: string;
  checkAudioChannels: string;
  checkDefaultTrack: string;
  checkVideoShort: string;
  checkVideoLong: string;
  checkVideoPackets: string;
  checkSubtitlesLost: string;
  checkChaptersLost: string;
  checkTimecodeLost: string;
  checkUnknown: string;
  writeError: string;
  tracks: string;
  trackOriginal: string;
  trackDefault: string;
  /** A track's sync: found from the video's audio or typed, its speed, the detector's verdict and confidence. */
  syncFound: string;
  syncTyped: string;
  syncSpeed: string;
  /** A track's layout where the plan makes its channels ({{layout}}, {{count}}, {{channels}}). */
  layoutStems: string;
  layoutDownmix: string;
  layoutDualMono: string;
  layoutPick: string;
  syncMatched: string;
  syncUnsure: string;
  syncNoMatch: string;
  syncNoReference: string;
  syncConfidence: string;
  syncFailed: string;
  /** The QC part, under a delivery profile (text lines, the HTML page). */
  qc: QcReportTexts;
}
