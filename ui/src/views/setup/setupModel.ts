// What the ffmpeg set-up card shows for a download state, as plain functions.

const MIB = 1048576;

/** Whole percent of the download; 0 while the total is unknown. */
export function downloadPercent(receivedBytes: number, totalBytes: number): number {
  if (!(totalBytes > 0) || !Number.isFinite(receivedBytes)) return 0;
  return Math.round((100 * receivedBytes) / totalBytes);
}

/** Bytes as mebibytes with one decimal: 44040192 → "42.0". */
export function mebibytes(bytes: number): string {
  return (Number.isFinite(bytes) && bytes > 0 ? bytes / MIB : 0).toFixed(1);
}

export interface ErrorCard {
  titleKey: string;
  bodyKey: string;
  /** "Locate ffmpeg manually…" helps when the network is the problem. */
  pickManual: boolean;
  /** A damaged archive is worth reporting. */
  contact: boolean;
}

/** A download the user cancelled: another attempt, or an ffmpeg picked by hand. */
export const CANCELLED_CARD: ErrorCard = {
  titleKey: 'download.cancelled.title',
  bodyKey: 'download.cancelled.body',
  pickManual: true,
  contact: false,
};

/** The texts and buttons of an error; `hasText` tells whether a key has a text in the current language. */
export function errorCard(kind: string, hasText: (key: string) => boolean): ErrorCard {
  const own = `download.errors.${kind}`;
  const known = hasText(`${own}.title`) && hasText(`${own}.body`);
  const base = known ? own : 'download.errors.other';
  return {
    titleKey: `${base}.title`,
    bodyKey: `${base}.body`,
    pickManual: kind === 'noInternet' || kind === 'serverUnavailable',
    contact: kind === 'corrupted',
  };
}
