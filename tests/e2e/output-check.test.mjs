// A cut-off audio file in Chromium against the real `trackweld serve`: its header promises 10 s, its data holds
// about 2.4 s, and ffmpeg writes an 8 s picture with 2.4 s of sound and exits 0. The run must end as a failure
// whose reason says so, and what was written must stay on disk, as failed, for the user to look at.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFile, mkdir, stat, truncate } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { withServeAndBrowser } from './lib.mjs';
import { chooseInPageDialog, openEnglishWindow, waitForTexts } from './window-lib.mjs';

const run = promisify(execFile);
const ffmpeg = (args) => run('/usr/bin/ffmpeg', ['-v', 'error', '-y', ...args], { timeout: 120_000 });

test('a cut-off audio file ends the run as a failure that names the short audio, and its output stays', { timeout: 300_000 }, async () => {
  await withServeAndBrowser(async ({ server, browser, home }) => {
    const media = path.join(home, 'media');
    await mkdir(media);
    await ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=8', '-c:v', 'libx264', '-preset', 'ultrafast',
      '-pix_fmt', 'yuv420p', path.join(media, 'Clip.mp4')]);
    // The index at the front, as a file made for streaming has it; then three quarters of the data are lost.
    const whole = path.join(home, 'whole.m4a');
    await ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440:duration=10', '-c:a', 'aac', '-movflags', '+faststart', whole]);
    const cut = path.join(media, 'Dub.m4a');
    await copyFile(whole, cut);
    await truncate(cut, Math.floor((await stat(whole)).size / 4));

    const { context, page, problems } = await openEnglishWindow(browser, server);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });

    const card = page.getByRole('region', { name: 'Task 1', exact: true });
    const zone = (kind) => card.locator(`[data-zone-kind="${kind}"]`);
    await zone('video').getByRole('button', { name: '+ Browse' }).click();
    await chooseInPageDialog(page, media, ['Clip.mp4']);
    await zone('audio').getByRole('button', { name: '+ Browse' }).click();
    await chooseInPageDialog(page, media, ['Dub.m4a']);
    // The cut file still says 10 s: nothing before the run tells it apart from a whole one.
    await waitForTexts(zone('video').locator('.file-row__duration'), ['0:08'], 'video probed', 60_000);
    await waitForTexts(zone('audio').locator('.file-row__duration'), ['0:10'], 'audio probed', 60_000);

    const start = page.getByRole('button', { name: '▶ Start' });
    const deadline = Date.now() + 30_000;
    while ((await start.isDisabled()) && Date.now() < deadline) await page.waitForTimeout(100);
    await start.click();

    const summary = page.getByRole('dialog', { name: 'Completed with errors' });
    await summary.waitFor({ timeout: 120_000 });
    assert.equal(await summary.getByTestId('summary-failed').textContent(), '✕ 1 failed');
    await summary.getByRole('button', { name: 'Show failed' }).click();
    const reason = (await summary.locator('.sum-log').textContent()) ?? '';
    assert.match(reason, /^Output check: the audio lasts 2\.\d s, 8\.0 s expected — the audio file may be cut short$/);
    const output = (await summary.locator('.sum-item-name').textContent()) ?? '';
    // The output's own name stays free; what was written is kept beside it as failed, for the user to look at.
    const kept = path.join(media, output.replace(/\.mp4$/, '.failed.mp4'));
    assert.equal(await summary.getByTestId('summary-kept').textContent(), `The failed output was kept as ${kept}`);
    assert.ok((await stat(kept)).size > 0, `the failed output ${kept} stays beside its sources`);
    await assert.rejects(stat(path.join(media, output)), { code: 'ENOENT' });
    // The copied log has what a bug report needs: the output, the reason, and the ffmpeg command as it ran.
    await summary.getByRole('button', { name: 'Copy log' }).click();
    await page.getByText('Log copied').waitFor();
    const log = (await page.evaluate(() => navigator.clipboard.readText())).split('\n');
    assert.deepEqual(log.slice(0, 4), [output, reason, '', 'ffmpeg command:']);
    assert.match(log[4], /^\/usr\/bin\/ffmpeg .*-i \S*\/Dub\.m4a .*\.trackweld-[0-9a-f]{8}\.mp4$/);
    assert.deepEqual(problems, []);
  });
});
