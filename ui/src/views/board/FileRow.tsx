// One file of a zone: grip, checkbox, status, name, duration, reveal and remove. Each row reads its own entry
// from the store, so switching one file re-renders that row alone. A row is a row of its zone's grid (rowGrid.ts):
// its controls are no Tab stops of their own, and the row is one only while it is the list's current row.
import { useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { memo, useCallback } from 'react';
import type { TFunction } from 'i18next';
import type { Language } from '../../state/rules/settings/preferences';
import { showInFileManager } from '../../state/flows/desktop';
import { getAppStore, useAppStore } from '../../state/flows/appStore';
import type { AudioAsset, FileEntry, MediaKind, Task } from '../../state/rules/types';
import { AudioTrackControls, VideoMatchFlag } from './AudioTrackControls';
import { tooltipText } from '../../texts/tooltips';
import { Tooltip } from '../controls/Tooltip';
import { durationText, errorText, isInvalid } from './boardText';
import { FolderIcon } from './icons';
import './grip.css';
import './FileRow.css';

interface FileRowProps {
  taskId: string;
  kind: MediaKind;
  entryId: string;
  /** The list's translator: one `useTranslation` per zone instead of one per row keeps large boards quick to open. */
  t: TFunction;
  language: Language;
  /** The list's current row: its one Tab stop. */
  isCurrent: boolean;
}

type ShownEntry = FileEntry<{ durationSec?: number | null }>;

// Every row looks its entry up after each store change; one index per task list makes that a map lookup
// instead of a search through the tasks and their files.
const entryIndexes = new WeakMap<readonly Task[], Map<string, ShownEntry>>();

function entryIndex(tasks: readonly Task[]): Map<string, ShownEntry> {
  let index = entryIndexes.get(tasks);
  if (!index) {
    index = new Map();
    for (const task of tasks) {
      for (const entry of task.videos) index.set(`${task.id}/video/${entry.id}`, entry);
      for (const entry of task.audios) index.set(`${task.id}/audio/${entry.id}`, entry);
    }
    entryIndexes.set(tasks, index);
  }
  return index;
}

const reveal = (path: string) => {
  showInFileManager(path);
};

/** The row's turning on and off and its removal, from whichever zone it is in. */
function useRowActions(kind: MediaKind, taskId: string, entryId: string) {
  const toggle = useCallback(() => {
    const state = getAppStore().getState();
    if (kind === 'video') state.toggleVideoEnabled(taskId, entryId);
    else state.toggleAudioEnabled(taskId, entryId);
  }, [kind, taskId, entryId]);
  const remove = useCallback(() => {
    const state = getAppStore().getState();
    if (kind === 'video') state.removeVideo(taskId, entryId);
    else state.removeAudio(taskId, entryId);
  }, [kind, taskId, entryId]);
  return { toggle, remove };
}

function rowClasses(kind: MediaKind, invalid: boolean, enabled: boolean, dragging: boolean): string {
  const classes = ['file-row', `file-row--${kind}`];
  if (invalid) classes.push('file-row--invalid');
  else if (!enabled) classes.push('file-row--off');
  if (dragging) classes.push('file-row--dragging');
  return classes.join(' ');
}

/** The status cell: why a file cannot be used, a spinner while it is probed, a mark for a failed probe. */
function rowStatus(entry: ShownEntry, invalid: boolean, problem: string, t: TFunction) {
  if (invalid) {
    return (
      <Tooltip text={problem} side="right" className="file-row__status" role="gridcell">
        <span className="file-row__warn" role="img" aria-label={problem}>
          ⚠
        </span>
      </Tooltip>
    );
  }
  if (entry.status === 'analyzing') {
    return (
      <span className="file-row__status" role="gridcell">
        <span className="spinner" role="img" aria-label={t('tasks.probing')} />
      </span>
    );
  }
  if (entry.status === 'error') {
    return (
      <span className="file-row__status file-row__bang" role="gridcell">
        !
      </span>
    );
  }
  return <span className="file-row__status" role="gridcell" />;
}

function revealButton(path: string, label: string) {
  return (
    <Tooltip entry="revealInFinder" side="left" role="gridcell">
      <button type="button" tabIndex={-1} className="icon-btn file-row__reveal" aria-label={label || undefined} onClick={() => reveal(path)}>
        <FolderIcon />
      </button>
    </Tooltip>
  );
}

export const FileRow = memo(function FileRow({ taskId, kind, entryId, t, language, isCurrent }: FileRowProps) {
  const key = `${taskId}/${kind}/${entryId}`;
  const entry = useAppStore((state) => entryIndex(state.tasks).get(key));
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id: entryId,
  });
  // Labels in the language of the texts: a store subscription per row for them would tax every store change.
  const reorderLabel = tooltipText('reorderFile', language);
  const revealLabel = tooltipText('revealInFinder', language);

  const { toggle, remove } = useRowActions(kind, taskId, entryId);

  // Gone already: the list drops this row in the same update.
  if (!entry) return null;
  const invalid = isInvalid(entry);
  const problem = errorText(entry.errorReason, t);
  const checkboxTip = invalid
    ? { text: problem || undefined, entry: 'invalidAsset' }
    : { entry: entry.enabled ? 'fileEnabled' : 'fileDisabled' };

  return (
    <li
      ref={setNodeRef}
      role="row"
      tabIndex={isCurrent ? 0 : -1}
      aria-label={entry.filename}
      data-entry-id={entryId}
      className={rowClasses(kind, invalid, entry.enabled, isDragging)}
      style={{ transform: CSS.Translate.toString(transform), transition }}
    >
      <Tooltip entry="reorderFile" side="left" role="gridcell">
        <button
          type="button"
          ref={setActivatorNodeRef}
          className="grip file-row__grip"
          {...attributes}
          {...listeners}
          tabIndex={-1}
          aria-label={reorderLabel || undefined}
        >
          ⠿
        </button>
      </Tooltip>
      <Tooltip {...checkboxTip} side="top" role="gridcell">
        <input
          type="checkbox"
          tabIndex={-1}
          className="file-row__check"
          checked={entry.enabled}
          disabled={invalid}
          onChange={toggle}
          aria-label={entry.filename}
        />
      </Tooltip>
      {rowStatus(entry, invalid, problem, t)}
      <Tooltip text={entry.path} side="top" className="file-row__name-wrap" role="gridcell">
        <span className="file-row__name">{entry.filename}</span>
      </Tooltip>
      <span className="file-row__duration" role="gridcell">
        {durationText(entry, t)}
      </span>
      {invalid ? <span className="file-row__slot" role="gridcell" /> : revealButton(entry.path, revealLabel)}
      <Tooltip entry="assetRemove" side="left" role="gridcell">
        <button type="button" tabIndex={-1} className="icon-btn file-row__remove" aria-label={t('common.remove')} onClick={remove}>
          ×
        </button>
      </Tooltip>
      {kind === 'audio' && !invalid ? <AudioTrackControls taskId={taskId} entry={entry as AudioAsset} t={t} /> : null}
      {kind === 'video' && !invalid ? <VideoMatchFlag taskId={taskId} videoId={entryId} t={t} /> : null}
    </li>
  );
});
