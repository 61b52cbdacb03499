// The main window in Chromium against the real `trackweld serve`: first launch, the language switch, files added
// through the page's own file dialog and probed by the real ffprobe, the board's gestures, the confirmations,
// the help; the status bar is read after every step.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { appVersion, withServeAndBrowser } from './lib.mjs';
import { chooseInPageDialog, dragByGrip, makeMediaFolder, screenshotFolder, waitForTexts } from './window-lib.mjs';

/** The status bar's counts, one text each ("Tasks: 1/1", …). */
async function statusCounts(page) {
  return page.getByRole('contentinfo').locator('.status-counts > span').allTextContents();
}

async function expectStatus(page, expected) {
  const deadline = Date.now() + 20_000;
  let last = [];
  while (Date.now() < deadline) {
    last = await statusCounts(page);
    if (JSON.stringify(last) === JSON.stringify(expected)) return;
    await page.waitForTimeout(100);
  }
  assert.deepEqual(last, expected, 'status bar counts');
}

test('the main window: language, files through the page dialog, board gestures, confirmations, help', { timeout: 300_000 }, async () => {
  await withServeAndBrowser(async ({ server, browser, home }) => {
    const media = await makeMediaFolder(home);
    const shots = await screenshotFolder();
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, locale: 'en-US' });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(String(error)));

    // First launch (a new browser context stores nothing): the window speaks Russian whatever the browser's language.
    await page.goto(server.url);
    const status = page.getByRole('contentinfo');
    await status.getByText('ffmpeg ✓').waitFor({ timeout: 30_000 });
    await expectStatus(page, ['Задачи: 1/1', 'Видео: 0', 'Аудио: 0', 'Операций: 0']);
    assert.equal(await page.getByRole('banner').getByText('TrackWeld', { exact: true }).count(), 1);
    await page.screenshot({ path: path.join(shots, '1-empty-window-ru.png') });

    await status.getByRole('button', { name: 'RU' }).click();
    await status.getByRole('button', { name: 'EN' }).waitFor();
    await expectStatus(page, ['Tasks: 1/1', 'Videos: 0', 'Audios: 0', 'Ops: 0']);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('trackweld-store') ?? 'null'));
    assert.equal(stored?.state?.appPreferences?.language, 'en', 'the choice is kept for the next launch');

    // Task 1: one video and two audios through the page's own file dialog.
    const card = (n) => page.getByRole('region', { name: `Task ${n}`, exact: true });
    const zone = (n, kind) => card(n).locator(`[data-zone-kind="${kind}"]`);
    const rowNames = (n, kind) => zone(n, kind).locator('.file-row__name');
    await zone(1, 'video').getByRole('button', { name: '+ Browse' }).click();
    await chooseInPageDialog(page, media, ['Clip.mp4']);
    await zone(1, 'audio').getByRole('button', { name: '+ Browse' }).click();
    await chooseInPageDialog(page, media, ['DubA.wav', 'DubB.wav']);

    await waitForTexts(zone(1, 'video').locator('.file-row__duration'), ['0:03'], 'video duration');
    await waitForTexts(zone(1, 'audio').locator('.file-row__duration'), ['0:02', '0:04'], 'audio durations');
    await waitForTexts(card(1).locator('.pairing-badge'), ['1×N = 2'], 'badge');
    await expectStatus(page, ['Tasks: 1/1', 'Videos: 1', 'Audios: 2', 'Ops: 2']);

    // Reorder the audios by the grip; a press without a 5 px move is no drag.
    const grips = zone(1, 'audio').getByRole('button', { name: 'Drag to reorder' });
    await dragByGrip(page, grips.nth(1), zone(1, 'audio').locator('.file-row').nth(0));
    await waitForTexts(rowNames(1, 'audio'), ['DubB.wav', 'DubA.wav'], 'audio order after the drag');
    await waitForTexts(zone(1, 'audio').locator('.file-row__duration'), ['0:04', '0:02'], 'durations follow their files');

    await zone(1, 'audio').getByRole('checkbox', { name: 'DubA.wav' }).uncheck();
    await waitForTexts(card(1).locator('.pairing-badge'), ['1×1 = 1'], 'badge after unticking');
    await expectStatus(page, ['Tasks: 1/1', 'Videos: 1', 'Audios: 1', 'Ops: 1']);

    // A file named like a video that is not one: the probe fails and the row says so.
    await zone(1, 'video').getByRole('button', { name: '+ Browse' }).click();
    await chooseInPageDialog(page, media, ['Broken.mp4']);
    const broken = zone(1, 'video').locator('.file-row--invalid');
    await broken.waitFor();
    assert.equal(await broken.getByRole('checkbox').isDisabled(), true);
    assert.match((await broken.getByRole('img').getAttribute('aria-label')) ?? '', /ffprobe/);
    await expectStatus(page, ['Tasks: 1/1', 'Videos: 1', 'Audios: 1', 'Ops: 1', 'Errors: 1']);
    await page.screenshot({ path: path.join(shots, '2-board-with-files.png') });

    // Task 2, a duplicate of Task 1 (inserted right after it), and the two-step delete of a task with files.
    await page.getByRole('button', { name: '+ Add task' }).click();
    await expectStatus(page, ['Tasks: 2/2', 'Videos: 1', 'Audios: 1', 'Ops: 1', 'Errors: 1']);
    await card(1).getByRole('button', { name: 'Duplicate this task' }).click();
    await expectStatus(page, ['Tasks: 3/3', 'Videos: 2', 'Audios: 2', 'Ops: 2', 'Errors: 2']);
    await waitForTexts(rowNames(2, 'audio'), ['DubB.wav', 'DubA.wav'], 'the copy holds the same files');
    assert.equal(await card(1).getByRole('button', { name: 'Delete this task' }).count(), 0, 'the first task has no delete');
    await card(2).getByRole('button', { name: 'Delete this task' }).click();
    await card(2).getByRole('button', { name: '✓ Да' }).click();
    await expectStatus(page, ['Tasks: 2/2', 'Videos: 1', 'Audios: 1', 'Ops: 1', 'Errors: 1']);
    await card(2).getByRole('button', { name: 'Delete this task' }).click();
    await expectStatus(page, ['Tasks: 1/1', 'Videos: 1', 'Audios: 1', 'Ops: 1', 'Errors: 1']);

    // Clear all asks first; Cancel keeps everything, the confirm empties the board.
    const clearAll = page.getByRole('banner').getByRole('button', { name: 'Clear all' });
    await clearAll.click();
    const confirm = page.getByRole('dialog', { name: 'Clear all tasks?' });
    await confirm.waitFor();
    await page.screenshot({ path: path.join(shots, '3-clear-all-confirmation.png') });
    await page.keyboard.press('Escape');
    await confirm.waitFor({ state: 'detached' });
    await expectStatus(page, ['Tasks: 1/1', 'Videos: 1', 'Audios: 1', 'Ops: 1', 'Errors: 1']);
    await clearAll.click();
    await confirm.getByRole('button', { name: 'Clear all' }).click();
    await expectStatus(page, ['Tasks: 1/1', 'Videos: 0', 'Audios: 0', 'Ops: 0']);

    // Help: opens at "About", a click goes to a section, the arrow keys walk past the tokens heading.
    await page.getByRole('banner').getByRole('button', { name: 'Help' }).click();
    const help = page.getByRole('dialog', { name: 'Help' });
    const current = help.getByRole('navigation').locator('[aria-current="true"]');
    await waitForTexts(current, ['About'], 'help opens at About');
    assert.equal(await help.locator('.help-about-version').textContent(), `TrackWeld ${appVersion}`);
    await help.getByRole('navigation').getByRole('button', { name: 'Filename builder' }).click();
    await waitForTexts(current, ['Filename builder'], 'a click selects');
    await page.keyboard.press('ArrowDown');
    await waitForTexts(current, ['Video'], 'Arrow Down skips the tokens heading');
    await page.keyboard.press('ArrowDown');
    await waitForTexts(current, ['Audio'], 'and walks the token entries');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await waitForTexts(current, ['Filename builder'], 'Arrow Up skips it too');
    // The contents follow: the section's top comes to the column's top once the smooth scroll ends.
    await help.locator('.help-content').evaluate(
      (column) =>
        new Promise((resolve, reject) => {
          const section = column.querySelector('[data-anchor="naming"]');
          const started = performance.now();
          const check = () => {
            const offset = section.getBoundingClientRect().top - column.getBoundingClientRect().top;
            if (Math.abs(offset) < 2) resolve();
            else if (performance.now() - started > 5000) reject(new Error(`the section stays ${offset} px from the top`));
            else requestAnimationFrame(check);
          };
          check();
        }),
    );
    await page.screenshot({ path: path.join(shots, '4-help.png') });
    await page.keyboard.press('Escape');
    await help.waitFor({ state: 'detached' });

    assert.deepEqual(problems, [], 'the page ran without errors');
    console.log(`screenshots: ${shots}`);
    await context.close();
  });
});
