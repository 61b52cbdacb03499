// The whole journey in Chromium against the real `trackweld serve`: a first launch on a machine without ffmpeg
// (a 503 first, then the download from a loopback HTTPS server with a test CA), media added in two tasks, a
// name conflict fixed from the plan preview, a run stopped during a re-encode, runs to the end with a failure,
// the summary and the delivery report in both languages, the outputs' streams, and a restart.
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, rm, stat } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { isolatedHome } from './home.mjs';
import { launchChromium, startServe, until } from './lib.mjs';
import { chooseInPageDialog } from './window-lib.mjs';
import {
  audioStream,
  expectedReport,
  makeCertificates,
  makeJourneyMedia,
  REPORT_EN,
  REPORT_RU,
  reportDate,
  reportsIn,
  shotsFolder,
  startArchiveServer,
  toolsArchive,
  videoPacketHash,
} from './journey-lib.mjs';

const exists = (file) => stat(file).then(() => true, () => false);


/**
 * Adds files to a zone of task n through its "+ Browse" button and the page's own file dialog: several names of
 * one folder picked from its list, or one file by its whole path typed into the path field.
 */
async function addFiles(page, n, kind, folder, names) {
  const zone = page.getByRole('region', { name: `Task ${n}`, exact: true }).locator(`[data-zone-kind="${kind}"]`);
  await zone.getByRole('button', { name: '+ Browse' }).click();
  if (folder !== null) {
    await chooseInPageDialog(page, folder, names);
    return;
  }
  const dialog = page.getByRole('dialog').filter({ has: page.getByRole('listbox') });
  await dialog.waitFor();
  const field = dialog.getByRole('textbox').first();
  await field.fill(names[0]);
  await field.press('Enter');
  await dialog.waitFor({ state: 'detached' });
}

test('the whole journey in Chromium: set-up, batch, conflict fix, runs, summary, report, restart', {
  timeout: 600_000,
}, async () => {
  const started = Date.now();
  const { home, remove } = await isolatedHome();
  const shots = await shotsFolder();
  const emptyPath = path.join(home, 'no-tools');
  await mkdir(emptyPath);
  const certificates = await makeCertificates(path.join(home, 'tls'));
  const { archive, sha256, size } = toolsArchive();
  const archiveServer = await startArchiveServer({ ...certificates, archive });

  const { media, other, notes } = await makeJourneyMedia(home);

  const env = {
    PATH: emptyPath,
    SSL_CERT_FILE: certificates.caFile,
    TRACKWELD_FFMPEG_ARCHIVE_URL: archiveServer.url,
    TRACKWELD_FFMPEG_ARCHIVE_SHA256: sha256,
    TRACKWELD_FFMPEG_ARCHIVE_SIZE: String(size),
  };
  let server = await startServe({ home, env });
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, locale: 'en-US' });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
    // Every phase the set-up card passes through, however briefly it shows.
    await context.addInitScript(() => {
      window.__phases = [];
      new MutationObserver(() => {
        const phase = document.querySelector('[data-phase]')?.getAttribute('data-phase');
        if (phase && window.__phases.at(-1) !== phase) window.__phases.push(phase);
      }).observe(document, { subtree: true, childList: true, attributes: true });
    });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(String(error)));

    // 1. First launch without ffmpeg: the card starts the download at once; the server is busy.
    await page.goto(server.url);
    const heading = page.getByRole('heading', { name: 'Подготовка TrackWeld к первому запуску' });
    await heading.waitFor({ timeout: 30_000 });
    await page.screenshot({ path: path.join(shots, 'setup-1-start.png') });
    const alert = page.getByRole('alert');
    await alert.waitFor({ timeout: 30_000 });
    assert.match(await alert.textContent(), /Сервер временно недоступен/);
    assert.match(await alert.textContent(), /Не удалось скачать ffmpeg\. Возможно, сервер сейчас перегружен\./);
    assert.match(await alert.textContent(), /HTTP 503 Service Unavailable/);
    assert.deepEqual(await page.getByRole('button').allTextContents(), ['Указать ffmpeg вручную...', 'Попробовать снова']);
    await page.screenshot({ path: path.join(shots, 'setup-4-error-503.png') });
    // The backend announces the download before it connects, so the card shows the bar from the start.
    assert.deepEqual(await page.evaluate(() => window.__phases), ['preparing', 'downloading', 'error']);

    // The server recovers; "Try again" downloads, checks and installs, and the main window takes over.
    archiveServer.state.mode = 'ok';
    await page.evaluate(() => (window.__phases = []));
    await page.getByRole('button', { name: 'Попробовать снова' }).click();
    const bar = page.getByRole('progressbar');
    await until('part of the archive', async () => Number(await bar.getAttribute('aria-valuenow').catch(() => 0)) >= 20);
    assert.match(await page.getByText(/ МБ$/).textContent(), /^\d+\.\d \/ 3\.0 МБ$/);
    await page.screenshot({ path: path.join(shots, 'setup-2-downloading.png') });
    await page.getByRole('button', { name: '▶ Старт' }).waitFor({ timeout: 60_000 });
    const phases = await page.evaluate(() => window.__phases);
    assert.deepEqual(phases.filter((p, i) => phases.indexOf(p) === i), ['preparing', 'downloading', 'installing'], `phases ${phases}`);
    const runtime = path.join(home, '.config', 'trackweld', 'runtime');
    assert.ok((await readdir(runtime)).some((name) => name.startsWith('ffmpeg-')), 'ffmpeg installed');
    assert.ok(archiveServer.state.requests >= 2);

    // English from here on.
    await page.getByRole('contentinfo').getByRole('button', { name: 'RU' }).click();
    const start = page.getByRole('button', { name: '▶ Start' });
    await start.waitFor();

    // 2. Two tasks: the same video name from two folders with the same audio, which the default formula names
    // alike; a text file that is no video; longest duration, black frames.
    const zone = (n, kind) => page.getByRole('region', { name: `Task ${n}`, exact: true }).locator(`[data-zone-kind="${kind}"]`);
    await addFiles(page, 1, 'video', media, ['Interview.mp4']);
    // Voice before Music: a counter restarting in each task names both tasks' first operation alike.
    await addFiles(page, 1, 'audio', media, ['Voice.wav']);
    await addFiles(page, 1, 'audio', media, ['Music.wav']);
    await page.getByRole('button', { name: '+ Add task' }).click();
    await addFiles(page, 2, 'video', other, ['Interview.mp4']);
    await addFiles(page, 2, 'video', null, [notes]);
    await addFiles(page, 2, 'audio', media, ['Voice.wav', 'Wide.wav']);
    await zone(2, 'video').locator('.file-row--invalid').waitFor();
    // Files are probed one after another once their dialog has closed; the plan names an operation when both of
    // its files are probed.
    const durations = page.locator('.file-row:not(.file-row--invalid) .file-row__duration');
    await until('every file probed', async () => JSON.stringify(await durations.allTextContents()) === JSON.stringify(['0:04', '0:04', '0:03', '0:02', '0:04', '1:00']));

    await page.getByRole('button', { name: 'Duration mode' }).click();
    await page.getByRole('option', { name: /^Longest/ }).click();
    await page.getByRole('radiogroup').getByText(/^Black frame/).click();
    assert.equal(await page.getByRole('radio', { name: /^Black frame/ }).isChecked(), true);

    const preview = page.getByRole('region', { name: 'Plan preview' });
    const count = preview.getByTestId('plan-count');
    await until('four operations with a conflict', async () => (await count.textContent()) === '4' && (await preview.getByRole('note').count()) === 1);
    assert.match(await count.getAttribute('class'), /pp-badge--red/);
    assert.match(await preview.getByRole('button', { expanded: false }).textContent(), /✕ Errors: 1/);
    assert.equal(await start.isDisabled(), true, 'a name conflict blocks Start');
    await page.screenshot({ path: path.join(shots, 'preview-1-collapsed-conflict.png') });
    await preview.getByRole('button', { expanded: false }).click();
    await preview.getByTestId('plan-operations').waitFor();
    await page.screenshot({ path: path.join(shots, 'preview-2-expanded-conflict.png') });

    // The offered fixes: a counter, then counting over the whole plan.
    await preview.getByRole('button', { name: '+ Add Counter' }).click();
    // A counter that restarts in each task still names both tasks' first operation alike.
    await until('the per-task counter clash', async () =>
      (await preview.locator('.pp-cell--output').allTextContents()).filter((name) => name === 'Interview_Voice001.mp4').length === 2);
    assert.match(await preview.getByRole('note').textContent(), /scope "per-task" doesn't guarantee uniqueness/);
    assert.equal(await start.isDisabled(), true);
    await preview.getByRole('button', { name: 'Switch to per-plan' }).click();
    await until('the conflict gone', async () => (await preview.getByRole('note').count()) === 0 && !(await start.isDisabled()));
    // The list follows the store in a deferred render: its names are waited for.
    const outputs = ['Interview_Voice001.mp4', 'Interview_Music002.mp4', 'Interview_Voice003.mp4', 'Interview_Wide004.mp4'];
    await until('the names counted over the plan', async () =>
      JSON.stringify(await preview.locator('.pp-cell--output').allTextContents()) === JSON.stringify(outputs));
    assert.match(await count.getAttribute('class'), /pp-badge--amber|pp-badge--green/);

    // 3a. A run stopped while the last operation re-encodes: its partial output is deleted.
    const rows = preview.getByTestId('plan-operations').getByRole('listitem');
    const statuses = () => rows.evaluateAll((items) => items.map((item) => item.getAttribute('data-status')));
    await start.click();
    await preview.getByRole('progressbar').waitFor();
    // The four run side by side by default: the three copies end while the re-encode goes on.
    await until('the re-encode under way alone', async () => JSON.stringify(await statuses()) === '["success","success","success","running"]', 60_000);
    // The strip follows the statuses in a render of its own: its label is waited for, not read after a pause.
    const label = preview.getByTestId('run-progress-label');
    await until('the progress label of the re-encode alone', async () =>
      (await label.textContent({ timeout: 1000 }).catch(() => null)) === `3 of 4 done · 1 running · ${outputs[3]}`);
    await page.screenshot({ path: path.join(shots, 'run-1-in-progress.png') });
    await page.getByRole('button', { name: '■ Stop' }).click();
    const summary = page.getByRole('dialog', { name: 'Execution cancelled' });
    await summary.waitFor({ timeout: 60_000 });
    assert.equal(await summary.getByTestId('summary-success').textContent(), '✓ 3 succeeded');
    assert.equal(await summary.getByTestId('summary-cancelled').textContent(), '■ 1 cancelled');
    await until('the stopped operation marked', async () => JSON.stringify(await statuses()) === '["success","success","success","cancelled"]');
    assert.equal(await exists(path.join(media, outputs[3])), false, 'the partial output is deleted');
    await summary.getByRole('button', { name: 'Close' }).last().click();

    // 3b. To the end, with one audio gone from the disk and the report on: a mixed run.
    await rm(path.join(media, 'Music.wav'));
    await page.getByRole('checkbox', { name: 'Delivery report' }).check();
    await start.click();
    // The stopped run left three outputs: Start asks once what to do with them.
    await page.getByRole('dialog', { name: '3 outputs already exist' }).getByRole('button', { name: 'Replace' }).click();
    const mixed = page.getByRole('dialog', { name: 'Completed with errors' });
    await mixed.waitFor({ timeout: 120_000 });
    assert.equal(await mixed.getByTestId('summary-success').textContent(), '✓ 3 succeeded');
    assert.equal(await mixed.getByTestId('summary-failed').textContent(), '✕ 1 failed');
    assert.match(await mixed.textContent(), /Took \d+:\d\d/);
    await mixed.getByRole('button', { name: 'Show failed' }).click();
    const failed = mixed.getByRole('listitem');
    assert.equal(await failed.count(), 1);
    assert.equal(await failed.locator('.sum-item-name').textContent(), outputs[1]);
    assert.match(await failed.locator('.sum-log').textContent(), /Music\.wav/);
    await page.screenshot({ path: path.join(shots, 'summary-mixed-run.png') });
    await failed.getByRole('button', { name: 'Copy log' }).click();
    assert.match(await page.evaluate(() => navigator.clipboard.readText()), new RegExp(`^${outputs[1].replace('.', '\\.')}\\n[^]*Music\\.wav`));

    const statusesRun2 = ['success', 'failed', 'success', 'success'];
    let reports = await until('the English report', async () => {
      const names = await reportsIn(media);
      return names.length === 1 ? names : null;
    });
    assert.equal(
      await readFile(path.join(media, reports[0]), 'utf8'),
      expectedReport({ texts: REPORT_EN, date: reportDate(reports[0]), folder: media, outputs, statuses: statusesRun2 }),
    );

    // The outputs carry the video packets of their sources and the new audio, transcoded for mp4.
    const source = await videoPacketHash(path.join(media, 'Interview.mp4'));
    assert.equal(await videoPacketHash(path.join(media, outputs[0])), source);
    const audioOut = await audioStream(path.join(media, outputs[0]));
    assert.equal(audioOut.codec, 'aac');
    assert.equal(audioOut.channels, 1);
    assert.ok(Math.abs(audioOut.duration - 4) < 0.2, `duration ${audioOut.duration}`);
    assert.ok(Math.abs((await audioStream(path.join(media, outputs[3]))).duration - 60) < 0.3);

    // Clear completed keeps the failure in the list.
    await mixed.getByRole('button', { name: 'Clear completed' }).click();
    await mixed.waitFor({ state: 'detached' });
    await until('the failure left alone in the list', async () => JSON.stringify(await statuses()) === '["failed"]');

    // The same run in Russian: the report is written in the interface language.
    await page.getByRole('contentinfo').getByRole('button', { name: 'EN' }).click();
    await page.getByRole('button', { name: '▶ Старт' }).click();
    // All four are there: the failed one is the first run's good output, which its failure left untouched.
    await page.getByRole('dialog', { name: '4 результата уже существуют' }).getByRole('button', { name: 'Заменить' }).click();
    const russian = page.getByRole('dialog', { name: 'Выполнение завершено с ошибками' });
    await russian.waitFor({ timeout: 120_000 });
    reports = await until('the Russian report', async () => {
      const names = await reportsIn(media);
      return names.length === 2 ? names : null;
    });
    assert.equal(
      await readFile(path.join(media, reports[1]), 'utf8'),
      expectedReport({ texts: REPORT_RU, date: reportDate(reports[1]), folder: media, outputs, statuses: statusesRun2 }),
    );
    await russian.getByRole('button', { name: 'Закрыть' }).last().click();
    await russian.waitFor({ state: 'detached' });
    assert.deepEqual(problems, [], 'the page ran without errors');

    // 4. A restart: ffmpeg is found at once, the preferences and settings are kept, no run state survives.
    await server.stop();
    server = await startServe({ home, env, args: ['--port', String(server.port)] });
    await page.goto(server.url);
    await page.getByRole('button', { name: '▶ Старт' }).waitFor({ timeout: 30_000 });
    assert.equal(await page.getByRole('heading', { name: 'Подготовка TrackWeld к первому запуску' }).count(), 0);
    assert.equal(await page.getByRole('checkbox', { name: 'Отчёт о сборке' }).isChecked(), true);
    assert.equal(await page.getByRole('dialog').count(), 0);
    const previewRu = page.getByRole('region', { name: 'Предпросмотр плана' });
    await until('the empty plan', async () => (await previewRu.getByText('0', { exact: true }).count()) === 1);
    assert.equal(await previewRu.getByRole('progressbar').count(), 0);
    assert.equal(await page.getByRole('button', { name: '▶ Старт' }).isDisabled(), true);
    await page.getByRole('contentinfo').getByRole('button', { name: 'RU' }).click();
    assert.match(await page.getByRole('button', { name: 'Duration mode' }).textContent(), /^Duration: Longest/);
    await page.getByRole('button', { name: 'Load preset' }).click();
    const presetNames = await page.getByRole('option').allTextContents();
    for (const name of ['default', 'with-counter', 'normal-workflow', 'empty']) {
      assert.ok(presetNames.some((text) => text.startsWith(name)), `preset ${name} listed: ${presetNames}`);
    }
    await page.keyboard.press('Escape');
    assert.deepEqual(problems, [], 'the page ran without errors');
    console.log(`journey (chromium): ${((Date.now() - started) / 1000).toFixed(1)} s; screenshots: ${shots}`);
    await context.close();
  } finally {
    await browser.close().catch(() => {});
    await server.stop();
    await archiveServer.close();
    await remove();
  }
});
