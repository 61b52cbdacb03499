// Several operations at once, in Chromium against the real `trackweld serve` and the system's ffmpeg: with
// "Simultaneous operations" at 3, a batch of six AAC transcodes started the moment Start allows it runs three at a
// time (the strip and the rows say so, the bar only moves forward), makes every output and counts them right; a run
// stopped while three are running deletes every unfinished output and keeps the finished ones.
import assert from 'node:assert/strict';
import { mkdir, readdir, rm, stat } from 'node:fs/promises';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { until, withServeAndBrowser } from './lib.mjs';
import { chooseInPageDialog, chooseRangeInPageDialog, makeVideo, openEnglishWindow } from './window-lib.mjs';

const ffmpeg = process.env.FFMPEG_BIN ?? '/usr/bin/ffmpeg';
const COUNT = 6;
const AT_ONCE = 3;

/** A 48 kHz stereo WAV of `seconds`: long enough an AAC encode for the runs to overlap visibly. */
function makeWav(file, seconds, frequency) {
  return new Promise((resolve, reject) => {
    const child = spawn(ffmpeg, ['-v', 'error', '-y', '-f', 'lavfi', '-i', `sine=frequency=${frequency}:duration=${seconds}:sample_rate=48000`,
      '-ac', '2', '-c:a', 'pcm_s16le', file], { stdio: 'ignore' });
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve() : reject(new Error(`ffmpeg exited ${code}`))));
  });
}

const exists = (file) => stat(file).then(() => true, () => false);

/** Records, on every frame, how many rows run, the strip's label and the bar's value, until stopped. */
function recordRun(page) {
  return page.evaluate(() => {
    const seen = { running: [], labels: new Set(), values: [] };
    globalThis.runRecord = seen;
    const frame = () => {
      const rows = document.querySelectorAll('[data-testid="plan-operations"] [data-status="running"]').length;
      seen.running.push(rows);
      const label = document.querySelector('[data-testid="run-progress-label"]')?.textContent;
      if (label) seen.labels.add(label);
      const bar = document.querySelector('.pp [role="progressbar"]');
      if (bar) seen.values.push(Number(bar.getAttribute('aria-valuenow')));
      if (!globalThis.stopRunRecord) requestAnimationFrame(frame);
    };
    globalThis.stopRunRecord = false;
    requestAnimationFrame(frame);
  });
}

const stopRecording = (page) =>
  page.evaluate(() => {
    globalThis.stopRunRecord = true;
    const seen = globalThis.runRecord;
    return { running: seen.running, labels: [...seen.labels], values: seen.values };
  });

test('three operations at once: Start as soon as it can, progress of the whole batch, every output, and Stop', { timeout: 300_000 }, async () => {
  await withServeAndBrowser(async ({ server, browser, home }) => {
    const media = path.join(home, 'media');
    await mkdir(media);
    const audios = Array.from({ length: COUNT }, (_, i) => `Take${i + 1}.wav`);
    await Promise.all([makeVideo(path.join(media, 'Scene.mp4'), 30), ...audios.map((name, i) => makeWav(path.join(media, name), 30, 300 + 40 * i))]);
    const outputs = audios.map((name) => path.join(media, `Scene_${name.replace('.wav', '')}.mp4`));
    const { page, problems } = await openEnglishWindow(browser, server);

    await page.getByRole('button', { name: 'Simultaneous operations' }).click();
    await page.getByRole('option', { name: /^3/ }).click();
    assert.match(await page.getByRole('button', { name: 'Simultaneous operations' }).textContent(), /At once: 3/);

    const task = page.getByRole('region', { name: 'Task 1', exact: true });
    await task.locator('[data-zone-kind="video"]').getByRole('button', { name: '+ Browse' }).click();
    await chooseInPageDialog(page, media, ['Scene.mp4']);
    await task.locator('[data-zone-kind="audio"]').getByRole('button', { name: '+ Browse' }).click();
    await chooseRangeInPageDialog(page, media, audios[0], audios.at(-1));

    const preview = page.getByRole('region', { name: 'Plan preview' });
    await preview.getByRole('button', { expanded: false }).click();
    const rows = preview.getByTestId('plan-operations').getByRole('listitem');
    const statuses = () => rows.evaluateAll((items) => items.map((item) => item.getAttribute('data-status')));
    const start = page.getByRole('button', { name: '▶ Start' });

    // 1. Pressed the moment Start is enabled (the page checks every frame), while the files may still be probed.
    await page.waitForFunction(() => document.querySelector('.app-run-button')?.disabled === false, null, { polling: 'raf', timeout: 60_000 });
    await recordRun(page);
    const startedAt = Date.now();
    await start.click();
    const completed = page.getByRole('dialog', { name: 'Execution completed' });
    await completed.waitFor({ timeout: 180_000 });
    const wallMs = Date.now() - startedAt;
    const seen = await stopRecording(page);
    assert.equal(await completed.getByTestId('summary-success').textContent(), `✓ ${COUNT} succeeded`);
    assert.equal(await completed.getByTestId('summary-failed').count(), 0);
    const took = /Took (\d+):(\d\d)/.exec(await completed.textContent());
    assert.ok(took, 'the summary says how long the run took');
    assert.ok((Number(took[1]) * 60 + Number(took[2])) * 1000 <= wallMs + 1000, `run time ${took[0]} within the ${wallMs} ms seen`);
    assert.equal(Math.max(...seen.running), AT_ONCE, `three rows ran at once, never more (${[...new Set(seen.running)]})`);
    assert.ok(seen.labels.some((label) => / of 6 done · 3 running · Scene_Take\d\.mp4, Scene_Take\d\.mp4 \+1$/.test(label)), seen.labels.join('\n'));
    assert.ok(seen.values.every((value, i) => i === 0 || value >= seen.values[i - 1]), `the bar only moves forward: ${seen.values}`);
    assert.ok(seen.values.some((value) => value > 0 && value < 100), 'the bar moved during the run');
    assert.deepEqual(await statuses(), Array(COUNT).fill('success'));
    for (const output of outputs) assert.ok(await exists(output), `${output} is made`);
    await completed.getByRole('button', { name: 'Close' }).last().click();

    // 2. Stopped while three run: each unfinished output is deleted, each finished one stays.
    await Promise.all(outputs.map((output) => rm(output)));
    await start.click();
    await until('three running', async () => (await statuses()).filter((status) => status === 'running').length === AT_ONCE, 60_000);
    await page.getByRole('button', { name: '■ Stop' }).click();
    const cancelled = page.getByRole('dialog', { name: 'Execution cancelled' });
    await cancelled.waitFor({ timeout: 60_000 });
    const final = await statuses();
    const count = (status) => final.filter((entry) => entry === status).length;
    assert.ok(count('cancelled') >= AT_ONCE, `the running and the queued are cancelled: ${final}`);
    assert.equal(count('success') + count('cancelled'), COUNT, `every row ended: ${final}`);
    const badge = async (id) => ((await cancelled.getByTestId(id).count()) > 0 ? await cancelled.getByTestId(id).textContent() : null);
    assert.equal(await badge('summary-success'), `✓ ${count('success')} succeeded`);
    assert.equal(await badge('summary-cancelled'), `■ ${count('cancelled')} cancelled`);
    for (const [i, output] of outputs.entries()) {
      assert.equal(await exists(output), final[i] === 'success', `${path.basename(output)} (${final[i]})`);
    }
    assert.deepEqual((await readdir(media)).filter((name) => name.includes('.tmp') || name.startsWith('.')), [], 'nothing half-written left');
    assert.deepEqual(problems, []);
  });
});
