// The drag settings shared by task cards and file rows: a 5-pixel threshold before a drag starts, keyboard
// sorting, movement along the list only, and a drop that counts only over an item.
import {
  closestCenter,
  KeyboardSensor,
  PointerSensor,
  pointerWithin,
  useSensor,
  useSensors,
  type CollisionDetection,
  type DragEndEvent,
  type Modifier,
} from '@dnd-kit/core';
import { sortableKeyboardCoordinates } from '@dnd-kit/sortable';
import { useMemo } from 'react';

// Constant options keep the sensor list the same between renders; a new list would re-render every item.
const POINTER_OPTIONS = { activationConstraint: { distance: 5 } };
const KEYBOARD_OPTIONS = { coordinateGetter: sortableKeyboardCoordinates };

export function useSortSensors() {
  return useSensors(useSensor(PointerSensor, POINTER_OPTIONS), useSensor(KeyboardSensor, KEYBOARD_OPTIONS));
}

// A pointer released between items or outside the list drops on nothing; the keyboard has no pointer, so it
// moves to the nearest item.
export const dropOnItem: CollisionDetection = (args) => (args.pointerCoordinates ? pointerWithin(args) : closestCenter(args));

export const alongList: Modifier = ({ transform }) => ({ ...transform, x: 0 });
export const LIST_MODIFIERS: Modifier[] = [alongList];

/** Positions of a finished drag, or null when it ended on itself or on nothing. */
export function movedPositions(event: DragEndEvent, ids: readonly string[]): { from: number; to: number } | null {
  const { active, over } = event;
  if (!over || over.id === active.id) return null;
  const from = ids.indexOf(String(active.id));
  const to = ids.indexOf(String(over.id));
  return from < 0 || to < 0 ? null : { from, to };
}

/** The same array for the same ids, so the sortable items are not told of a change that is none. */
export function useStableIds(entries: readonly { id: string }[]): string[] {
  const key = entries.map((entry) => entry.id).join('\n');
  return useMemo(() => (key === '' ? [] : key.split('\n')), [key]);
}
