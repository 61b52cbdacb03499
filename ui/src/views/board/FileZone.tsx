// One zone of a task card (its videos or its audios): header with clear and browse, then the rows, reordered
// within the zone only — each zone has its own drag context, so a row cannot land in another zone or task.
import { DndContext, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { memo, useCallback, type DragEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { browseIntoZone, DROP_MARKS } from '../../state/flows/fileIntake';
import { getAppStore } from '../../state/flows/appStore';
import type { FileEntry, MediaKind } from '../../state/rules/types';
import { Tooltip } from '../shell/Tooltip';
import { boardIntakeContext, carriesFiles } from './fileDrops';
import { FileRow } from './FileRow';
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

export const FileZone = memo(function FileZone({ taskId, kind, entries }: FileZoneProps) {
  const { t } = useTranslation();
  const draggedOver = useZoneDragOver(taskId, kind);
  const ids = useStableIds(entries);
  const texts = TEXTS[kind];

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
        <button type="button" className="btn btn-ghost file-zone__browse" onClick={browse}>
          {t('common.browse')}
        </button>
      </div>
      {entries.length === 0 ? (
        <div className="file-zone__placeholder">{t(draggedOver ? 'tasks.dropHint' : 'tasks.empty')}</div>
      ) : (
        <ZoneRows taskId={taskId} kind={kind} ids={ids} />
      )}
    </div>
  );
});

// The rows depend on the order of the ids only: a change inside one entry re-renders that row (it reads its own
// entry) and leaves the list and its drag context alone.
const ZoneRows = memo(function ZoneRows({ taskId, kind, ids }: { taskId: string; kind: MediaKind; ids: string[] }) {
  const { t, i18n } = useTranslation();
  const language = i18n.language === 'ru' ? 'ru' : 'en';
  const sensors = useSortSensors();
  const onDragEnd = useCallback(
    (event: DragEndEvent) => {
      const moved = movedPositions(event, ids);
      if (!moved) return;
      const state = getAppStore().getState();
      if (kind === 'video') state.reorderVideos(taskId, moved.from, moved.to);
      else state.reorderAudios(taskId, moved.from, moved.to);
    },
    [ids, kind, taskId],
  );
  return (
    <DndContext sensors={sensors} collisionDetection={dropOnItem} modifiers={LIST_MODIFIERS} onDragEnd={onDragEnd}>
      <SortableContext items={ids} strategy={verticalListSortingStrategy}>
        <ul className="file-zone__rows">
          {ids.map((id) => (
            <FileRow key={id} taskId={taskId} kind={kind} entryId={id} t={t} language={language} />
          ))}
        </ul>
      </SortableContext>
    </DndContext>
  );
});
