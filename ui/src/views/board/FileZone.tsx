// One zone of a task card (its videos or its audios): header with clear and browse, then the rows, reordered
// within the zone only — each zone has its own drag context, so a row cannot land in another zone or task.
import { DndContext, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { memo, useCallback, useLayoutEffect, useRef, useState, type DragEvent, type FocusEvent, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { browseIntoZone, DROP_MARKS } from '../../state/flows/fileIntake';
import { getAppStore } from '../../state/flows/appStore';
import type { AudioAsset, FileEntry, MediaKind } from '../../state/rules/types';
import { groupStems } from '../../state/rules/media/stems';
import { Tooltip } from '../controls/Tooltip';
import { boardIntakeContext, carriesFiles } from './fileDrops';
import { FileRow } from './FileRow';
import { onGridKey, ROW_SELECTOR } from './rowGrid';
import { dropOnItem, LIST_MODIFIERS, movedPositions, useSortSensors, useStableIds } from './sorting';
import { clearDragOverZone, setDragOverZone, useZoneDragOver } from './zoneDragOver';
import './FileZone.css';

interface FileZoneProps {
  taskId: string;
  kind: MediaKind;
  entries: readonly FileEntry<unknown>[];
}

const TEXTS = {
  video: { label: 'tasks.videos', clear: 'tasks.clearVideos' },
  audio: { label: 'tasks.audios', clear: 'tasks.clearAudios' },
} as const;

/**
 * Whether the focus is somewhere inside an element: set as it comes in, cleared only when it moves to another
 * element outside, so a focused control that goes away (a removed row) still counts as inside.
 */
function useFocusWithin() {
  const inside = useRef(false);
  const onFocus = () => {
    inside.current = true;
  };
  const onBlur = (event: FocusEvent<HTMLElement>) => {
    const next = event.relatedTarget;
    if (next instanceof Node && !event.currentTarget.contains(next)) inside.current = false;
  };
  return { inside, onFocus, onBlur };
}

/** The audios a zone shows: every file but the second and later files of a stem set that joins. */
function joinedRows(audios: readonly AudioAsset[]): AudioAsset[] {
  const grouping = groupStems(audios);
  const hidden = new Set<AudioAsset>();
  for (const set of grouping.sets) {
    if (set.problem === undefined) for (const member of set.members.slice(1)) hidden.add(member);
  }
  return hidden.size === 0 ? (audios as AudioAsset[]) : audios.filter((audio) => !hidden.has(audio));
}

/** True when nothing holds the focus (what the focused element was has gone from the page). */
const focusIsLost = () => document.activeElement === null || document.activeElement === document.body;

export const FileZone = memo(function FileZone({ taskId, kind, entries }: FileZoneProps) {
  const { t } = useTranslation();
  const draggedOver = useZoneDragOver(taskId, kind);
  // A whole stem set is one row, its first file's: the others are its channels.
  const shown = kind === 'audio' ? joinedRows(entries as AudioAsset[]) : entries;
  const ids = useStableIds(shown);
  const allIds = useStableIds(entries);
  const texts = TEXTS[kind];
  const browseRef = useRef<HTMLButtonElement>(null);
  const focus = useFocusWithin();
  // The last row removed from the keyboard: the focus goes on to the zone's Browse rather than off the page.
  const isEmpty = entries.length === 0;
  useLayoutEffect(() => {
    if (isEmpty && focus.inside.current && focusIsLost()) browseRef.current?.focus();
  }, [isEmpty, focus.inside]);

  const clear = () => {
    const state = getAppStore().getState();
    if (kind === 'video') state.clearVideos(taskId);
    else state.clearAudios(taskId);
  };
  const browse = () => {
    browseIntoZone(boardIntakeContext(), taskId, kind).catch((error: unknown) => console.error('browse failed', error));
  };

  // HTML5 file drags (a browser, or a window that reports them to the page): the tint follows the pointer.
  const onDragEnter = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    setDragOverZone(taskId, kind);
  };
  const onDragLeave = (event: DragEvent) => {
    if (event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget)) return;
    clearDragOverZone(taskId, kind);
  };

  return (
    <div
      className={draggedOver ? `file-zone file-zone--${kind} file-zone--over` : `file-zone file-zone--${kind}`}
      {...{ [DROP_MARKS.zoneKind]: kind }}
      onDragEnter={onDragEnter}
      onDragOver={onDragEnter}
      onDragLeave={onDragLeave}
      onDrop={() => clearDragOverZone()}
      onFocus={focus.onFocus}
      onBlur={focus.onBlur}
    >
      <div className="file-zone__header">
        <span className="file-zone__label">{t(texts.label)}</span>
        {entries.length > 0 ? (
          <span className="file-zone__count mono">{entries.length}</span>
        ) : null}
        <span className="file-zone__spacer" />
        {entries.length > 0 ? (
          <Tooltip text={t(texts.clear)} side="top">
            <button type="button" className="icon-btn file-zone__clear" aria-label={t(texts.clear)} onClick={clear}>
              ✕
            </button>
          </Tooltip>
        ) : null}
        <button ref={browseRef} type="button" className="btn btn-ghost file-zone__browse" onClick={browse}>
          {t('common.browse')}
        </button>
      </div>
      {entries.length === 0 ? (
        <div className="file-zone__placeholder">{t(draggedOver ? 'tasks.dropHint' : 'tasks.empty')}</div>
      ) : (
        <ZoneRows taskId={taskId} kind={kind} ids={ids} allIds={allIds} label={t(texts.label)} />
      )}
    </div>
  );
});

// The rows depend on the order of the ids only: a change inside one entry re-renders that row (it reads its own
// entry) and leaves the list and its drag context alone.
const ZoneRows = memo(function ZoneRows({ taskId, kind, ids, allIds, label }: { taskId: string; kind: MediaKind; ids: string[]; allIds: string[]; label: string }) {
  const { t, i18n } = useTranslation();
  const gridRef = useRef<HTMLUListElement>(null);
  const { currentId, onFocus, onBlur } = useCurrentRow(ids, gridRef);
  const language = i18n.language === 'ru' ? 'ru' : 'en';
  const sensors = useSortSensors();
  const onDragEnd = useCallback(
    (event: DragEndEvent) => {
      const shownMove = movedPositions(event, ids);
      if (!shownMove) return;
      // Places among the shown rows, as places in the zone's whole list (a joined set's other files are not shown).
      const moved = { from: allIds.indexOf(ids[shownMove.from]!), to: allIds.indexOf(ids[shownMove.to]!) };
      const state = getAppStore().getState();
      if (kind === 'video') state.reorderVideos(taskId, moved.from, moved.to);
      else state.reorderAudios(taskId, moved.from, moved.to);
    },
    [ids, allIds, kind, taskId],
  );
  return (
    <DndContext sensors={sensors} collisionDetection={dropOnItem} modifiers={LIST_MODIFIERS} onDragEnd={onDragEnd}>
      <SortableContext items={ids} strategy={verticalListSortingStrategy}>
        <ul
          ref={gridRef}
          className="file-zone__rows"
          role="grid"
          aria-label={label}
          aria-rowcount={ids.length}
          onKeyDown={(event) => onGridKey(event, gridRef.current)}
          onFocus={onFocus}
          onBlur={onBlur}
        >
          {ids.map((id) => (
            <FileRow key={id} taskId={taskId} kind={kind} entryId={id} t={t} language={language} isCurrent={id === currentId} />
          ))}
        </ul>
      </SortableContext>
    </DndContext>
  );
});

/**
 * The list's current row, its one Tab stop: the row the focus was in last (the first row before that). When the
 * focused row goes (removed from the keyboard), the row now at its place takes the focus.
 */
function useCurrentRow(ids: readonly string[], gridRef: RefObject<HTMLUListElement | null>) {
  const [current, setCurrent] = useState<string | null>(null);
  const currentId = current !== null && ids.includes(current) ? current : (ids[0] ?? null);
  const previousIds = useRef(ids);
  const focus = useFocusWithin();

  useLayoutEffect(() => {
    const before = previousIds.current;
    previousIds.current = ids;
    if (!focus.inside.current || !focusIsLost() || current === null || ids.includes(current)) return;
    const rows = gridRef.current?.querySelectorAll<HTMLElement>(ROW_SELECTOR) ?? [];
    const place = Math.min(Math.max(0, before.indexOf(current)), rows.length - 1);
    rows[place]?.focus();
  }, [ids, current, gridRef, focus.inside]);

  const onFocus = (event: FocusEvent<HTMLUListElement>) => {
    focus.onFocus();
    const row = (event.target as HTMLElement).closest<HTMLElement>('[role="row"]');
    const id = row?.dataset.entryId;
    if (id !== undefined && id !== current) setCurrent(id);
  };
  return { currentId, onFocus, onBlur: focus.onBlur };
}
