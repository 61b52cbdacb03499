// The whole journey in the real window under Xvfb: the first launch on a machine without ffmpeg (a busy server
// (503), then the download from a loopback HTTPS server with a test CA on "Try again"), media dropped from another
// application onto two tasks, a name conflict that blocks Start fixed from the plan preview, a run stopped during a
// re-encode, a run to the end with a missing audio, its summary and delivery report, the outputs' streams, and a
// restart that keeps the preferences and nothing of the runs.
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, rm, stat } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { centreOf, childPids, createSession, findWindow, isolatedHome, pageShot, waitFor, withDesktopWindow } from './desktop-lib.mjs';
import { dragFilesOnto, hasDragSource } from './drag-lib.mjs';
import {
  audioStream,
  expectedReport,
  makeCertificates,
  makeJourneyMedia,
  REPORT_EN,
  reportDate,
  reportsIn,
  shotsFolder,
  startArchiveServer,
  toolsArchive,
  videoPacketHash,
} from './journey-lib.mjs';

const binary = process.env.TRACKWELD_BIN;

const exists = (file) => stat(file).then(() => true, () => false);
const buttonTexts = 'return [...document.querySelectorAll("button")].map((b) => b.textContent.trim());';
const clickButton = 'const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]); b?.click(); return !!b;';
const phaseOf = 'return document.querySelector("[data-phase]")?.getAttribute("data-phase") ?? null;';
const textsOf = 'return [...document.querySelectorAll(arguments[0])].map((element) => element.textContent.trim());';
const attributesOf = 'return [...document.querySelectorAll(arguments[0])].map((element) => element.getAttribute(arguments[1]));';

test('the whole journey in the real window: set-up, dropped files, conflict fix, runs, summary, report, restart', {
  timeout: 360_000,
  skip: !hasDragSource() && 'the drag source is not built',
}, async () => {
  assert.ok(binary, 'TRACKWELD_BIN names the built trackweld');
  const started = Date.now();
  const home = await isolatedHome();
  const emptyPath = path.join(home.home, 'no-tools');
  await mkdir(emptyPath);
  const certificates = await makeCertificates(path.join(home.home, 'tls'));
  const { archive, sha256, size } = toolsArchive();
  const archiveServer = await startArchiveServer({ ...certificates, archive });
  const { media, other, notes } = await makeJourneyMedia(home.home);
  const env = {
    ...home.env,
    PATH: emptyPath,
    SSL_CERT_FILE: certificates.caFile,
    TRACKWELD_FFMPEG_ARCHIVE_URL: archiveServer.url,
    TRACKWELD_FFMPEG_ARCHIVE_SHA256: sha256,
    TRACKWELD_FFMPEG_ARCHIVE_SIZE: String(size),
  };
  const shots = await shotsFolder();
  try {
    await withDesktopWindow({ binary, home, env }, async (desktop) => {
      let { session } = desktop;
      const { xvfb, driver } = desktop;
      const texts = (css) => session.execute(textsOf, [css]);
      const attributes = (css, name) => session.execute(attributesOf, [css, name]);
      // The list of operations follows the store in a deferred render, so what it shows is waited for, not read once.
      const settlesTo = (what, read, expected, options) =>
        waitFor(`${what} to be ${JSON.stringify(expected)}`, async () => JSON.stringify(await read()) === JSON.stringify(expected), options)
          .catch(async (error) => {
            throw new Error(`${error.message}; it is ${JSON.stringify(await read())}`);
          });
      const waitForTexts = (css, expected, options) => settlesTo(css, () => texts(css), expected, options);
      const shot = async (name) => assert.ok((await pageShot(session, path.join(shots, name))) > 0);

      // 1. First launch without ffmpeg: the card meets a busy server, then downloads on "Try again".
      await session.waitForText('h1', (text) => text === 'Подготовка TrackWeld к первому запуску', { timeoutMs: 60_000 });
      const alert = await session.waitForText('[role="alert"]', (text) => text.includes('Сервер временно недоступен'), { timeoutMs: 60_000 });
      assert.match(alert, /HTTP 503 Service Unavailable/);
      assert.deepEqual(await session.execute(buttonTexts), ['Указать ffmpeg вручную...', 'Попробовать снова']);
      await shot('desktop-setup-error-503.png');

      // The transfer holds at 1.5 MB of 3 until the picture is taken.
      archiveServer.state.mode = 'ok';
      archiveServer.state.holdAt = 24 * 65536;
      assert.equal(await session.execute(clickButton, ['Попробовать снова']), true);
      await waitFor('the download under way', async () => (await session.execute(phaseOf)) === 'downloading');
      await session.waitForText('.setup-details', (text) => /^1\.[3-5] \/ 3\.0 МБ$/.test(text), { timeoutMs: 60_000 });
      const percent = Number((await attributes('.setup-card [role="progressbar"]', 'aria-valuenow'))[0]);
      assert.ok(percent >= 40 && percent <= 50, `${percent} %`);
      await shot('desktop-setup-downloading.png');
      archiveServer.state.holdAt = Infinity;
      await session.waitForText('footer .status-ffmpeg', (text) => text === 'ffmpeg ✓', { timeoutMs: 60_000 });
      const runtime = path.join(home.home, '.config', 'trackweld', 'runtime');
      assert.ok((await readdir(runtime)).some((name) => name.startsWith('ffmpeg-')), 'ffmpeg installed');

      // English from here on.
      assert.equal(await session.execute(clickButton, ['RU']), true);
      await session.waitForText('footer .status-language', (text) => text === 'EN');

      // 2. Files dropped from another application: the same video name from two folders with the same audio, which
      // the default formula names alike, and a text file that is no video.
      const window = await findWindow(xvfb.display, /^TrackWeld$/);
      const zone = (n, kind) => `section[aria-label="Task ${n}"] [data-zone-kind="${kind}"]`;
      const drop = async (css, files) => {
        const point = await session.execute(centreOf, [css]);
        assert.ok(point, `${css} is on the page`);
        assert.equal(await dragFilesOnto(xvfb.display, { windowId: window.id, ...point }, files), 'dropped');
      };
      await drop(zone(1, 'video'), [path.join(media, 'Interview.mp4')]);
      await drop(zone(1, 'audio'), [path.join(media, 'Voice.wav'), path.join(media, 'Music.wav')]);
      await session.clickText('button', '+ Add task');
      await waitFor('the second task', () => session.find(zone(2, 'video')));
      await drop(zone(2, 'video'), [path.join(other, 'Interview.mp4'), notes]);
      await drop(zone(2, 'audio'), [path.join(media, 'Voice.wav'), path.join(media, 'Wide.wav')]);
      await waitForTexts(`${zone(2, 'video')} .file-row--invalid .file-row__name`, ['notes.txt']);
      // Every file probed, in the order dropped (the plan's order), each with its duration.
      await waitForTexts('.file-row:not(.file-row--invalid) .file-row__duration', ['0:04', '0:04', '0:03', '0:02', '0:04', '1:00']);
      assert.deepEqual(await texts('.file-row:not(.file-row--invalid) .file-row__name'), [
        'Interview.mp4', 'Voice.wav', 'Music.wav', 'Interview.mp4', 'Voice.wav', 'Wide.wav',
      ]);

      // Longest duration, the gap filled with black frames: the real controls, clicked through the driver.
      await session.clickText('button[aria-label="Duration mode"]', /./);
      await session.clickText('[role="option"]', /^Longest/);
      await session.clickText('[role="radiogroup"] label', /^Black frame/);
      await waitFor('black frames chosen', async () =>
        (await session.execute('return [...document.querySelectorAll(\'[role="radiogroup"] label\')].find((l) => /^Black frame/.test(l.textContent.trim()))?.querySelector("input").checked;')) === true);
      assert.match((await texts('button[aria-label="Duration mode"]'))[0], /^Duration: Longest/);

      // 3. The conflict: four operations, one error, and Start blocked until the offered fixes are taken.
      const preview = 'section.pp[aria-label="Plan preview"]';
      const startButton = 'header .app-run-button';
      const startDisabled = () => session.execute('return document.querySelector(arguments[0])?.disabled ?? null;', [startButton]);
      await waitFor('four operations with a conflict', async () =>
        JSON.stringify(await texts(`${preview} [data-testid="plan-count"]`)) === '["4"]' && (await texts(`${preview} [role="note"]`)).length === 1);
      assert.match((await attributes(`${preview} [data-testid="plan-count"]`, 'class'))[0], /pp-badge--red/);
      assert.match((await texts(`${preview} .pp-head`))[0], /✕ Errors: 1/);
      assert.deepEqual(await texts(startButton), ['▶ Start']);
      assert.equal(await startDisabled(), true, 'a name conflict blocks Start');
      await shot('desktop-preview-1-collapsed-conflict.png');
      await session.clickText(`${preview} .pp-head[aria-expanded="false"]`, /./);
      await waitFor('the operations listed', () => session.find(`${preview} [data-testid="plan-operations"] [role="listitem"]`));
      await shot('desktop-preview-2-expanded-conflict.png');

      await session.clickText(`${preview} button`, '+ Add Counter');
      // A counter that restarts in each task still names both tasks' first operation alike.
      await waitFor('the per-task counter clash', async () =>
        (await texts(`${preview} .pp-cell--output`)).filter((name) => name === 'Interview_Voice001.mp4').length === 2);
      assert.match((await texts(`${preview} [role="note"]`))[0], /scope "per-task" doesn't guarantee uniqueness/);
      assert.equal(await startDisabled(), true);
      await session.clickText(`${preview} button`, 'Switch to per-plan');
      await waitFor('the conflict gone', async () => (await texts(`${preview} [role="note"]`)).length === 0 && (await startDisabled()) === false);
      const outputs = ['Interview_Voice001.mp4', 'Interview_Music002.mp4', 'Interview_Voice003.mp4', 'Interview_Wide004.mp4'];
      await waitForTexts(`${preview} .pp-cell--output`, outputs);
      assert.match((await attributes(`${preview} [data-testid="plan-count"]`, 'class'))[0], /pp-badge--amber|pp-badge--green/);

      // 4a. A run stopped while the last operation re-encodes: its partial output is deleted.
      const rows = `${preview} [data-testid="plan-operations"] [role="listitem"]`;
      const statuses = () => attributes(rows, 'data-status');
      await session.clickText(startButton, '▶ Start');
      await waitFor('the progress strip', () => session.find(`${preview} [role="progressbar"]`));
      await settlesTo('the statuses', statuses, ['success', 'success', 'success', 'running'], { timeoutMs: 60_000 });
      // The four run side by side by default: the three copies end while the re-encode goes on.
      await waitForTexts(`${preview} [data-testid="run-progress-label"]`, [`3 of 4 done · 1 running · ${outputs[3]}`]);
      // The re-encode reports its progress: the strip, weighted by the planned durations, moves past the share of
      // the three finished operations (4 s each beside its 60 s).
      await waitFor('the re-encode progressing', async () => Number((await attributes(`${preview} [role="progressbar"]`, 'aria-valuenow'))[0]) > 17);
      await waitForTexts(`${rows} .pp-row-mark`, ['✓', '✓', '✓', '▶']);
      // The strip keeps moving, so one picture after the paint is as still as it gets.
      assert.ok((await pageShot(session, path.join(shots, 'desktop-run-1-in-progress.png'), { attempts: 1 })) > 0);
      await session.clickText('header button', '■ Stop');
      await session.waitForText('[role="dialog"] .sum-title', (text) => text === 'Execution cancelled', { timeoutMs: 60_000 });
      assert.deepEqual(await texts('[role="dialog"] .sum-badge'), ['✓ 3 succeeded', '■ 1 cancelled']);
      await settlesTo('the statuses', statuses, ['success', 'success', 'success', 'cancelled']);
      assert.equal(await exists(path.join(media, outputs[3])), false, 'the partial output is deleted');
      await session.clickText('[role="dialog"] .sum-foot button', 'Close');
      await waitFor('the summary closed', async () => (await session.find('[role="dialog"]')) === undefined);

      // 4b. To the end, with one audio gone from the disk and the report on: a mixed run.
      await rm(path.join(media, 'Music.wav'));
      await session.click(await waitFor('the report switch', () => session.find('label.report-check')));
      await waitFor('the report switched on', async () =>
        (await session.execute('return document.querySelector(\'input[aria-label="Delivery report"]\').checked;')) === true);
      await session.clickText(startButton, '▶ Start');
      // The stopped run left three outputs: Start asks once what to do with them.
      await session.waitForText('[role="dialog"] .confirm-title', (text) => text === '3 outputs already exist');
      await session.clickText('[role="dialog"] .confirm-actions button', 'Replace');
      await session.waitForText('[role="dialog"] .sum-title', (text) => text === 'Completed with errors', { timeoutMs: 120_000 });
      assert.deepEqual(await texts('[role="dialog"] .sum-badge'), ['✓ 3 succeeded', '✕ 1 failed']);
      assert.match((await texts('[role="dialog"] .sum-duration'))[0], /^Took \d+:\d\d/);
      await session.clickText('[role="dialog"] .sum-toggle', /Show failed$/);
      await waitForTexts('[role="dialog"] .sum-list .sum-item-name', [outputs[1]]);
      assert.match((await texts('[role="dialog"] .sum-list .sum-log'))[0], /Music\.wav/);
      await shot('desktop-summary-mixed-run.png');

      const reports = await waitFor('the report', async () => {
        const names = await reportsIn(media);
        return names.length === 1 ? names : undefined;
      });
      assert.equal(
        await readFile(path.join(media, reports[0]), 'utf8'),
        expectedReport({ texts: REPORT_EN, date: reportDate(reports[0]), folder: media, outputs, statuses: ['success', 'failed', 'success', 'success'] }),
      );

      // The outputs carry the video packets of their sources and the new audio, transcoded for mp4.
      assert.equal(await videoPacketHash(path.join(media, outputs[0])), await videoPacketHash(path.join(media, 'Interview.mp4')));
      const audioOut = await audioStream(path.join(media, outputs[0]));
      assert.equal(audioOut.codec, 'aac');
      assert.ok(Math.abs(audioOut.duration - 4) < 0.2, `duration ${audioOut.duration}`);
      assert.ok(Math.abs((await audioStream(path.join(media, outputs[3]))).duration - 60) < 0.3);

      // "Clear completed" keeps the failure in the list.
      await session.clickText('[role="dialog"] .sum-foot button', 'Clear completed');
      await waitFor('the summary closed', async () => (await session.find('[role="dialog"]')) === undefined);
      await settlesTo('the statuses', statuses, ['failed']);

      // 5. A restart: the main window at once, the preferences kept, nothing left of the runs or the download.
      await session.end();
      desktop.session = undefined;
      // A real restart: the first window's process has ended (and saved what it keeps) before the next starts.
      await waitFor('the first window to end', async () => (await childPids(driver.process.pid)).length === 0, { timeoutMs: 30_000 });
      const requests = archiveServer.state.requests;
      session = desktop.session = await createSession(driver, { binary });
      await session.waitForText('footer .status-ffmpeg', (text) => text === 'ffmpeg ✓', { timeoutMs: 60_000 });
      await session.waitForText('footer .status-language', (text) => text === 'EN');
      assert.equal(await session.execute('return document.querySelector("h1")?.textContent ?? null;'), null);
      assert.equal(archiveServer.state.requests, requests, 'no second download');
      assert.equal(await session.execute('return document.querySelector(\'input[aria-label="Delivery report"]\').checked;'), true);
      assert.match((await texts('button[aria-label="Duration mode"]'))[0], /^Duration: Longest/);
      assert.equal(await session.find('[role="dialog"]'), undefined);
      assert.deepEqual(await texts(`${preview} .pp-badge`), ['0']);
      assert.equal(await session.find(`${preview} [role="progressbar"]`), undefined);
      assert.equal(await startDisabled(), true);
      await session.clickText('button[aria-label="Load preset"]', /./);
      const presetNames = await waitFor('the preset list', async () => {
        const names = await texts('[role="listbox"][aria-label="Load preset"] [role="option"]');
        return names.length > 0 ? names : undefined;
      });
      for (const name of ['default', 'with-counter', 'normal-workflow', 'empty']) {
        assert.ok(presetNames.some((text) => text.startsWith(name)), `preset ${name} listed: ${presetNames}`);
      }
      await session.command('POST', '/actions', {
        actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }],
      });
      await waitFor('the preset list closed', async () => (await session.find('[role="listbox"]')) === undefined);
      await shot('desktop-after-restart.png');
      console.log(`journey (window): ${((Date.now() - started) / 1000).toFixed(1)} s; screenshots: ${shots}`);
    });
  } finally {
    await archiveServer.close();
  }
});
