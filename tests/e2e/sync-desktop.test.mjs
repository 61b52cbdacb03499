// Sync found from the video's audio in the real window under Xvfb, driven by WebKitWebDriver: two episodes dropped
// from another application, by name, one file per video, the original kept, "Find from the video's audio" — one
// dub starting later, one 25025/24000 fast, and another episode's dub under ep03's name. Each output's new track
// is measured against the kept original by a correlation computed here; the stray is flagged and not run.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { centreOf, findWindow, isolatedHome, pageShot, waitFor, withDesktopWindow } from './desktop-lib.mjs';
import { dragFilesOnto, hasDragSource } from './drag-lib.mjs';
import { audioLayout, probeStreams } from './dubbing-lib.mjs';
import { shotsFolder } from './journey-lib.mjs';
import { makeSyncSeason, trackLags } from './sync-lib.mjs';

const binary = process.env.TRACKWELD_BIN;
const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

test('sync found from the video\'s audio in the real window', { timeout: 240_000, skip: !hasDragSource() && 'the drag source is not built' }, async (t) => {
  assert.ok(binary, 'TRACKWELD_BIN names the built trackweld');
  const home = await isolatedHome();
  const media = path.join(home.home, 'season');
  await mkdir(media);
  makeSyncSeason(media, { episodes: [1, 3], strayFor: 3 });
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
    // An option by the start of its text (an option with a description carries both).
    const option = (text) =>
      clickWhere(text, 'return [...document.querySelectorAll("[role=option]")].find((o) => o.textContent.trim().startsWith(arguments[0])) ?? null;', [text]);

    await button('Pairing');
    await option('Match by name');
    await button('Output files');
    await option('One file per video');
    await clickWhere('the switch', 'return document.querySelector("[role=switch]");');
    await button('Sync');
    await option("Find from the video's audio");

    const window = await findWindow(xvfb.display, /^TrackWeld$/);
    const zone = (kind) => `section[aria-label="Task 1"] [data-zone-kind="${kind}"]`;
    const drop = async (css, files) => {
      const point = await session.execute(centreOf, [css]);
      assert.equal(await dragFilesOnto(xvfb.display, { windowId: window.id, ...point }, files.map((file) => path.join(media, file))), 'dropped');
    };
    await drop(zone('video'), ['ep01.mkv', 'ep03.mkv']);
    await drop(zone('audio'), ['ep01_ru.flac', 'ep03_ru.flac', 'ep03_en.flac']);

    /** Each audio row's name and what its sync says. */
    const rows = () =>
      session.execute(
        'return [...document.querySelectorAll(".file-row--audio")].map((row) => [row.querySelector(".file-row__name").textContent, ' +
          '[...row.querySelectorAll(".audio-track__sync, .audio-track__flag")].map((el) => el.textContent.trim()).join(" | ")]);',
      );
    const found = await waitFor(
      'every pair analysed',
      async () => {
        const now = Object.fromEntries(await rows());
        return /^found · \d+ %/.test(now['ep01_ru.flac'] ?? '') && /^found · \d+ %/.test(now['ep03_ru.flac'] ?? '') && /Does not match/.test(now['ep03_en.flac'] ?? '') && now;
      },
      { timeoutMs: 90_000 },
    );
    assert.match(found['ep03_ru.flac'], /Speed: 25 → 23\.976 \(slowed 4\.1 %\)/);
    await pageShot(session, path.join(shots, 'desktop-sync-planned.png'));

    const start = await waitFor('Start enabled', async () => {
      const id = await session.execute('const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "▶ Start"); return b && !b.disabled ? b : null;');
      return id?.[elementKey];
    }, { timeoutMs: 30_000 });
    await session.click(start);
    const title = await session.waitForText('[role="dialog"] .sum-title', (text) => /Execution completed|Completed with errors/.test(text), { timeoutMs: 120_000 });
    await pageShot(session, path.join(shots, 'desktop-sync-summary.png'));
    assert.equal(title, 'Execution completed');

    for (const ep of ['ep01', 'ep03']) {
      const output = path.join(media, `${ep}_${ep} ru.mkv`);
      assert.deepEqual(audioLayout(await probeStreams(output)).map((track) => track.language), ['rus', 'eng'], output);
      const lags = await trackLags(output, 0, 1);
      t.diagnostic(`${path.basename(output)}: ${lags.map(({ at, lagMs, score }) => `${at} s ${lagMs} ms (${score.toFixed(2)})`).join(', ')}`);
      for (const { at, lagMs, score } of lags) {
        assert.ok(score > 0.5 && Math.abs(lagMs) <= 5, `${output} at ${at} s: ${lagMs} ms off the original (correlation ${score.toFixed(2)})`);
      }
    }
  });
});
