// Which zone something is being dragged over. Files dragged from the system (reported by the window) and HTML5
// drags in a browser both set it; each zone subscribes to its own yes/no, so a drag only re-renders the zones it
// enters and leaves.
import { useSyncExternalStore } from 'react';
import type { MediaKind } from '../../state/rules/types';

let current: string | null = null;
const listeners = new Set<() => void>();

const keyOf = (taskId: string, kind: MediaKind) => `${taskId}\u0000${kind}`;

function publish(next: string | null): void {
  if (next === current) return;
  current = next;
  for (const listener of [...listeners]) listener();
}

export function setDragOverZone(taskId: string, kind: MediaKind): void {
  publish(keyOf(taskId, kind));
}

/** Clears the mark; with a zone given, only when that zone holds it (a late leave must not clear a newer enter). */
export function clearDragOverZone(taskId?: string, kind?: MediaKind): void {
  if (taskId !== undefined && kind !== undefined && current !== keyOf(taskId, kind)) return;
  publish(null);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useZoneDragOver(taskId: string, kind: MediaKind): boolean {
  const key = keyOf(taskId, kind);
  return useSyncExternalStore(subscribe, () => current === key);
}
