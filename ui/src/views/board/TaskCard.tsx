// One task: its header (enable, pairing badge, duplicate, delete) and its two file zones.
import { useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { memo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { DROP_MARKS } from '../../state/flows/fileIntake';
import { getAppStore, useAppStore } from '../../state/flows/appStore';
import { Tooltip, useTooltip } from '../controls/Tooltip';
import { pairingBadge } from './boardText';
import { matchedCount } from './AudioTrackControls';
import { FileZone } from './FileZone';
import { CopyIcon } from './icons';
import './grip.css';
import './TaskCard.css';

const ops = () => getAppStore().getState();

export const TaskCard = memo(function TaskCard({ taskId }: { taskId: string }) {
  const { t } = useTranslation();
  const task = useAppStore((state) => state.tasks.find((candidate) => candidate.id === taskId));
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id: taskId,
  });
  const reorderLabel = useTooltip('reorderTask');
  const duplicateLabel = useTooltip('taskDuplicate');
  const byName = useAppStore((state) => state.settings.pairing === 'by_name');

  if (!task) return null;
  const title = t('tasks.taskTitle', { index: task.index + 1 });
  const badge = byName ? matchedBadge(task, t) : pairingBadge(task, t);
  const hasFiles = task.videos.length + task.audios.length > 0;

  const classes = ['task-card', `task-card--${task.status}`];
  if (!task.enabled) classes.push('task-card--disabled');
  if (isDragging) classes.push('task-card--dragging');

  return (
    <section
      ref={setNodeRef}
      className={classes.join(' ')}
      aria-label={title}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      {...{ [DROP_MARKS.taskId]: taskId, [DROP_MARKS.taskDisabled]: task.enabled ? undefined : 'true' }}
    >
      <header className="task-card__header">
        <Tooltip entry="reorderTask" side="right">
          <button
            type="button"
            ref={setActivatorNodeRef}
            className="grip task-card__grip"
            {...attributes}
            {...listeners}
            aria-label={reorderLabel || undefined}
          >
            ⠿
          </button>
        </Tooltip>
        <Tooltip entry="taskToggle" side="right">
          <label className="task-card__title">
            <input type="checkbox" checked={task.enabled} onChange={() => ops().toggleTask(taskId)} />
            <span>{title}</span>
          </label>
        </Tooltip>
        <span className={badge.active ? 'pairing-badge pairing-badge--active' : 'pairing-badge'}>{badge.text}</span>
        <span className="task-card__spacer" />
        <Tooltip entry="taskDuplicate" side="top">
          <button type="button" className="icon-btn" aria-label={duplicateLabel || undefined} onClick={() => ops().duplicateTask(taskId)}>
            <CopyIcon />
          </button>
        </Tooltip>
        <DeleteControl taskId={taskId} first={task.index === 0} hasFiles={hasFiles} />
      </header>
      <div className="task-card__zones">
        <FileZone taskId={taskId} kind="video" entries={task.videos} />
        <FileZone taskId={taskId} kind="audio" entries={task.audios} />
      </div>
    </section>
  );
});

/** Pairing by name, the badge counts the audios that go to a video. */
function matchedBadge(task: Parameters<typeof matchedCount>[0], t: (key: string, params?: Record<string, unknown>) => string) {
  const { matched, total } = matchedCount(task);
  return { text: t('dubbing.matchedBadge', { matched, total }), active: matched > 0 && task.enabled };
}

/** Deleting a card that holds files takes a second click on "Yes"; the first card cannot be deleted. */
function DeleteControl({ taskId, first, hasFiles }: { taskId: string; first: boolean; hasFiles: boolean }) {
  const { t } = useTranslation();
  const [confirming, setConfirming] = useState(false);
  const deleteLabel = useTooltip('taskDelete');
  const remove = () => {
    if (hasFiles && !confirming) setConfirming(true);
    else ops().removeTask(taskId);
  };
  if (first) return null;
  return confirming ? (
    <span className="task-card__confirm">
      <button type="button" className="btn btn-danger task-card__confirm-yes" onClick={() => ops().removeTask(taskId)}>
        ✓ Да
      </button>
      <button type="button" className="icon-btn" aria-label={t('common.cancel')} onClick={() => setConfirming(false)}>
        ✕
      </button>
    </span>
  ) : (
    <Tooltip entry="taskDelete" side="top">
      <button type="button" className="icon-btn task-card__delete" aria-label={deleteLabel || t('common.delete')} onClick={remove}>
        ✕
      </button>
    </Tooltip>
  );
}
