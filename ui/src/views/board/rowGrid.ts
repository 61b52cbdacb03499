// The keyboard of a file list, as the grid pattern has it: the list is one Tab stop (its current row), Up and Down
// move between rows (PageUp/PageDown by ten, Home/End to the first and the last), Right and Left walk the row's own
// controls (reorder, on/off, reveal, remove, and on an audio row its language, offset and video), and Escape goes
// from a control back to its row. A control keeps the keys it needs itself: an open list its arrows, the offset
// field its Up/Down steps and its caret, the reorder grip its arrows during a keyboard drag.

export const ROW_SELECTOR = ':scope > [role="row"]';

/** Where the focus is in a list: a row, and in it a control (-1: the row itself). */
export interface GridPosition {
  row: number;
  column: number;
}

const PAGE_ROWS = 10;

/** Where a key moves the focus from `at`, or null for a key the list leaves alone. */
export function gridTarget(key: string, at: GridPosition, rowCount: number, columnCount: (row: number) => number): GridPosition | null {
  if (rowCount === 0) return null;
  const toRow = (row: number): GridPosition => {
    const target = Math.min(rowCount - 1, Math.max(0, row));
    return { row: target, column: Math.min(at.column, columnCount(target) - 1) };
  };
  switch (key) {
    case 'ArrowDown':
      return toRow(at.row + 1);
    case 'ArrowUp':
      return toRow(at.row - 1);
    case 'PageDown':
      return toRow(at.row + PAGE_ROWS);
    case 'PageUp':
      return toRow(at.row - PAGE_ROWS);
    case 'Home':
      return { row: 0, column: -1 };
    case 'End':
      return { row: rowCount - 1, column: -1 };
    case 'ArrowRight':
      return { row: at.row, column: Math.min(columnCount(at.row) - 1, at.column + 1) };
    case 'ArrowLeft':
      return { row: at.row, column: Math.max(-1, at.column - 1) };
    case 'Escape':
      return at.column >= 0 ? { row: at.row, column: -1 } : null;
    default:
      return null;
  }
}

/** The row's own controls in reading order: what Right and Left walk through. */
export function rowControls(row: Element): HTMLElement[] {
  return [...row.querySelectorAll<HTMLElement>('button, input, select, textarea')].filter(
    (control) => !control.matches(':disabled') && control.closest('.stepper-buttons, [role="listbox"]') === null,
  );
}

/** True when the focused control uses this key itself. */
function controlKeepsKey(control: HTMLElement, key: string): boolean {
  if (control.getAttribute('aria-pressed') === 'true' || control.getAttribute('aria-expanded') === 'true') return true;
  if (control instanceof HTMLInputElement && control.type === 'text') {
    if (key === 'Home' || key === 'End') return true;
    const { selectionStart, selectionEnd, value } = control;
    // Left and Right move the caret, and leave the field only from its edge.
    if (key === 'ArrowLeft') return selectionStart !== 0 || selectionEnd !== 0;
    if (key === 'ArrowRight') return selectionStart !== value.length || selectionEnd !== value.length;
  }
  return false;
}

interface GridKey {
  key: string;
  target: EventTarget;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  defaultPrevented: boolean;
  preventDefault(): void;
}

/** The list's key handler: moves the focus and takes the key, or leaves it to the control and the page. */
export function onGridKey(event: GridKey, grid: HTMLElement | null): void {
  if (!grid || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  const focused = event.target as HTMLElement;
  const rows = [...grid.querySelectorAll<HTMLElement>(ROW_SELECTOR)];
  const row = rows.findIndex((candidate) => candidate.contains(focused));
  if (row < 0) return;
  const column = focused === rows[row] ? -1 : rowControls(rows[row]!).indexOf(focused);
  if (focused !== rows[row] && (column < 0 || controlKeepsKey(focused, event.key))) return;
  const next = gridTarget(event.key, { row, column }, rows.length, (index) => rowControls(rows[index]!).length);
  if (next === null) return;
  event.preventDefault();
  const target = rows[next.row]!;
  (next.column < 0 ? target : rowControls(target)[next.column])?.focus();
}
