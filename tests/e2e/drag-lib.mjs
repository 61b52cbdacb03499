// Files dragged onto the real window from another application, with the X drag-and-drop protocol:
// tests/tools/drag_source.cpp (built beside trackweld as tests/trackweld_drag_source) presses on its
// own small window, moves the pointer onto the target and releases.
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';

const execFileAsync = promisify(execFile);

/** The drag source program: TRACKWELD_DRAG_SOURCE, else the one built beside TRACKWELD_BIN. */
export function dragSourceBinary() {
  if (process.env.TRACKWELD_DRAG_SOURCE) return process.env.TRACKWELD_DRAG_SOURCE;
  const binary = process.env.TRACKWELD_BIN;
  return binary ? join(dirname(binary), 'tests', 'trackweld_drag_source') : undefined;
}

export function hasDragSource() {
  const binary = dragSourceBinary();
  return binary !== undefined && existsSync(binary);
}

/** A window's position and size on the screen ({x, y, width, height}), from xwininfo. */
export async function windowGeometry(display, windowId) {
  const { stdout } = await execFileAsync('xwininfo', ['-id', windowId], { env: { ...process.env, DISPLAY: display } });
  const field = (label) => Number.parseInt(new RegExp(`${label}:\\s+(-?\\d+)`).exec(stdout)?.[1] ?? 'NaN', 10);
  return {
    x: field('Absolute upper-left X'),
    y: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
  };
}

/**
 * Drags `paths` (absolute) from another application and drops them at `x`, `y`: coordinates inside
 * the window `windowId` (xwininfo's id, "0x…") when it is given, else on the screen. Resolves once the
 * drop was taken; rejects with the drag source's account when it was not.
 */
export async function dragFilesOnto(display, { windowId, x, y }, paths) {
  let screenX = x;
  let screenY = y;
  if (windowId !== undefined) {
    const window = await windowGeometry(display, windowId);
    screenX += window.x;
    screenY += window.y;
  }
  const binary = dragSourceBinary();
  if (!binary) throw new Error('no drag source: set TRACKWELD_BIN or TRACKWELD_DRAG_SOURCE');
  try {
    const { stdout } = await execFileAsync(binary, [String(screenX), String(screenY), ...paths], {
      env: { ...process.env, DISPLAY: display, GSETTINGS_BACKEND: 'memory' },
      timeout: 40_000,
    });
    return stdout.trim();
  } catch (error) {
    throw new Error(`the drag did not end in a drop: ${error.stdout ?? ''}${error.stderr ?? error.message}`);
  }
}
