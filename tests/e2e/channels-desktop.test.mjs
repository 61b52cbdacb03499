// Stems in the real window under Xvfb, driven by WebKitWebDriver: an episode and its six tone stems dropped from
// another application join into one row, the Stereo downmix is added, and after the run each channel of the 5.1
// and of the downmix is measured for its tones.
import assert from 'node:assert/strict';
import { mkdir, readdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { centreOf, findWindow, isolatedHome, pageShot, waitFor, withDesktopWindow } from './desktop-lib.mjs';
import { dragFilesOnto, hasDragSource } from './drag-lib.mjs';
import { probeStreams } from './dubbing-lib.mjs';
import { shotsFolder } from './journey-lib.mjs';
import { BS775_SIDE_DB, db, decodeChannels, makeStems, makeVideo, STEM_TONES, toneAmplitude } from './channels-lib.mjs';

const binary = process.env.TRACKWELD_BIN;
const elementKey = 'element-6066-11e4-a52e-4f735466cecf';
const AMPLITUDE = 0.25;

test('stems joined into 5.1 with its downmix in the real window', { timeout: 240_000, skip: !hasDragSource() && 'the drag source is not built' }, async () => {
  assert.ok(binary, 'TRACKWELD_BIN names the built trackweld');
  const home = await isolatedHome();
  const media = path.join(home.home, 'season');
  await mkdir(media);
  makeVideo(media, 'ep01.mkv');
  makeStems(media, 'ep01_ru');
  const stems = STEM_TONES.map(([name]) => `ep01_ru_${name}.wav`);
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
    const clickWhere = async (what, script, args = []) => {
      const found = await waitFor(what, async () => (await session.execute(script, args))?.[elementKey], { timeoutMs: 15_000 });
      await session.click(found);
    };
    const button = (label) => clickWhere(label, 'return document.querySelector(`button[aria-label="${arguments[0]}"]`);', [label]);
    const option = (text) =>
      clickWhere(text, 'return [...document.querySelectorAll("[role=option]")].find((o) => o.textContent.trim().startsWith(arguments[0])) ?? null;', [text]);

    const window = await findWindow(xvfb.display, /^TrackWeld$/);
    const zone = (kind) => `section[aria-label="Task 1"] [data-zone-kind="${kind}"]`;
    const drop = async (css, files) => {
      const point = await session.execute(centreOf, [css]);
      assert.equal(await dragFilesOnto(xvfb.display, { windowId: window.id, ...point }, files.map((file) => path.join(media, file))), 'dropped');
    };
    await drop(zone('video'), ['ep01.mkv']);
    await drop(zone('audio'), stems);
    await button('Stereo downmix');
    await option('Add a stereo track');

    const rows = await waitFor('one row for the set', async () => {
      const names = await session.execute('return [...document.querySelectorAll(".file-row--audio .file-row__name")].map((n) => n.textContent);');
      const badge = await session.execute('return document.querySelector(".audio-track__badge")?.textContent ?? ""');
      return names.length === 1 && badge === '5.1 from 6 files' && names;
    }, { timeoutMs: 30_000 });
    assert.deepEqual(rows, ['ep01_ru_L.wav']);
    await pageShot(session, path.join(shots, 'desktop-channels-planned.png'));

    const start = await waitFor('Start enabled', async () => {
      const id = await session.execute('const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "▶ Start"); return b && !b.disabled ? b : null;');
      return id?.[elementKey];
    }, { timeoutMs: 30_000 });
    await session.click(start);
    const title = await session.waitForText('[role="dialog"] .sum-title', (text) => /Execution completed|Completed with errors/.test(text), { timeoutMs: 120_000 });
    assert.equal(title, 'Execution completed');

    const written = (await readdir(media)).filter((name) => name.endsWith('.mkv') && name !== 'ep01.mkv');
    assert.equal(written.length, 1, written.join(', '));
    const output = path.join(media, written[0]);
    const audio = (await probeStreams(output)).filter((stream) => stream.codec_type === 'audio');
    assert.deepEqual(audio.map((s) => [s.channels, s.tags?.language, s.tags?.title, s.disposition?.default]), [[6, 'rus', 'Russian', 1], [2, 'rus', 'Russian Stereo', 0]]);
    const surround = decodeChannels(output, 0, 6);
    STEM_TONES.forEach(([name, hz], c) => assert.ok(Math.abs(db(toneAmplitude(surround[c], hz) / AMPLITUDE)) < 0.5, `channel ${c + 1} holds ${name}`));
    const [left] = decodeChannels(output, 1, 2);
    const front = toneAmplitude(left, 200);
    for (const hz of [400, 500]) assert.ok(Math.abs(db(toneAmplitude(left, hz) / front) - BS775_SIDE_DB) < 0.5, `${hz} Hz on the left at −3 dB`);
    assert.ok(toneAmplitude(left, 50) < front / 100, 'no LFE');
  });
});
