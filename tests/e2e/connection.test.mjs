// The browser page when its server goes away, in Chromium against the real `trackweld serve`: ffmpeg (the system's,
// behind a wrapper that reads the video at its own pace, so each operation lasts as long as its video) runs a plan
// of two operations. The server is first frozen (SIGSTOP: the event stream stays open and silent) and the page
// notices it by its heartbeat, then thawed: the page recovers by itself. Then it is killed (SIGKILL): within seconds
// the page says the connection is lost, the rows say unknown, the ffmpeg indicator no longer says ✓, Stop says the
// server cannot be reached, and the page still answers.
import assert from 'node:assert/strict';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { until, withServeAndBrowser } from './lib.mjs';
import { chooseInPageDialog, makeAudio, makeVideo, openEnglishWindow } from './window-lib.mjs';

const realFfmpeg = process.env.FFMPEG_BIN ?? '/usr/bin/ffmpeg';
const realFfprobe = process.env.FFPROBE_BIN ?? '/usr/bin/ffprobe';
const SECONDS = 90;

/** A folder with an `ffmpeg` that runs the real one with -re (and notes its pid) and the real `ffprobe` beside it. */
async function slowTools() {
  const folder = await mkdtemp(path.join(tmpdir(), 'trackweld-slow-ffmpeg-'));
  const pids = path.join(folder, 'pids');
  await writeFile(
    path.join(folder, 'ffmpeg'),
    ['#!/bin/sh', 'case "$1" in -version) exec ' + `'${realFfmpeg}' "$@";; esac`, `echo $$ >> '${pids}'`, `exec '${realFfmpeg}' -re "$@"`, ''].join('\n'),
  );
  await writeFile(path.join(folder, 'ffprobe'), ['#!/bin/sh', `exec '${realFfprobe}' "$@"`, ''].join('\n'));
  await chmod(path.join(folder, 'ffmpeg'), 0o755);
  await chmod(path.join(folder, 'ffprobe'), 0o755);
  // A killed server leaves its ffmpeg behind: the test ends them itself.
  const killLeftovers = async () => {
    const text = await readFile(pids, 'utf8').catch(() => '');
    for (const pid of text.split('\n').filter(Boolean)) {
      try {
        process.kill(Number(pid), 'SIGKILL');
      } catch {
        // already ended
      }
    }
  };
  return { folder, killLeftovers, remove: () => rm(folder, { recursive: true, force: true }) };
}

test('the page knows when its server is gone: frozen and back, then killed mid-run', { timeout: 240_000 }, async () => {
  const tools = await slowTools();
  try {
    await withServeAndBrowser(
      async ({ server, browser, home }) => {
        const media = path.join(home, 'media');
        await mkdir(media);
        await Promise.all([
          makeVideo(path.join(media, 'Scene.mp4'), SECONDS),
          makeAudio(path.join(media, 'TakeA.wav'), SECONDS, 330),
          makeAudio(path.join(media, 'TakeB.wav'), SECONDS, 550),
        ]);
        const { page, problems } = await openEnglishWindow(browser, server);
        const status = page.getByRole('contentinfo');
        const task = page.getByRole('region', { name: 'Task 1', exact: true });
        await task.locator('[data-zone-kind="video"]').getByRole('button', { name: '+ Browse' }).click();
        await chooseInPageDialog(page, media, ['Scene.mp4']);
        await task.locator('[data-zone-kind="audio"]').getByRole('button', { name: '+ Browse' }).click();
        await chooseInPageDialog(page, media, ['TakeA.wav', 'TakeB.wav']);

        const preview = page.getByRole('region', { name: 'Plan preview' });
        await preview.getByRole('button', { expanded: false }).click();
        const rows = preview.getByTestId('plan-operations').getByRole('listitem');
        const statuses = () => rows.evaluateAll((items) => items.map((item) => item.getAttribute('data-status')));
        const percent = () => preview.locator('.pp-progress-percent').textContent();
        await page.waitForFunction(() => document.querySelector('.app-run-button')?.disabled === false, null, { timeout: 60_000 });
        await page.getByRole('button', { name: '▶ Start' }).click();
        await until('the first operation under way', async () => {
          const [first] = await statuses();
          return first === 'running' && (await percent()) !== '0%';
        }, 60_000);
        const banner = page.getByTestId('connection-lost');
        assert.equal(await banner.count(), 0);

        // 1. Frozen: the stream stays open and says nothing; the heartbeat finds the server unanswering.
        process.kill(server.pid, 'SIGSTOP');
        const frozenAt = Date.now();
        await banner.waitFor({ timeout: 30_000 });
        console.log(`frozen server noticed after ${Date.now() - frozenAt} ms`);
        assert.deepEqual(await statuses(), ['unknown', 'unknown']);
        // Thawed: the same server answers again, and the page goes on by itself.
        process.kill(server.pid, 'SIGCONT');
        await banner.waitFor({ state: 'detached', timeout: 15_000 });
        await status.getByText('ffmpeg ✓').waitFor({ timeout: 10_000 });
        await until('the first operation running again', async () => (await statuses())[0] === 'running', 15_000);

        // 2. Killed mid-run.
        const before = await percent();
        process.kill(server.pid, 'SIGKILL');
        const killedAt = Date.now();
        await banner.waitFor({ timeout: 10_000 });
        const noticedMs = Date.now() - killedAt;
        console.log(`killed server noticed after ${noticedMs} ms`);
        assert.ok(noticedMs < 5_000, `the lost server was told within a few seconds (${noticedMs} ms)`);
        const text = await banner.textContent();
        assert.match(text, /The connection to TrackWeld was lost/);
        assert.match(text, /Start `trackweld serve` again and open the address it prints/);
        assert.match(text, /new address with a new token/);
        assert.deepEqual(await statuses(), ['unknown', 'unknown'], 'no row shows a frozen percent');
        assert.equal(await preview.getByTestId('operation-unknown').first().textContent(), 'unknown');
        assert.equal(await percent(), '?', `the strip no longer shows ${before}`);
        assert.match(await preview.getByTestId('run-progress-label').textContent(), /2 of unknown state: the connection was lost/);
        assert.equal(await status.getByText('ffmpeg ✓').count(), 0);
        assert.equal(await status.getByText('ffmpeg ?').count(), 1);

        // Stop tells, at once, instead of doing nothing.
        await page.getByRole('button', { name: '■ Stop' }).click();
        await page.getByText(/The server cannot be reached, so the run cannot be stopped from this page/).waitFor({ timeout: 3_000 });

        // The page goes on answering: the board and the plan can still be looked at, and nothing spins.
        const answered = Date.now();
        await preview.getByRole('button', { expanded: true }).click();
        await preview.getByRole('button', { expanded: false }).waitFor({ timeout: 2_000 });
        assert.ok(Date.now() - answered < 2_000, 'the page answers at once');
        assert.deepEqual(await task.locator('.file-row__name').allTextContents(), ['Scene.mp4', 'TakeA.wav', 'TakeB.wav']);
        assert.equal(await page.locator('[aria-busy="true"]').count(), 0, 'no spinner waits for the lost server');
        // Still lost a while later: it asks again every few seconds, and keeps saying so.
        await page.waitForTimeout(3_000);
        assert.equal(await banner.count(), 1);
        assert.deepEqual(problems, []);
      },
      { env: { PATH: `${tools.folder}:${process.env.PATH}` } },
    );
  } finally {
    await tools.killLeftovers();
    await tools.remove();
  }
});
