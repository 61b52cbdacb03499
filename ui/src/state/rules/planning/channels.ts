// What a new track's channels become: the one decision per track (joined stems, the row's "Channels" choice), the
// stereo downmix added beside a multichannel track, and how the plan preview names a track's layout.
import type { AudioAsset, ChannelLayout, ChannelPick, TrackChannels } from '../types';
import type { StemSet } from '../media/stems';

/** The layout of a file's channel count, where it has one a track may carry. */
export function layoutOfCount(channels: number | undefined): ChannelLayout | undefined {
  if (channels === 1) return 'mono';
  if (channels === 2) return 'stereo';
  if (channels === 6) return '5.1';
  if (channels === 8) return '7.1';
  return undefined;
}

export const LAYOUT_LABELS: Record<ChannelLayout, string> = { mono: '1.0', stereo: '2.0', '5.1': '5.1', '7.1': '7.1' };

/** How many channels each layout has. */
export const LAYOUT_COUNTS: Record<ChannelLayout, number> = { mono: 1, stereo: 2, '5.1': 6, '7.1': 8 };

/**
 * A free pick typed by the user: channels counted from 1, single ones and runs ("1-6", "7, 8", "1–3, 5"), in the
 * order written; returned counted from 0. Null when the text is not such a list, names a channel past `count`, or
 * names one twice.
 */
export function parsePickText(text: string, count: number): number[] | null {
  const parts = text.split(',').map((part) => part.trim());
  if (text.length > 200 || parts.some((part) => part === '')) return null;
  const channels: number[] = [];
  for (const part of parts) {
    const run = /^(\d{1,2})\s*(?:[-–]\s*(\d{1,2}))?$/.exec(part);
    if (!run) return null;
    const first = Number(run[1]);
    const last = run[2] === undefined ? first : Number(run[2]);
    if (first < 1 || last < first || last > count) return null;
    for (let channel = first; channel <= last; channel += 1) channels.push(channel - 1);
  }
  return new Set(channels).size === channels.length ? channels : null;
}

/** A pick's channels as the user reads them: counted from 1, runs joined ("1–6", "1, 3, 5"). */
export function pickText(channels: readonly number[]): string {
  const parts: string[] = [];
  for (let i = 0; i < channels.length; ) {
    let j = i;
    while (j + 1 < channels.length && channels[j + 1] === channels[j]! + 1) j += 1;
    parts.push(j > i ? `${channels[i]! + 1}–${channels[j]! + 1}` : `${channels[i]! + 1}`);
    i = j + 1;
  }
  return parts.join(', ');
}

export type ChannelDecision =
  | { kind: 'asTheyAre'; layout?: ChannelLayout }
  | { kind: 'made'; channels: TrackChannels }
  /** The row's choice does not fit the file: its reason, and the file's channels are kept. */
  | { kind: 'refused'; reason: 'dualMonoNeedsMono' | 'downmixNeedsSurround' | 'pickOutside'; channels: number };

/**
 * A track's channels: a whole stem set is joined (its layout, its files in the layout's order); a row's pick of one
 * file makes dual mono of a mono file, the stereo downmix of a 5.1 or 7.1 one, or a layout from its picked channels.
 */
export function decideTrackChannels(audio: AudioAsset, set: StemSet | undefined): ChannelDecision {
  if (set !== undefined) {
    return { kind: 'made', channels: { operation: 'keep', layout: set.layout, from: set.layout, stems: set.members } };
  }
  const count = audio.probe?.channels ?? 0;
  const pick: ChannelPick | undefined = audio.channelPick;
  if (pick === undefined) {
    const layout = layoutOfCount(count);
    return layout === undefined ? { kind: 'asTheyAre' } : { kind: 'asTheyAre', layout };
  }
  if (pick.mode === 'dualMono') {
    if (count !== 1) return { kind: 'refused', reason: 'dualMonoNeedsMono', channels: count };
    return { kind: 'made', channels: { operation: 'dualMono', layout: 'stereo' } };
  }
  if (pick.mode === 'downmix') {
    const from = layoutOfCount(count);
    if (from !== '5.1' && from !== '7.1') return { kind: 'refused', reason: 'downmixNeedsSurround', channels: count };
    return { kind: 'made', channels: { operation: 'downmix', layout: 'stereo', from } };
  }
  const wanted = LAYOUT_COUNTS[pick.layout];
  if (wanted === undefined) return { kind: 'refused', reason: 'pickOutside', channels: count };
  const chosen = pick.channels.slice(0, wanted);
  if (chosen.length !== wanted || chosen.some((channel) => !Number.isInteger(channel) || channel < 0 || channel >= count)) {
    return { kind: 'refused', reason: 'pickOutside', channels: count };
  }
  return { kind: 'made', channels: { operation: 'pick', layout: pick.layout, pick: chosen.join(',') } };
}

/** The layout a decided track ends with, where it is known. */
export function decidedLayout(decision: ChannelDecision): ChannelLayout | undefined {
  if (decision.kind === 'made') return decision.channels.layout;
  return decision.kind === 'asTheyAre' ? decision.layout : undefined;
}

/** The downmix to add beside a track of this layout ("Add a stereo track"): from 5.1 or 7.1 only. */
export function downmixBeside(decision: ChannelDecision): TrackChannels | undefined {
  const layout = decidedLayout(decision);
  if (layout !== '5.1' && layout !== '7.1') return undefined;
  const stems = decision.kind === 'made' ? decision.channels.stems : undefined;
  const downmix: TrackChannels = { operation: 'downmix', layout: 'stereo', from: layout };
  if (stems !== undefined) downmix.stems = stems;
  return downmix;
}

/**
 * How the preview names a track's layout: "5.1 (6 files)", "2.0 from channels 7–8" (counted from 1), "2.0 downmix",
 * "2.0 dual mono"; null for a file's own channels.
 */
export function layoutText(channels: TrackChannels | undefined, t: (key: string, params?: Record<string, unknown>) => string): string | null {
  if (channels === undefined) return null;
  const layout = LAYOUT_LABELS[channels.layout];
  if (channels.operation === 'keep' && channels.stems !== undefined) return t('channels.layout.stems', { layout, count: channels.stems.length });
  if (channels.operation === 'downmix') return t('channels.layout.downmix', { layout });
  if (channels.operation === 'dualMono') return t('channels.layout.dualMono', { layout });
  if (channels.operation === 'pick') {
    const picked = (channels.pick ?? '').split(',').map(Number);
    return t('channels.layout.pick', { layout, channels: pickText(picked) });
  }
  return layout;
}

/** The longest title template kept; a longer one is cut. */
export const MAX_TITLE_TEMPLATE = 200;

/**
 * A new track's title from the batch's template: {language} the language's name, {layout} "5.1", "2.0"…, {codec} the
 * output's audio codec; an empty template (or one that leaves nothing) keeps the language's name.
 */
export function trackTitleOf(template: unknown, language: string | undefined, layout: ChannelLayout | undefined, codec: string): string | undefined {
  const text = typeof template === 'string' ? template.slice(0, MAX_TITLE_TEMPLATE).trim() : '';
  if (text === '') return language;
  const title = text
    .replace(/\{language\}/g, language ?? '')
    .replace(/\{layout\}/g, layout === undefined ? '' : LAYOUT_LABELS[layout])
    .replace(/\{codec\}/g, codec.toUpperCase())
    .replace(/\s+/g, ' ')
    .trim();
  return title === '' ? language : title;
}

/** The place of the default track: the first track of the chosen language that is no downmix, else the first. */
export function defaultTrackIndex(choice: unknown, languages: readonly string[], downmixes: readonly boolean[]): number {
  if (typeof choice !== 'string' || choice === 'first') return 0;
  const found = languages.findIndex((code, i) => code === choice && !downmixes[i]);
  return found < 0 ? 0 : found;
}
