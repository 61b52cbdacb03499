// The second line of an audio row: its language, its offset and, pairing by name, the video it goes to (with a
// flag when none fits or two fit equally); and the flag of a video row no audio goes to.
import type { TFunction } from 'i18next';
import { useState } from 'react';
import { getAppStore, useAppStore } from '../../state/flows/appStore';
import { OFFSET_LIMIT_MS, type AudioTrackPatch } from '../../state/rules/intake/tasks';
import { steppedOffsetMs } from '../../state/rules/planning/dubbing';
import { audioLanguage, LANGUAGES, UNDETERMINED } from '../../state/rules/media/languages';
import { matchAudiosToVideos, type AudioMatch } from '../../state/rules/intake/matching';
import { isUsable } from '../../state/rules/intake/tasks';
import { conformChange, pairKey, speedLabel, syncSettingOf, trackSyncDecision, type SyncPair, type TrackSyncDecision } from '../../state/rules/planning/sync';
import { offsetText } from '../../state/rules/planning/dubbing';
import { cutShort, deliveryProfileOf, loudnessLine, loudnessVerdict } from '../../state/rules/planning/loudness';
import type { AudioAsset, ChannelLayout, ChannelPick, Task, VideoAsset } from '../../state/rules/types';
import { groupStems, stemSetOf, type StemSet } from '../../state/rules/media/stems';
import { LAYOUT_COUNTS, LAYOUT_LABELS, parsePickText, pickText } from '../../state/rules/planning/channels';
import { NumberStepper } from '../controls/NumberStepper';
import { Select, type SelectOption } from '../controls/Select';
import { Tooltip } from '../controls/Tooltip';
import './AudioTrackControls.css';

interface TaskMatches {
  byAudio: Map<string, AudioMatch>;
  matchedVideos: Set<string>;
}

// Tasks are replaced on every change, so one match per task object serves every row of it.
const matchCache = new WeakMap<Task, TaskMatches>();

/** The name matching of a task's usable files, as the planner pairs them. */
export function taskMatches(task: Task): TaskMatches {
  let matches = matchCache.get(task);
  if (matches === undefined) {
    const byAudio = matchAudiosToVideos(task.videos.filter(isUsable), task.audios.filter(isUsable));
    const matchedVideos = new Set<string>();
    for (const match of byAudio.values()) if (match.videoId !== null) matchedVideos.add(match.videoId);
    matches = { byAudio, matchedVideos };
    matchCache.set(task, matches);
  }
  return matches;
}

/** How many of a task's usable audios go to a video, of how many. */
export function matchedCount(task: Task): { matched: number; total: number } {
  const { byAudio } = taskMatches(task);
  let matched = 0;
  for (const match of byAudio.values()) if (match.videoId !== null) matched += 1;
  return { matched, total: byAudio.size };
}

const LANGUAGE_OPTIONS = (t: TFunction): SelectOption[] => [
  { value: UNDETERMINED, label: t('dubbing.languageNone') },
  ...LANGUAGES.map((info) => ({ value: info.code, label: `${info.code} — ${t(`dubbing.languageNames.${info.code}`, { defaultValue: info.name })}` })),
];

const findTask = (tasks: readonly Task[], taskId: string) => tasks.find((task) => task.id === taskId);

/**
 * The frame rate of the picture an audio goes with: by name, its video's; with every video taking every audio, the
 * task's videos' one rate (undefined when they differ, or when it is not known yet).
 */
export function pairedFrameRate(task: Task | undefined, audioId: string, byName: boolean): number | undefined {
  if (task === undefined) return undefined;
  const videos = task.videos.filter(isUsable);
  const paired = byName ? videos.filter((video) => video.id === taskMatches(task).byAudio.get(audioId)?.videoId) : videos;
  const rates = new Set(paired.map((video) => video.probe?.fps));
  const [rate] = rates;
  return rates.size === 1 && typeof rate === 'number' && rate > 0 ? rate : undefined;
}

/** The usable videos an audio goes with: by name its one video (or none), else every usable video of its task. */
export function pairedVideos(task: Task | undefined, audioId: string, byName: boolean): VideoAsset[] {
  if (task === undefined) return [];
  const videos = task.videos.filter(isUsable);
  if (!byName) return videos;
  const videoId = taskMatches(task).byAudio.get(audioId)?.videoId;
  return videos.filter((video) => video.id === videoId);
}

/** One pair's analysis with what it makes of the track. */
export interface RowSync {
  video: VideoAsset;
  pair: SyncPair | undefined;
  decision: TrackSyncDecision;
}

const NO_PAIRS: RowSync[] = [];

export function AudioTrackControls({ taskId, entry, t }: { taskId: string; entry: AudioAsset; t: TFunction }) {
  const byName = useAppStore((state) => state.settings.pairing === 'by_name');
  const findSync = useAppStore((state) => syncSettingOf(state.settings.sync) === 'find');
  const task = useAppStore((state) => (byName || findSync ? findTask(state.tasks, taskId) : undefined));
  const findings = useAppStore((state) => state.syncFindings);
  const fps = useAppStore((state) => pairedFrameRate(findTask(state.tasks, taskId), entry.id, byName));
  const set = (patch: AudioTrackPatch) => getAppStore().getState().setAudioTrackFields(taskId, entry.id, patch);
  const stemSet = useAppStore((state) => stemSetOfEntry(findTask(state.tasks, taskId), entry.id));
  // A stem set's language is read from the name its files share, as the planner reads it.
  const language = audioLanguage(stemSet === undefined ? entry : { stem: stemSet.base, ...(entry.language === undefined ? {} : { language: entry.language }) });
  const rows =
    findSync && isUsable(entry)
      ? pairedVideos(task, entry.id, byName).map((video) => ({
          video,
          pair: findings[pairKey(video.path, entry.path)],
          decision: trackSyncDecision('find', video, entry, findings),
        }))
      : NO_PAIRS;
  const typed = typeof entry.offsetMs === 'number';
  // With one video the field shows the found offset until one is typed; with several each has its own.
  const found = rows.length === 1 ? rows[0]!.decision.foundMs : undefined;
  const offset = typed ? entry.offsetMs! : (found ?? 0);
  const match = byName && task !== undefined && isUsable(entry) ? taskMatches(task).byAudio.get(entry.id) : undefined;
  return (
    <div className="audio-track" role="gridcell">
      <Tooltip entry="audioLanguage" side="top">
        <Select
          label={t('dubbing.language')}
          width={78}
          value={language}
          buttonText={language}
          tabIndex={-1}
          options={LANGUAGE_OPTIONS(t)}
          onChange={(value) => set({ language: value })}
        />
      </Tooltip>
      <Tooltip entry="audioOffset" side="top">
        <NumberStepper
          label={t('dubbing.offset')}
          value={offset}
          min={-OFFSET_LIMIT_MS}
          max={OFFSET_LIMIT_MS}
          width={78}
          tabIndex={-1}
          stepOf={(value, direction, keys) => steppedOffsetMs(value, direction, keys, fps)}
          onChange={(value) => set({ offsetMs: value })}
        />
      </Tooltip>
      {stemSet !== undefined ? (
        <StemsState set={stemSet} entry={entry} t={t} onSplit={() => splitStems(taskId, stemSet)} />
      ) : (
        <ChannelsChoice entry={entry} t={t} onChange={(channelPick) => set({ channelPick })} />
      )}
      {byName && task !== undefined ? <VideoChoice task={task} entry={entry} match={match} t={t} onChange={(videoId) => set({ videoId })} /> : null}
      {rows.map((row) => (
        <SyncState key={row.video.id} row={row} audioPath={entry.path} named={rows.length > 1} typed={typed} t={t} onOffset={(offsetMs) => set({ offsetMs })} />
      ))}
      <FlagToggle on={entry.audioDescription === true} text={t('channels.flagAudioDescription')} title={t('channels.flagAudioDescriptionTitle')} onChange={(on) => set({ audioDescription: on })} />
      <FlagToggle on={entry.commentary === true} text={t('channels.flagCommentary')} title={t('channels.flagCommentaryTitle')} onChange={(on) => set({ commentary: on })} />
      {isUsable(entry) ? <LoudnessState entry={entry} t={t} /> : null}
    </div>
  );
}

/** A track flag on its row: pressed when set. */
function FlagToggle({ on, text, title, onChange }: { on: boolean; text: string; title: string; onChange: (on: boolean) => void }) {
  return (
    <Tooltip text={title} side="top">
      <button type="button" className={on ? 'audio-track__flag-toggle audio-track__flag-toggle--on' : 'audio-track__flag-toggle'} aria-pressed={on} aria-label={title} tabIndex={-1} onClick={() => onChange(!on)}>
        {text}
      </button>
    </Tooltip>
  );
}

// One grouping per task object, as for the matches.
const stemCache = new WeakMap<Task, ReturnType<typeof groupStems>>();

/** The stem set a row's file belongs to; undefined when it is none (or was split back). */
function stemSetOfEntry(task: Task | undefined, entryId: string): StemSet | undefined {
  if (task === undefined) return undefined;
  let grouping = stemCache.get(task);
  if (grouping === undefined) {
    grouping = groupStems(task.audios.filter((audio) => audio.enabled));
    stemCache.set(task, grouping);
  }
  const entry = task.audios.find((audio) => audio.id === entryId);
  return entry === undefined ? undefined : stemSetOf(grouping, entry);
}

/** Every file of the set becomes a row and a track of its own. */
function splitStems(taskId: string, set: StemSet): void {
  const state = getAppStore().getState();
  for (const member of set.members) state.setAudioTrackFields(taskId, member.id, { stemsSplit: true });
}

/**
 * A stem set on its row: the first file's row is the set's ("5.1 from 6 files", and the way to split it); a flagged
 * set shows its reason on its first file's row.
 */
function StemsState({ set, entry, t, onSplit }: { set: StemSet; entry: AudioAsset; t: TFunction; onSplit: () => void }) {
  if (set.members[0] !== entry) return null;
  if (set.problem?.kind === 'incomplete') return <Flag text={t('channels.stemsIncomplete', { layout: set.label, missing: set.problem.missing.join(', ') })} />;
  if (set.problem !== undefined) return <Flag text={t('channels.stemsMismatch', { reason: t(`channels.mismatch.${set.problem.kind}`) })} />;
  return (
    <>
      <span className="audio-track__badge" data-stems={set.members.length}>
        {t('channels.stemsBadge', { layout: set.label, count: set.members.length })}
      </span>
      <Tooltip text={t('channels.stemsSplitTitle')} side="top">
        <button type="button" className="pp-link audio-track__split" tabIndex={-1} onClick={onSplit}>
          {t('channels.stemsSplit')}
        </button>
      </Tooltip>
    </>
  );
}

type ChannelChoice = 'asTheyAre' | 'dualMono' | 'downmix' | 'free' | `pick:${string}`;

const LAYOUTS: readonly ChannelLayout[] = ['mono', 'stereo', '5.1', '7.1'];

/** The row's "Channels": its choice as the select's value. */
function choiceOf(pick: ChannelPick | undefined): ChannelChoice {
  if (pick === undefined) return 'asTheyAre';
  if (pick.mode === 'pick') return `pick:${pick.layout}:${pick.channels.join(',')}`;
  return pick.mode;
}

function pickOf(choice: string): ChannelPick | null {
  if (choice === 'dualMono' || choice === 'downmix') return { mode: choice };
  if (choice.startsWith('pick:')) {
    const [, layout, channels] = choice.split(':');
    return { mode: 'pick', layout: LAYOUTS.find((known) => known === layout) ?? 'stereo', channels: (channels ?? '').split(',').map(Number) };
  }
  return null;
}

/** The channels a free pick of `layout` starts from: a run from `first`, moved back to end inside the file. */
function runOf(layout: ChannelLayout, first: number, count: number): number[] {
  const wanted = LAYOUT_COUNTS[layout];
  const start = Math.max(0, Math.min(first, count - wanted));
  return Array.from({ length: wanted }, (_, i) => start + i);
}

/**
 * "Channels": as they are; dual mono of a mono file; the downmix of a 5.1 or 7.1 one; for a multichannel file, each
 * pair of its channels as stereo ("Pick… 7–8") and each channel as mono as quick choices, and "Pick…", a free pick:
 * a layout and the channels (any of the file's, in the order given) that form it.
 */
function ChannelsChoice({ entry, t, onChange }: { entry: AudioAsset; t: TFunction; onChange: (pick: ChannelPick | null) => void }) {
  const count = entry.probe?.channels ?? 0;
  const options: SelectOption[] = [{ value: 'asTheyAre', label: t('channels.asTheyAre') }];
  if (count === 1 || entry.channelPick?.mode === 'dualMono') options.push({ value: 'dualMono', label: t('channels.dualMono') });
  if (count === 6 || count === 8 || entry.channelPick?.mode === 'downmix') options.push({ value: 'downmix', label: t('channels.downmix') });
  if (count > 2) {
    for (let first = 0; first + 1 < count; first += 2) {
      options.push({ value: `pick:stereo:${first},${first + 1}`, label: `${t('channels.pick')} ${first + 1}–${first + 2} (${LAYOUT_LABELS.stereo})` });
    }
    for (let channel = 0; channel < count; channel += 1) {
      options.push({ value: `pick:mono:${channel}`, label: `${t('channels.pick')} ${channel + 1} (${LAYOUT_LABELS.mono})` });
    }
  }
  const picked = choiceOf(entry.channelPick);
  const quick = options.some((option) => option.value === picked);
  // a free pick stays in the editor even when it happens to equal a quick choice
  const [free, setFree] = useState(!quick);
  const editing = entry.channelPick?.mode === 'pick' && (free || !quick);
  if (count > 2 || editing) options.push({ value: 'free', label: t('channels.pick') });
  const value = editing ? 'free' : picked;
  if (options.length === 1) return null;
  const shown = options.find((option) => option.value === value) ?? options[0]!;
  const choose = (next: string) => {
    if (next !== 'free') {
      setFree(false);
      onChange(pickOf(next));
      return;
    }
    setFree(true);
    if (entry.channelPick?.mode === 'pick') return;
    // a start that shows the point: the largest layout the file holds besides its own, from channel 1
    const layout = [...LAYOUTS].reverse().find((known) => LAYOUT_COUNTS[known] < count) ?? 'mono';
    onChange({ mode: 'pick', layout, channels: runOf(layout, 0, count) });
  };
  return (
    <>
      <Tooltip entry="audioChannels" side="top">
        <Select label={t('channels.pickLabel')} width={150} value={value} buttonText={shown.label} tabIndex={-1} options={options} onChange={choose} />
      </Tooltip>
      {editing && entry.channelPick?.mode === 'pick' ? <FreePick pick={entry.channelPick} count={count} t={t} onChange={onChange} /> : null}
    </>
  );
}

/** A free pick: the layout to give the track, and the file's channels that form it, typed as "1–6" or "7, 8". */
function FreePick({ pick, count, t, onChange }: { pick: Extract<ChannelPick, { mode: 'pick' }>; count: number; t: TFunction; onChange: (pick: ChannelPick) => void }) {
  const [text, setText] = useState(() => pickText(pick.channels));
  const parsed = parsePickText(text, count);
  const fits = parsed !== null && parsed.length === LAYOUT_COUNTS[pick.layout];
  const layouts: SelectOption<ChannelLayout>[] = LAYOUTS.filter((layout) => LAYOUT_COUNTS[layout] <= Math.max(count, 1)).map((layout) => ({
    value: layout,
    label: LAYOUT_LABELS[layout],
  }));
  const setLayout = (layout: ChannelLayout) => {
    const channels = runOf(layout, pick.channels[0] ?? 0, count);
    setText(pickText(channels));
    onChange({ mode: 'pick', layout, channels });
  };
  const type = (next: string) => {
    setText(next);
    const channels = parsePickText(next, count);
    if (channels !== null && channels.length === LAYOUT_COUNTS[pick.layout]) onChange({ mode: 'pick', layout: pick.layout, channels });
  };
  return (
    <>
      <Select<ChannelLayout> label={t('channels.pickLayout')} width={64} value={pick.layout} tabIndex={-1} options={layouts} onChange={setLayout} />
      <input
        className="audio-track__pick"
        aria-label={t('channels.pickChannels')}
        aria-invalid={!fits}
        title={t('channels.pickHint', { count: LAYOUT_COUNTS[pick.layout], channels: count })}
        tabIndex={-1}
        size={9}
        maxLength={60}
        value={text}
        onChange={(event) => type(event.target.value)}
        onKeyDown={(event) => event.stopPropagation()}
        onBlur={() => setText(pickText(pick.channels))}
      />
    </>
  );
}

/**
 * The audio's measurement under a delivery profile: "Measuring…", then "−19.8 LUFS · −0.4 dBTP" (red when it
 * misses the profile), "silent", a file that decodes short of its header, or the failure.
 */
function LoudnessState({ entry, t }: { entry: AudioAsset; t: TFunction }) {
  const profile = useAppStore((state) => deliveryProfileOf(state.settings));
  const reading = useAppStore((state) => state.meterReadings[entry.path]);
  if (profile === null || reading === undefined) return null;
  if (reading.state === 'running') return <span className="audio-track__loudness">{t('qc.measuring')}</span>;
  if (reading.state === 'failed') return <Flag text={t('qc.failed', { message: reading.message })} />;
  const { measured } = reading;
  const verdict = loudnessVerdict(measured, profile);
  const profileName = t(`qc.profile.${profile.id}`);
  const line = verdict === 'silent' ? t('qc.silent') : verdict === 'tooShort' ? t('qc.tooShort') : loudnessLine(measured);
  const miss = verdict !== 'pass';
  return (
    <>
      <span
        className={miss ? 'audio-track__loudness audio-track__loudness--miss' : 'audio-track__loudness'}
        title={t(miss ? 'qc.missTitle' : 'qc.passTitle', { profile: profileName })}
        data-verdict={verdict}
      >
        {line}
      </span>
      {cutShort(entry.probe?.durationSec, measured.durationSec) ? (
        <Flag text={t('qc.cutShort', { decoded: measured.durationSec.toFixed(1), header: (entry.probe?.durationSec ?? 0).toFixed(1) })} />
      ) : null}
    </>
  );
}

/**
 * What a pair's analysis says on the audio's row: "Finding sync…"; the found offset marked as found with its
 * confidence (or as manual when one is typed, with the way back to the found one) and the speed; or the flag of an
 * audio that does not match, an unsure one, a video without sound, a failed analysis, each with its fix.
 */
function SyncState({
  row,
  audioPath,
  named,
  typed,
  t,
  onOffset,
}: {
  row: RowSync;
  audioPath: string;
  named: boolean;
  typed: boolean;
  t: TFunction;
  onOffset(offsetMs: number | null): void;
}) {
  const { pair, decision, video } = row;
  if (pair === undefined) return null;
  const prefix = named ? `${video.filename}: ` : '';
  if (pair.state === 'running') {
    return (
      <span className="audio-track__sync is-finding" role="status">
        {prefix}
        {t('sync.finding')}
      </span>
    );
  }
  if (pair.state === 'failed') return <Flag text={`${prefix}${t('sync.failed', { message: pair.message })}`} />;
  const answer = pair.answer;
  const confidence = Math.round(answer.confidence * 100);
  if (decision.verdict === 'no_match') {
    return (
      <>
        <Flag text={`${prefix}${t('sync.noMatch')}`} />
        <button type="button" className="btn audio-track__fix" tabIndex={-1} onClick={() => onOffset(0)}>
          {t('sync.useAnyway')}
        </button>
      </>
    );
  }
  if (decision.verdict === 'unsure') {
    return (
      <>
        <Flag text={`${prefix}${t('sync.unsure', { offset: offsetText(decision.foundMs ?? 0) })}`} />
        <button type="button" className="btn audio-track__fix" tabIndex={-1} onClick={() => getAppStore().getState().acceptFoundSync(pairKey(video.path, audioPath))}>
          {t('sync.useFoundOffset')}
        </button>
      </>
    );
  }
  if (answer.status === 'no_reference') {
    return (
      <span className="audio-track__sync" role="note">
        {prefix}
        {t('sync.noReference')}
      </span>
    );
  }
  if (decision.foundMs === undefined) return null;
  const speed = decision.speed;
  const change = speed === undefined ? null : conformChange(speed);
  return (
    <>
      {typed ? (
        <span className="audio-track__sync is-typed" title={t('sync.typedTitle', { offset: offsetText(decision.foundMs) })}>
          {prefix}
          {t('sync.typed')}
          <button type="button" className="pp-link audio-track__fix" tabIndex={-1} title={t('sync.useFoundTitle')} onClick={() => onOffset(null)}>
            {t('sync.useFound')}
          </button>
        </span>
      ) : (
        <span className="audio-track__sync is-found" title={t('sync.foundTitle', { confidence })}>
          {prefix}
          {named ? `${offsetText(decision.foundMs)} · ` : ''}
          {t('sync.found', { confidence })}
        </span>
      )}
      {speed !== undefined && change !== null ? (
        <span className="audio-track__sync audio-track__speed">
          {t('sync.speedLine', { label: speedLabel(speed, decision.sync), change: t(`sync.${change.direction}`, { percent: change.percent }) })}
        </span>
      ) : null}
    </>
  );
}

function Flag({ text }: { text: string }) {
  return (
    <span className="audio-track__flag" role="img" aria-label={text} title={text}>
      ⚠ {text}
    </span>
  );
}

function VideoChoice({
  task,
  entry,
  match,
  t,
  onChange,
}: {
  task: Task;
  entry: AudioAsset;
  match: AudioMatch | undefined;
  t: TFunction;
  onChange(videoId: string | null): void;
}) {
  const videos = task.videos.filter(isUsable);
  const chosen = match?.videoId ?? '';
  const options: SelectOption[] = [{ value: '', label: t('dubbing.noVideo') }, ...videos.map((video) => ({ value: video.id, label: video.filename }))];
  const tied = match?.reason === 'tie' ? videos.filter((video) => match.tiedWith?.includes(video.id)).map((video) => video.filename) : [];
  const flag = !isUsable(entry) || match === undefined || match.videoId !== null ? '' : tied.length > 0 ? t('dubbing.audioTie', { videos: tied.join(', ') }) : t('dubbing.audioUnmatched');
  return (
    <>
      <Tooltip entry="audioVideo" side="top">
        <Select
          label={t('dubbing.videoOfAudio')}
          width={150}
          tabIndex={-1}
          value={chosen}
          options={options}
          // "No video" clears a manual choice; the name decides again.
          onChange={(value) => onChange(value === '' ? null : value)}
        />
      </Tooltip>
      {flag !== '' ? (
        <span className="audio-track__flag" role="img" aria-label={flag} title={flag}>
          ⚠ {flag}
        </span>
      ) : null}
    </>
  );
}

/** On a video row, pairing by name: a flag when no audio of the task goes to it. */
export function VideoMatchFlag({ taskId, videoId, t }: { taskId: string; videoId: string; t: TFunction }) {
  const unmatched = useAppStore((state) => {
    if (state.settings.pairing !== 'by_name') return false;
    const task = findTask(state.tasks, taskId);
    const video = task?.videos.find((candidate) => candidate.id === videoId);
    return task !== undefined && video !== undefined && isUsable(video) && !taskMatches(task).matchedVideos.has(videoId);
  });
  if (!unmatched) return null;
  const text = t('dubbing.videoUnmatched');
  return (
    <span className="audio-track__flag file-row__match-flag" role="img" aria-label={text} title={text}>
      ⚠
    </span>
  );
}
