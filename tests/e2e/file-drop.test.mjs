// Files dragged from another application onto the real window under Xvfb reach the page as the
// file-drag and file-drop events, with their paths and the drop position; the page stays where it is.
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { findWindow, isolatedHome, waitFor, withDesktopWindow } from './desktop-lib.mjs';
import { dragFilesOnto, hasDragSource } from './drag-lib.mjs';

const binary = process.env.TRACKWELD_BIN;

// Keeps every file-drag/file-drop event the page receives, then hands it on to the page's own handler.
const recordFileEvents = `
  window.__fileEvents = [];
  const deliver = window.__trackweldEvent;
  window.__trackweldEvent = (name, payload) => {
    if (name === 'trackweld://file-drop' || name === 'trackweld://file-drag') window.__fileEvents.push({ name, payload });
    return deliver(name, payload);
  };
  return { width: window.innerWidth, height: window.innerHeight };
`;

test('files dropped from another application reach the page', { timeout: 180_000, skip: !hasDragSource() && 'the drag source is not built' }, async () => {
  assert.ok(binary, 'TRACKWELD_BIN names the built trackweld');
  const home = await isolatedHome();
  const media = await mkdtemp(join(tmpdir(), 'trackweld-drop-'));
  try {
    // Names that must survive the URI list's escaping.
    const files = [join(media, 'clip #1 (final).mp4'), join(media, 'звук 100%.wav')];
    for (const file of files) await writeFile(file, 'not really media');

    await withDesktopWindow({ binary, home }, async ({ xvfb, session }) => {
      await waitFor('the page to take events', () => session.execute('return typeof window.__trackweldEvent === "function";'), {
        timeoutMs: 60_000,
      });
      const viewport = await session.execute(recordFileEvents);
      const window = await findWindow(xvfb.display, /^TrackWeld\b/);

      assert.equal(await dragFilesOnto(xvfb.display, { windowId: window.id, x: 400, y: 300 }, files), 'dropped');
      const events = await waitFor('the file-drop event', async () => {
        const seen = await session.execute('return window.__fileEvents;');
        return seen.some((event) => event.name === 'trackweld://file-drop') ? seen : undefined;
      });

      const drop = events.find((event) => event.name === 'trackweld://file-drop').payload;
      assert.deepEqual(drop.paths, files);
      assert.ok(drop.x >= 0 && drop.x < viewport.width && drop.y >= 0 && drop.y < viewport.height, JSON.stringify(drop));
      assert.ok(Math.abs(drop.x - 400) <= 2 && Math.abs(drop.y - 300) <= 2, `dropped at ${drop.x},${drop.y}`);

      // The drag was followed on its way in and ended with a leave.
      const drags = events.filter((event) => event.name === 'trackweld://file-drag').map((event) => event.payload);
      assert.ok(drags.some((drag) => drag.phase === 'over' && typeof drag.x === 'number' && typeof drag.y === 'number'), JSON.stringify(drags));
      assert.equal(drags.at(-1).phase, 'leave', JSON.stringify(drags));
      assert.ok(drags.length < 40, `${drags.length} drag events for one short drag`);

      // WebKit did not take the drop for itself: no navigation to the file.
      assert.match(await session.currentUrl(), /^app:\/\/localhost\//);
    });
  } finally {
    await rm(media, { recursive: true, force: true });
  }
});
