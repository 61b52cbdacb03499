// The task board: the scrolling column of task cards, reordered by their grips, and the button that adds one.
import { DndContext, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { useShallow } from 'zustand/react/shallow';
import { getAppStore, useAppStore } from '../../state/flows/appStore';
import { Tooltip } from '../controls/Tooltip';
import { TaskCard } from './TaskCard';
import { dropOnItem, LIST_MODIFIERS, movedPositions, useSortSensors } from './sorting';
import './TaskBoard.css';

const addTask = () => getAppStore().getState().addTask();

export function TaskBoard() {
  const { t } = useTranslation();
  // Only the order of the tasks: a change inside a task re-renders that card alone.
  const taskIds = useAppStore(useShallow((state) => state.tasks.map((task) => task.id)));
  const sensors = useSortSensors();

  const onDragEnd = useCallback(
    (event: DragEndEvent) => {
      const moved = movedPositions(event, taskIds);
      if (moved) getAppStore().getState().reorderTasks(moved.from, moved.to);
    },
    [taskIds],
  );

  return (
    <div className="task-board">
      <DndContext sensors={sensors} collisionDetection={dropOnItem} modifiers={LIST_MODIFIERS} onDragEnd={onDragEnd}>
        <SortableContext items={taskIds} strategy={verticalListSortingStrategy}>
          {taskIds.map((id) => (
            <TaskCard key={id} taskId={id} />
          ))}
        </SortableContext>
      </DndContext>
      <Tooltip entry="addTask" side="bottom" className="task-board__add-wrap">
        <button type="button" className="task-board__add" onClick={addTask}>
          {t('controls.addTask')}
        </button>
      </Tooltip>
    </div>
  );
}
