// The ffmpeg choices of one operation, decided here and written into the plan; the backend's argument
// builder only spells them (a plan without them is upgraded there by the same rules).

/** How a re-encoded picture is extended to the audio's length: its last frame repeated, or black frames. */
export type PadMode = 'clone' | 'black';

export interface PadDecision {
  padMode: PadMode;
  /** How long the picture is extended, in seconds: from the video's own length to the effective one. */
  padSec: number;
}

/** A "black_frame" extension pads with black, a "freeze_frame" one repeats the last frame. */
export function decidePad(reason: 'freeze_frame' | 'black_frame', effectiveSec: number, videoSec: number): PadDecision {
  const extension = effectiveSec - videoSec;
  return { padMode: reason === 'black_frame' ? 'black' : 'clone', padSec: Number.isNaN(extension) || extension < 0 ? 0 : extension };
}

/**
 * Where the output is cut ("-t"), in seconds; null for no cut. "shortest" cuts at the shorter length when it
 * is known (ffmpeg's own "-shortest" ends too early once subtitles are mapped); otherwise nothing is cut and
 * the backend falls back to "-shortest" in that mode.
 */
export function decideCutAt(durationMode: string, effectiveSec: number): number | null {
  return durationMode === 'shortest' && effectiveSec > 0 ? effectiveSec : null;
}
