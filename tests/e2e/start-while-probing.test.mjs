// Start pressed the moment it can be, while a file added through the page's own file dialog is still being probed,
// in Chromium against the real `trackweld serve`. The probe of one chosen file is held back by an ffprobe first on
// the server's PATH (as a file on a slow network share would be) that then hands over to the real one, so the
// window in which Start could run a half-known plan lasts seconds, not one probe's luck. ffmpeg itself is still
// the system's, found further along the PATH.
import assert from 'node:assert/strict';
import { chmod, copyFile, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { withServeAndBrowser } from './lib.mjs';
import { chooseInPageDialog, makeAudio, makeVideo, openEnglishWindow } from './window-lib.mjs';

const realFfprobe = process.env.FFPROBE_BIN ?? '/usr/bin/ffprobe';

/**
 * Runs body({ server, browser, home, release }) against a server whose PATH starts with an ffprobe that holds
 * the probe of any file whose name holds "slow" until release() is called, or for `holdSeconds` at most.
 */
async function withSlowProbe(holdSeconds, body) {
  const folder = await mkdtemp(path.join(tmpdir(), 'trackweld-slow-probe-'));
  const gate = path.join(folder, 'released');
  try {
    const script = path.join(folder, 'ffprobe');
    await writeFile(
      script,
      [
        '#!/bin/sh',
        'for arg in "$@"; do',
        '  case "$arg" in *slow*)',
        '    waited=0',
        `    while [ ! -e '${gate}' ] && [ $waited -lt ${holdSeconds * 10} ]; do sleep 0.1; waited=$((waited + 1)); done;;`,
        '  esac',
        'done',
        `exec '${realFfprobe}' "$@"`,
        '',
      ].join('\n'),
    );
    await chmod(script, 0o755);
    const release = () => writeFile(gate, '');
    return await withServeAndBrowser((context) => body({ ...context, release }), { env: { PATH: `${folder}:${process.env.PATH}` } });
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

const zone = (page, kind) => page.getByRole('region', { name: 'Task 1', exact: true }).locator(`[data-zone-kind="${kind}"]`);

/** Picks a run of files of one folder in the page's dialog: the first by a click, the last by a Shift+click. */
async function chooseRange(page, folder, first, last) {
  const dialog = page.getByRole('dialog').filter({ has: page.getByRole('listbox') });
  await dialog.waitFor();
  const field = dialog.getByRole('textbox').first();
  await field.fill(folder);
  await field.press('Enter');
  const option = (name) => dialog.getByRole('option').filter({ has: page.locator('.file-dialog-name', { hasText: name }) });
  await option(first).click();
  await option(last).click({ modifiers: ['Shift'] });
  await dialog.locator('.btn-primary').click();
  await dialog.waitFor({ state: 'detached' });
}

/**
 * Waits for Start to become enabled and presses it at once (the page checks on every frame), then returns the
 * summary dialog's title and counts once the run has ended.
 */
async function pressStartWhenEnabledAndWaitForSummary(page) {
  const start = page.getByRole('button', { name: '▶ Start' });
  await start.waitFor();
  await page.waitForFunction(() => document.querySelector('.app-run-button')?.disabled === false, null, {
    polling: 'raf',
    timeout: 60_000,
  });
  assert.equal(await page.getByRole('dialog').count(), 0, 'no run before Start is pressed');
  await start.click();
  const titles = ['Execution completed', 'Completed with errors', 'Execution cancelled'];
  const summary = page.getByRole('dialog', { name: new RegExp(`^(${titles.join('|')})$`) });
  await summary.waitFor({ timeout: 120_000 });
  const failed = summary.getByTestId('summary-failed');
  const failures = await failed.count();
  let title = null;
  for (const name of titles) if ((await page.getByRole('dialog', { name, exact: true }).count()) > 0) title = name;
  return {
    title,
    success: await summary.getByTestId('summary-success').textContent(),
    failed: failures > 0 ? await failed.textContent() : null,
    log: failures > 0 ? await showFailures(summary) : '',
  };
}

async function showFailures(summary) {
  await summary.getByRole('button', { name: 'Show failed' }).click();
  return (await summary.locator('.sum-log').allTextContents()).join('\n');
}

test('Start waits for a file still being probed: one video and one slow audio', { timeout: 180_000 }, async () => {
  // The audio's probe is held until the checks of the waiting state are done.
  await withSlowProbe(60, async ({ server, browser, home, release }) => {
    const media = path.join(home, 'one');
    await mkdir(media);
    await Promise.all([makeVideo(path.join(media, 'Clip.mp4'), 2), makeAudio(path.join(media, 'Voice-slow.wav'), 2)]);
    const { context, page, problems } = await openEnglishWindow(browser, server);

    await zone(page, 'video').getByRole('button', { name: '+ Browse' }).click();
    await chooseInPageDialog(page, media, ['Clip.mp4']);
    await zone(page, 'video').locator('.file-row__duration').waitFor();
    await zone(page, 'audio').getByRole('button', { name: '+ Browse' }).click();
    await chooseInPageDialog(page, media, ['Voice-slow.wav']);

    // The pair is on the board and in the plan, but the audio's probe is still under way: Start says why it
    // waits, and the plan waits for the name instead of reporting an error.
    await page.getByRole('region', { name: 'Task 1', exact: true }).locator('.pairing-badge').getByText('1×1 = 1').waitFor();
    const preview = page.getByRole('region', { name: 'Plan preview' });
    const awaiting = preview.getByTestId('plan-awaiting');
    await awaiting.waitFor({ timeout: 10_000 });
    assert.equal(await awaiting.textContent(), '◌ Waiting for file analysis: 1 op');
    const start = page.getByRole('button', { name: '▶ Start' });
    assert.equal(await start.isDisabled(), true, 'Start waits for the probe');
    assert.doesNotMatch(await preview.getByTestId('plan-count').getAttribute('class'), /pp-badge--red/);
    assert.equal(await preview.getByRole('note').count(), 0, 'no conflict hint for a name not known yet');
    await start.hover();
    const tooltip = page.getByRole('tooltip');
    await tooltip.waitFor();
    assert.match(await tooltip.textContent(), /still being analysed/);
    // Ctrl+Enter obeys the same rule: a run it started now would have failed and shown its summary before the
    // probe is let go (which is checked before Start is pressed below).
    await page.mouse.move(5, 400);
    await page.keyboard.press('Control+Enter');
    await release();

    const result = await pressStartWhenEnabledAndWaitForSummary(page);
    assert.deepEqual(result, { title: 'Execution completed', success: '✓ 1 succeeded', failed: null, log: '' });
    assert.deepEqual(problems, [], 'the page ran without errors');
    await context.close();
  });
});

test('Start waits for the last of 30 videos: every operation succeeds', { timeout: 300_000 }, async () => {
  // The last video's probe takes 5 s; Start is pressed the moment it is enabled, whenever that is.
  await withSlowProbe(5, async ({ server, browser, home }) => {
    const videos = path.join(home, 'videos');
    const sound = path.join(home, 'sound');
    await Promise.all([mkdir(videos), mkdir(sound)]);
    const first = path.join(videos, 'V01.mp4');
    await Promise.all([makeVideo(first, 1), makeAudio(path.join(sound, 'Voice.wav'), 1)]);
    // V02 … V29, and the last in the list, whose probe is slow.
    for (let i = 2; i <= 29; i += 1) await copyFile(first, path.join(videos, `V${String(i).padStart(2, '0')}.mp4`));
    await copyFile(first, path.join(videos, 'V30-slow.mp4'));
    const { context, page, problems } = await openEnglishWindow(browser, server);

    await zone(page, 'audio').getByRole('button', { name: '+ Browse' }).click();
    await chooseInPageDialog(page, sound, ['Voice.wav']);
    await zone(page, 'audio').locator('.file-row__duration').waitFor();
    await zone(page, 'video').getByRole('button', { name: '+ Browse' }).click();
    await chooseRange(page, videos, 'V01.mp4', 'V30-slow.mp4');
    await page.getByRole('region', { name: 'Task 1', exact: true }).locator('.pairing-badge').getByText('N×1 = 30').waitFor();

    const result = await pressStartWhenEnabledAndWaitForSummary(page);
    assert.deepEqual(result, { title: 'Execution completed', success: '✓ 30 succeeded', failed: null, log: '' });
    assert.deepEqual(problems, [], 'the page ran without errors');
    await context.close();
  });
});

test('while videos are analysed, the empty plan and the status bar count them', { timeout: 180_000 }, async () => {
  // The last video's probe is held until the counts have been read: a Matroska file, which only ffprobe reads (the
  // MP4 files are read in process).
  await withSlowProbe(60, async ({ server, browser, home, release }) => {
    const videos = path.join(home, 'videos');
    await mkdir(videos);
    const first = path.join(videos, 'V01.mp4');
    await makeVideo(first, 1);
    for (let i = 2; i <= 9; i += 1) await copyFile(first, path.join(videos, `V${String(i).padStart(2, '0')}.mp4`));
    await makeVideo(path.join(videos, 'V10-slow.mkv'), 1);
    const { context, page, problems } = await openEnglishWindow(browser, server);
    // Found by its test id: the preview's name changes with the language.
    const hint = page.getByTestId('plan-empty-hint');
    const status = page.getByTestId('status-analysing');
    assert.equal(await hint.textContent(), 'Add files to tasks to see the plan');

    await zone(page, 'video').getByRole('button', { name: '+ Browse' }).click();
    await chooseRange(page, videos, 'V01.mp4', 'V10-slow.mkv');
    // Videos alone make no plan: the preview says how far the analysis has come instead of asking for files.
    await hint.getByText('Analysing 9 of 10 files…', { exact: true }).waitFor({ timeout: 60_000 });
    assert.equal(await status.textContent(), 'Analysing 9 of 10 files…');
    await page.getByRole('button', { name: 'EN', exact: true }).click();
    await hint.getByText('Анализ: 9 из 10 файлов…', { exact: true }).waitFor();
    assert.equal(await status.textContent(), 'Анализ: 9 из 10 файлов…');

    await release();
    await hint.getByText('Добавьте файлы в задачи, чтобы увидеть план', { exact: true }).waitFor({ timeout: 60_000 });
    assert.equal(await status.count(), 0);
    assert.deepEqual(problems, [], 'the page ran without errors');
    await context.close();
  });
});
