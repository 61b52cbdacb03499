// Channel stems: the mono files of one mix, one per channel, whose names differ only by a channel suffix
// ("ep01_ru_L.wav", "_R", "_C", "_LFE", "_Ls", "_Rs"). A whole set joins into one track of its layout, its channels in
// the layout's order; an incomplete set, or one whose files differ in rate, length or are not mono, makes no track and
// says why.
import type { AudioAsset, ChannelLayout } from '../types';

/** A channel's role, by ffmpeg's name for it. */
export type ChannelRole = 'FL' | 'FR' | 'FC' | 'LFE' | 'SL' | 'SR' | 'BL' | 'BR';

/** Each suffix (any case, after "_", "." or "-") and the channel it names. */
const SUFFIXES: Record<string, ChannelRole> = {
  l: 'FL', fl: 'FL', r: 'FR', fr: 'FR', c: 'FC', fc: 'FC', lfe: 'LFE',
  ls: 'SL', sl: 'SL', rs: 'SR', sr: 'SR', bl: 'BL', br: 'BR',
};
const SUFFIX = /^(.+?)[._-](l|r|c|lfe|ls|rs|fl|fr|fc|sl|sr|bl|br)$/i;

/** The layouts a set can make, each with its channels in the order they are joined (the backend's order). */
export const STEM_LAYOUTS: readonly { layout: ChannelLayout; label: string; roles: readonly ChannelRole[] }[] = [
  { layout: 'stereo', label: '2.0', roles: ['FL', 'FR'] },
  { layout: '5.1', label: '5.1', roles: ['FL', 'FR', 'FC', 'LFE', 'SL', 'SR'] },
  { layout: '7.1', label: '7.1', roles: ['FL', 'FR', 'FC', 'LFE', 'BL', 'BR', 'SL', 'SR'] },
];

/** Two stems of one set may differ by this much in length. */
export const STEM_LENGTH_SLACK_SEC = 0.001;

export type StemProblem =
  | { kind: 'incomplete'; missing: ChannelRole[] }
  | { kind: 'twice'; role: ChannelRole }
  | { kind: 'notMono'; file: string }
  | { kind: 'rate'; rates: number[] }
  | { kind: 'length'; lengths: number[] };

export interface StemSet {
  /** The name the files share without their suffix ("ep01_ru"). */
  base: string;
  /** The layout it makes, or the one it falls short of. */
  layout: ChannelLayout;
  label: string;
  /** Its files in the layout's order (as found, for a flagged set). */
  members: AudioAsset[];
  /** Why it makes no track; absent for a whole set. Left out while a member is still probed. */
  problem?: StemProblem;
  /** A member's probe is not there yet: nothing is decided. */
  pending: boolean;
}

export interface StemGrouping {
  sets: StemSet[];
  /** The audios that are no stems (or were split back), in their order. */
  singles: AudioAsset[];
}

/** The role an audio's name gives it, and its base name; null when its name ends in no channel suffix. */
export function stemRole(stem: string): { base: string; role: ChannelRole } | null {
  const match = SUFFIX.exec(stem);
  if (match === null) return null;
  return { base: match[1]!, role: SUFFIXES[match[2]!.toLowerCase()]! };
}

function layoutFor(roles: ReadonlySet<ChannelRole>): (typeof STEM_LAYOUTS)[number] {
  if (roles.has('BL') || roles.has('BR')) return STEM_LAYOUTS[2]!;
  if (roles.size === 2 && roles.has('FL') && roles.has('FR')) return STEM_LAYOUTS[0]!;
  return STEM_LAYOUTS[1]!;
}

function problemOf(members: readonly AudioAsset[], roles: readonly ChannelRole[], target: readonly ChannelRole[]): StemProblem | undefined {
  const seen = new Set<ChannelRole>();
  for (const role of roles) {
    if (seen.has(role)) return { kind: 'twice', role };
    seen.add(role);
  }
  const missing = target.filter((role) => !seen.has(role));
  if (missing.length > 0) return { kind: 'incomplete', missing };
  const notMono = members.find((audio) => audio.probe !== undefined && audio.probe.channels !== 1);
  if (notMono !== undefined) return { kind: 'notMono', file: notMono.filename };
  const rates = [...new Set(members.map((audio) => audio.probe?.sampleRate ?? 0))];
  if (rates.length > 1) return { kind: 'rate', rates };
  const lengths = members.map((audio) => audio.probe?.durationSec ?? 0);
  if (Math.max(...lengths) - Math.min(...lengths) > STEM_LENGTH_SLACK_SEC + 1e-9) return { kind: 'length', lengths };
  return undefined;
}

/**
 * The stem sets among a task's audios: files whose names differ only by their channel suffix, two or more of them,
 * none split back by the user. A set of a single file is no set. Its place is its first file's.
 */
export function groupStems(audios: readonly AudioAsset[]): StemGrouping {
  const byBase = new Map<string, { audio: AudioAsset; role: ChannelRole }[]>();
  const order: (AudioAsset | string)[] = [];
  for (const audio of audios) {
    const found = audio.stemsSplit === true ? null : stemRole(audio.stem);
    if (found === null) {
      order.push(audio);
      continue;
    }
    const key = `${found.base}\u0000${audio.ext.toLowerCase()}`;
    let list = byBase.get(key);
    if (list === undefined) {
      list = [];
      byBase.set(key, list);
      order.push(key);
    }
    list.push({ audio, role: found.role });
  }
  const grouping: StemGrouping = { sets: [], singles: [] };
  for (const item of order) {
    if (typeof item !== 'string') {
      grouping.singles.push(item);
      continue;
    }
    const list = byBase.get(item)!;
    if (list.length < 2) {
      grouping.singles.push(list[0]!.audio);
      continue;
    }
    const target = layoutFor(new Set(list.map((member) => member.role)));
    const ordered = [...list].sort((a, b) => target.roles.indexOf(a.role) - target.roles.indexOf(b.role));
    const members = ordered.map((member) => member.audio);
    const pending = members.some((audio) => audio.status !== 'ok' || audio.probe === undefined);
    const set: StemSet = { base: stemRole(members[0]!.stem)!.base, layout: target.layout, label: target.label, members, pending };
    const problem = problemOf(members, ordered.map((member) => member.role), target.roles);
    // An incomplete or doubled set is flagged at once; a rate, length or channel count waits for every probe.
    if (problem !== undefined && (!pending || problem.kind === 'incomplete' || problem.kind === 'twice')) set.problem = problem;
    grouping.sets.push(set);
  }
  return grouping;
}

/** The set an audio belongs to, from a grouping. */
export function stemSetOf(grouping: StemGrouping, audio: AudioAsset): StemSet | undefined {
  return grouping.sets.find((set) => set.members.includes(audio));
}
