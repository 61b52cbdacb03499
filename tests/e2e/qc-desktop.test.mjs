// Delivery QC in the real window under Xvfb, driven by WebKitWebDriver: two episodes and their dubs dropped from
// another application, by name, "EBU R128" with "Normalise". After the run each output's new track is measured
// here by ffmpeg's own ebur128 filter (not the product's meter) at −23 ±0.2 LUFS, and the report's HTML page and
// its JSON twin lie beside the text report.
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { centreOf, findWindow, isolatedHome, pageShot, waitFor, withDesktopWindow } from './desktop-lib.mjs';
import { dragFilesOnto, hasDragSource } from './drag-lib.mjs';
import { shotsFolder } from './journey-lib.mjs';
import { ffmpegLoudness, makeQcSeason } from './qc-lib.mjs';

const binary = process.env.TRACKWELD_BIN;
const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

test('dubs normalised to EBU R128 in the real window, the report\'s page beside the report', { timeout: 240_000, skip: !hasDragSource() && 'the drag source is not built' }, async (t) => {
  assert.ok(binary, 'TRACKWELD_BIN names the built trackweld');
  const home = await isolatedHome();
  const media = path.join(home.home, 'season');
  await mkdir(media);
  makeQcSeason(media);
  const shots = await shotsFolder();
  await withDesktopWindow({ binary, home, env: { ...home.env, LANG: 'en_US.UTF-8', LANGUAGE: 'en' } }, async ({ session, xvfb }) => {
    await session.waitForText('footer .status-ffmpeg', (text) => text === 'ffmpeg ✓', { timeoutMs: 60_000 });
    await session.execute(
      'const s = JSON.parse(localStorage.getItem("trackweld-store") ?? "{}");' +
        'localStorage.setItem("trackweld-store", JSON.stringify({ version: 0, state: { ...(s.state ?? {}), appPreferences: { language: "en", deliveryReport: true } } }));' +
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
      clickWhere(text, 'return [...document.querySelectorAll("[role=option]")].find((o) => o.textContent.trim().startsWith(arguments[0])) ?? null;', [text]);

    await button('Pairing');
    await option('Match by name');
    await button('Delivery profile');
    await option('EBU R128');
    await button('Loudness');
    await option('Normalise');

    const window = await findWindow(xvfb.display, /^TrackWeld$/);
    const zone = (kind) => `section[aria-label="Task 1"] [data-zone-kind="${kind}"]`;
    const drop = async (css, files) => {
      const point = await session.execute(centreOf, [css]);
      assert.equal(await dragFilesOnto(xvfb.display, { windowId: window.id, ...point }, files.map((file) => path.join(media, file))), 'dropped');
    };
    await drop(zone('video'), ['ep01.mkv', 'ep02.mkv']);
    await drop(zone('audio'), ['ep01_ru.flac', 'ep02_ru.flac']);

    // Each dub measured on its row before the run; the plan's track lines say each one's gain.
    const measured = await waitFor(
      'both dubs measured',
      async () => {
        const lines = await session.execute('return [...document.querySelectorAll(".audio-track__loudness")].map((el) => el.textContent.trim());');
        return lines.length === 2 && lines.every((line) => /LUFS · .* dBTP$/.test(line)) && lines;
      },
      { timeoutMs: 60_000 },
    );
    t.diagnostic(`rows: ${measured.join(' | ')}`);
    const start = await waitFor('Start enabled', async () => {
      const id = await session.execute('const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "▶ Start"); return b && !b.disabled ? b : null;');
      return id?.[elementKey];
    }, { timeoutMs: 30_000 });
    await pageShot(session, path.join(shots, 'desktop-qc-planned.png'));
    await session.click(start);
    const title = await session.waitForText('[role="dialog"] .sum-title', (text) => /Execution completed|Completed with errors/.test(text), { timeoutMs: 120_000 });
    await session.waitForText('[data-testid="summary-report"]', (text) => text.includes('Report written'), { timeoutMs: 120_000 });
    await pageShot(session, path.join(shots, 'desktop-qc-summary.png'));
    assert.equal(title, 'Execution completed');

    const loudness = {};
    for (const ep of ['ep01', 'ep02']) loudness[ep] = await ffmpegLoudness(path.join(media, `${ep}_${ep} ru.mkv`), 0);
    t.diagnostic(`outputs (ffmpeg ebur128): ${JSON.stringify(loudness)}`);
    for (const [ep, { integratedLufs }] of Object.entries(loudness)) assert.ok(Math.abs(integratedLufs + 23) <= 0.2, `${ep}: ${integratedLufs} LUFS`);

    // The page and its twin beside the text report, named after it.
    const files = await readdir(media);
    const text = files.find((name) => name.endsWith('.txt'));
    assert.ok(text !== undefined, files.join(', '));
    const stem = text.slice(0, -'.txt'.length);
    assert.ok(files.includes(`${stem}.html`) && files.includes(`${stem}.json`), files.join(', '));
    const html = await readFile(path.join(media, `${stem}.html`), 'utf8');
    assert.match(html, /<svg/);
    assert.doesNotMatch(html, /<script|<link|src=/);
    const twin = JSON.parse(await readFile(path.join(media, `${stem}.json`), 'utf8'));
    assert.deepEqual(twin.outputs.map((output) => output.verdict), ['pass', 'pass']);
  });
});
