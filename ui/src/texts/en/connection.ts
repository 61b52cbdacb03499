// What the browser page says when it cannot reach `trackweld serve`, and what it marks as unknown meanwhile.
export const connectionArea = {
  connection: {
    lost: 'The connection to TrackWeld was lost. Start `trackweld serve` again and open the address it prints: every start prints a new address with a new token.',
    lostHint: 'If the same server answers again, this page reconnects by itself.',
    stopUnreachable:
      'The server cannot be reached, so the run cannot be stopped from this page. If `trackweld serve` is still running, stop it in its terminal with Ctrl+C.',
    runEndedUnseen:
      'The run ended while this page could not reach its server. What became of the operations marked unknown is not known here: look in their output folder.',
    progressUnknown_one: '{{done}} of {{total}} done · {{count}} of unknown state: the connection was lost',
    progressUnknown_other: '{{done}} of {{total}} done · {{count}} of unknown state: the connection was lost',
    rowUnknown: 'unknown',
    ffmpegUnknown: 'ffmpeg ?',
    ffmpegUnknownTooltip: 'Not known: the server cannot be reached',
  },
};
