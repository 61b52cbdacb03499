// The main window's smoke in the real desktop window under Xvfb: files dragged from another application land in
// the zone under the pointer, are probed by the real ffprobe, and the board and status bar follow.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { findWindow, isolatedHome, screenshot, waitFor, withDesktopWindow } from './desktop-lib.mjs';
import { makeMediaFolder, screenshotFolder } from './window-lib.mjs';

const binary = process.env.TRACKWELD_BIN;
const dragLib = new URL('./drag-lib.mjs', import.meta.url);
const { dragFilesOnto, hasDragSource } = existsSync(dragLib) ? await import(dragLib) : { hasDragSource: () => false };

// The centre of the first element matching `css`, in the page's CSS pixels.
const centreOf = `
  const box = document.querySelector(arguments[0])?.getBoundingClientRect();
  return box ? { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) } : null;
`;
const textsOf = 'return [...document.querySelectorAll(arguments[0])].map((element) => element.textContent.trim());';

test('files dropped on the real window land in the zone under the pointer', { timeout: 240_000, skip: !hasDragSource() && 'the drag source is not built' }, async () => {
  assert.ok(binary, 'TRACKWELD_BIN names the built trackweld');
  const home = await isolatedHome();
  await withDesktopWindow({ binary, home }, async ({ xvfb, session }) => {
    const media = await makeMediaFolder(home.home);
    await session.waitForText('footer .status-ffmpeg', (text) => text === 'ffmpeg ✓', { timeoutMs: 60_000 });
    const window = await findWindow(xvfb.display, /^TrackWeld$/);

    const zone = (kind) => `[data-task-id] [data-zone-kind="${kind}"]`;
    const texts = (css) => session.execute(textsOf, [css]);
    const waitForTexts = (css, expected) =>
      waitFor(`${css} to read ${expected}`, async () => JSON.stringify(await texts(css)) === JSON.stringify(expected));
    const drop = async (css, files) => {
      const point = await session.execute(centreOf, [css]);
      assert.ok(point, `${css} is on the page`);
      assert.equal(await dragFilesOnto(xvfb.display, { windowId: window.id, ...point }, files), 'dropped');
    };

    await drop(zone('video'), [join(media, 'Clip.mp4')]);
    await waitForTexts(`${zone('video')} .file-row__duration`, ['0:03']);
    // The audios go to the audio zone they were dropped on; a file that is not media is flagged, not probed.
    await drop(zone('audio'), [join(media, 'DubA.wav'), join(media, 'DubB.wav'), join(media, 'Broken.mp4')]);
    await waitForTexts(`${zone('audio')} .file-row__duration`, ['0:02', '0:04']);
    await waitForTexts(`${zone('video')} .file-row__name`, ['Clip.mp4', 'Broken.mp4']);
    await waitForTexts('[data-task-id] .pairing-badge', ['1×N = 2']);
    await waitForTexts('footer .status-counts > span', ['Задачи: 1/1', 'Видео: 1', 'Аудио: 2', 'Операций: 2', 'Ошибки: 1']);

    const shots = await screenshotFolder();
    assert.ok((await screenshot(xvfb.display, join(shots, 'desktop-window-after-drops.png'))) > 0);
    console.log(`screenshots: ${shots}`);
  });
});
