// A dubbing delivery in the real window under Xvfb, driven by WebKitWebDriver: two episodes and three dubs dropped
// from another application, "Match by name", "One file per video", "Keep original audio", a run, and the outputs'
// audio tracks read back with ffprobe.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { centreOf, findWindow, isolatedHome, pageShot, waitFor, withDesktopWindow } from './desktop-lib.mjs';
import { dragFilesOnto, hasDragSource } from './drag-lib.mjs';
import { audioLayout, makeSeason, probeStreams } from './dubbing-lib.mjs';
import { shotsFolder } from './journey-lib.mjs';

const binary = process.env.TRACKWELD_BIN;
const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

test('a dubbing delivery in the real window', { timeout: 240_000, skip: !hasDragSource() && 'the drag source is not built' }, async () => {
  assert.ok(binary, 'TRACKWELD_BIN names the built trackweld');
  const home = await isolatedHome();
  const media = path.join(home.home, 'season');
  await mkdir(media);
  makeSeason(media, 2);
  const shots = await shotsFolder();
  await withDesktopWindow({ binary, home, env: { ...home.env, LANG: 'en_US.UTF-8', LANGUAGE: 'en' } }, async ({ session, xvfb }) => {
    await session.waitForText('footer .status-ffmpeg', (text) => text === 'ffmpeg ✓', { timeoutMs: 60_000 });
    await session.execute(
      'const s = JSON.parse(localStorage.getItem("trackweld-store") ?? "{}");' +
        'localStorage.setItem("trackweld-store", JSON.stringify({ version: 0, state: { ...(s.state ?? {}), appPreferences: { language: "en" } } }));' +
        'location.reload();',
    );
    await waitFor('the English window', async () => (await session.execute('return document.querySelector(".settings-title")?.textContent ?? ""')) === 'Settings', {
      timeoutMs: 60_000,
    });
    /** A native click on the first element the script finds. */
    const clickWhere = async (what, script, args = []) => {
      const found = await waitFor(what, async () => (await session.execute(script, args))?.[elementKey], { timeoutMs: 15_000 });
      await session.click(found);
    };
    const button = (label) => clickWhere(label, 'return document.querySelector(`button[aria-label="${arguments[0]}"]`);', [label]);
    const option = (text) =>
      clickWhere(text, 'return [...document.querySelectorAll("[role=option]")].find((o) => o.textContent.trim() === arguments[0]) ?? null;', [text]);

    const window = await findWindow(xvfb.display, /^TrackWeld$/);
    const zone = (kind) => `section[aria-label="Task 1"] [data-zone-kind="${kind}"]`;
    const drop = async (css, files) => {
      const point = await session.execute(centreOf, [css]);
      assert.equal(await dragFilesOnto(xvfb.display, { windowId: window.id, ...point }, files.map((file) => path.join(media, file))), 'dropped');
    };
    await drop(zone('video'), ['ep01.mov', 'ep02.mov']);
    await drop(zone('audio'), ['ep01_ru.wav', 'ep02_ru.wav', 'ep03_ru.wav']);
    await drop(zone('audio'), ['ep01_en.wav', 'ep02_en.wav']);

    await button('Pairing');
    await option('Match by name');
    await button('Output files');
    await option('One file per video');
    await clickWhere('the switch', 'return document.querySelector("[role=switch]");');
    await waitFor('the matched count', async () => (await session.execute('return document.querySelector(".pairing-badge")?.textContent ?? ""')) === '4 of 5 audios matched', {
      timeoutMs: 30_000,
    });
    const flagged = await session.execute(
      'return [...document.querySelectorAll(".file-row--audio")].filter((row) => row.querySelector(".audio-track__flag")).map((row) => row.querySelector(".file-row__name").textContent);',
    );
    assert.deepEqual(flagged, ['ep03_ru.wav']);
    await pageShot(session, path.join(shots, 'desktop-dubbing-planned.png'));

    const start = await waitFor('Start enabled', async () => {
      const id = await session.execute('const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "▶ Start"); return b && !b.disabled ? b : null;');
      return id?.[elementKey];
    }, { timeoutMs: 30_000 });
    await session.click(start);
    const title = await session.waitForText('[role="dialog"] .sum-title', (text) => /Execution completed|Completed with errors/.test(text), { timeoutMs: 120_000 });
    await pageShot(session, path.join(shots, 'desktop-dubbing-summary.png'));
    assert.equal(title, 'Execution completed');

    for (const ep of ['ep01', 'ep02']) {
      const layout = audioLayout(await probeStreams(path.join(media, `${ep}_ru+en.mov`)));
      assert.deepEqual(layout.map((track) => [track.language, track.default]), [['rus', 1], ['eng', 0], ['jpn', 0]], ep);
    }
  });
});
