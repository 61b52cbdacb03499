// Files dropped from the system onto the page. In the desktop window the backend reports the dropped paths and
// the position as events; the element under that position tells the task and zone. In a browser a drop never
// gives paths, so the page only keeps the browser from opening the file and says why nothing was added.
import { getAppStore } from '../../state/flows/appStore';
import {
  dropTargetOf,
  handleFileDrop,
  intakeContextOf,
  listenToWindowFileEvents,
  type FileDragPayload,
  type FileDropPayload,
  type IntakeContext,
} from '../../state/flows/fileIntake';
import { systemEntryDeps } from '../../state/rules/intake/tasks';
import { i18n } from '../../texts/i18n';
import { clearDragOverZone, setDragOverZone } from './zoneDragOver';

/** What the browse and drop flows need, bound to the application's store and backend. */
export function boardIntakeContext(): IntakeContext {
  return intakeContextOf(getAppStore(), systemEntryDeps, (key, params) => i18n.t(key, params as Record<string, unknown>) as string);
}

function inDesktopWindow(): boolean {
  return Boolean(window.webkit?.messageHandlers?.invoke);
}

function isPoint(value: unknown): value is { x: number; y: number } {
  const point = value as { x?: unknown; y?: unknown } | null;
  return typeof point?.x === 'number' && typeof point.y === 'number' && Number.isFinite(point.x) && Number.isFinite(point.y);
}

const elementAt = (x: number, y: number): Element | null => document.elementFromPoint(x, y);

/** The zone under a point marks itself as dragged over; a disabled task takes no files and shows nothing. */
export function markDragOverAt(x: number, y: number): void {
  const target = dropTargetOf(elementAt(x, y));
  if (target.taskId !== null && target.zoneKind !== null && !target.taskDisabled) setDragOverZone(target.taskId, target.zoneKind);
  else clearDragOverZone();
}

/** Adds the paths dropped at a point to the task and zone found there. */
export async function dropPathsAt(ctx: IntakeContext, paths: readonly string[], x: number, y: number): Promise<void> {
  clearDragOverZone();
  await handleFileDrop(ctx, paths, dropTargetOf(elementAt(x, y)));
}

function onWindowDrop(payload: unknown): void {
  const drop = payload as Partial<FileDropPayload> | null;
  const dropped: unknown = drop?.paths;
  if (!isPoint(drop) || !Array.isArray(dropped)) {
    clearDragOverZone();
    return;
  }
  const paths = dropped.filter((path): path is string => typeof path === 'string');
  dropPathsAt(boardIntakeContext(), paths, drop.x, drop.y).catch((error: unknown) => {
    console.error('file drop failed', error);
  });
}

function onWindowDrag(payload: unknown): void {
  const drag = payload as Partial<FileDragPayload> | null;
  if (drag?.phase === 'over' && isPoint(drag)) markDragOverAt(drag.x, drag.y);
  else clearDragOverZone();
}

/** True for a drag that carries files from outside the page. */
export function carriesFiles(event: DragEvent | { dataTransfer: DataTransfer | null }): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes('Files');
}

/** Starts listening for dropped files; the returned function stops it. */
export function installFileDrops(): () => void {
  const desktop = inDesktopWindow();
  const unsubscribes: Array<() => void> = [];

  if (desktop) unsubscribes.push(listenToWindowFileEvents(onWindowDrop, onWindowDrag));

  // Without this the page would be replaced by the dropped file.
  const onDragOver = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
  };
  const onDrop = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    clearDragOverZone();
    if (!desktop) {
      getAppStore().getState().addNotification({ level: 'info', i18nKey: 'notifications.browserDropUnsupported', ttlMs: 5000 });
    }
  };
  // Leaving the page itself (no element to enter next) ends any zone's mark.
  const onDragLeave = (event: DragEvent) => {
    if (event.relatedTarget === null) clearDragOverZone();
  };
  document.addEventListener('dragover', onDragOver);
  document.addEventListener('drop', onDrop);
  document.addEventListener('dragleave', onDragLeave);

  return () => {
    for (const unsubscribe of unsubscribes.splice(0)) unsubscribe();
    document.removeEventListener('dragover', onDragOver);
    document.removeEventListener('drop', onDrop);
    document.removeEventListener('dragleave', onDragLeave);
    clearDragOverZone();
  };
}
