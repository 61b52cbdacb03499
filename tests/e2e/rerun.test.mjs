// A batch run twice into the same folder, in Chromium against the real `trackweld serve` and the system's ffmpeg:
// after the first run the plan warns in amber that its 3 outputs would replace files and names them; Start asks
// once; Cancel runs nothing, "Skip the complete ones" keeps the three files as they are (same inode, same
// modification time) and the summary counts them skipped, already complete; "Replace" writes them anew.
// With TRACKWELD_SHOTS set, the settings panel, the warning and the question are photographed at 1024 and 1440 px
// in both languages.
import assert from 'node:assert/strict';
import { mkdir, stat } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { withServeAndBrowser } from './lib.mjs';
import { chooseInPageDialog, chooseRangeInPageDialog, makeAudio, makeVideo, openEnglishWindow, screenshotFolder } from './window-lib.mjs';

const AUDIOS = ['DubA.wav', 'DubB.wav', 'DubC.wav'];
const OUTPUTS = ['Clip_DubA.mp4', 'Clip_DubB.mp4', 'Clip_DubC.mp4'];

const identity = async (file) => {
  const info = await stat(file, { bigint: true });
  return { ino: info.ino, mtimeNs: info.mtimeNs };
};

async function photograph(page, folder, name) {
  for (const width of [1024, 1440]) {
    await page.setViewportSize({ width, height: 800 });
    await page.waitForTimeout(150);
    await page.screenshot({ path: path.join(folder, `${name}-${width}.png`) });
  }
  await page.setViewportSize({ width: 1200, height: 800 });
}

test('a re-run into the same folder: the warning, the question at Start and each of its answers', { timeout: 300_000 }, async () => {
  await withServeAndBrowser(async ({ server, browser, home }) => {
    const media = path.join(home, 'media');
    await mkdir(media);
    await Promise.all([makeVideo(path.join(media, 'Clip.mp4'), 3), ...AUDIOS.map((name, i) => makeAudio(path.join(media, name), 2, 330 + 110 * i))]);
    const outputs = OUTPUTS.map((name) => path.join(media, name));
    const { page, problems } = await openEnglishWindow(browser, server);

    const task = page.getByRole('region', { name: 'Task 1', exact: true });
    await task.locator('[data-zone-kind="video"]').getByRole('button', { name: '+ Browse' }).click();
    await chooseInPageDialog(page, media, ['Clip.mp4']);
    await task.locator('[data-zone-kind="audio"]').getByRole('button', { name: '+ Browse' }).click();
    await chooseRangeInPageDialog(page, media, AUDIOS[0], AUDIOS.at(-1));

    const preview = page.getByRole('region', { name: 'Plan preview' });
    const warning = preview.getByTestId('existing-outputs');
    const start = page.getByRole('button', { name: '▶ Start' });
    const runToSummary = async (title) => {
      const summary = page.getByRole('dialog', { name: title });
      await summary.waitFor({ timeout: 120_000 });
      return summary;
    };
    const closeSummary = (summary) => summary.getByRole('button', { name: 'Close' }).last().click();

    // 1. The first run: nothing there yet, so no warning and no question.
    await page.waitForFunction(() => document.querySelector('.app-run-button')?.disabled === false, null, { timeout: 60_000 });
    assert.equal(await warning.count(), 0, 'no warning before anything exists');
    await start.click();
    let summary = await runToSummary('Execution completed');
    assert.equal(await summary.getByTestId('summary-success').textContent(), '✓ 3 succeeded');
    await closeSummary(summary);

    // 2. The plan now warns, in amber, naming the three.
    await warning.waitFor({ timeout: 30_000 });
    assert.equal(await warning.textContent(), `⚠3 outputs will replace existing files: ${OUTPUTS.join(', ')}`);
    assert.match(await preview.getByText(/^⚠ Warnings: 1$/).textContent(), /Warnings: 1/);
    const before = await Promise.all(outputs.map(identity));

    const shots = process.env.TRACKWELD_SHOTS ? await screenshotFolder() : null;
    if (shots) await photograph(page, shots, 'rerun-warning-en');

    // 3. Start asks; Cancel runs nothing.
    const question = page.getByRole('dialog', { name: '3 outputs already exist' });
    await start.click();
    await question.waitFor();
    assert.match(await question.textContent(), new RegExp(OUTPUTS.join('\\s*')));
    if (shots) await photograph(page, shots, 'rerun-question-en');
    await question.getByRole('button', { name: 'Cancel' }).click();
    await question.waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('dialog').count(), 0, 'no run, no summary');
    assert.deepEqual(await Promise.all(outputs.map(identity)), before);

    // 4. "Skip the complete ones": the three stay exactly as they were.
    await start.click();
    await question.getByRole('button', { name: 'Skip the complete ones' }).click();
    summary = await runToSummary('Execution completed');
    assert.equal(await summary.getByTestId('summary-skipped').textContent(), '↷ 3 skipped — already complete');
    assert.equal(await summary.getByTestId('summary-success').textContent(), '✓ 0 succeeded');
    assert.deepEqual(await Promise.all(outputs.map(identity)), before, 'same inode and modification time');
    await closeSummary(summary);

    // 5. "Replace": each is written anew (a new file renamed over the old name).
    await warning.waitFor();
    await start.click();
    await question.getByRole('button', { name: 'Replace' }).click();
    summary = await runToSummary('Execution completed');
    assert.equal(await summary.getByTestId('summary-success').textContent(), '✓ 3 succeeded');
    const after = await Promise.all(outputs.map(identity));
    after.forEach((now, i) => assert.ok(now.ino !== before[i].ino || now.mtimeNs !== before[i].mtimeNs, `${OUTPUTS[i]} is rewritten`));
    await closeSummary(summary);

    if (shots) {
      await page.getByRole('contentinfo').getByRole('button', { name: 'EN' }).click();
      await page.getByRole('contentinfo').getByRole('button', { name: 'RU' }).waitFor();
      // The preview region is named in Russian now, so the warning is found by its test id alone.
      await page.getByTestId('existing-outputs').waitFor();
      await photograph(page, shots, 'rerun-warning-ru');
      await page.getByRole('button', { name: '▶ Старт' }).click();
      await page.getByRole('dialog', { name: '3 результата уже существуют' }).waitFor();
      await photograph(page, shots, 'rerun-question-ru');
      await page.keyboard.press('Escape');
      console.log(`screenshots in ${shots}`);
    }
    assert.deepEqual(problems, []);
  });
});
