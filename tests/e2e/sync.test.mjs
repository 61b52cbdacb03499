// Sync found from the video's audio, in Chromium against `trackweld serve`: a season of three episodes by name, one
// file per video, the original audio kept, "Find from the video's audio". Each dub shares its episode's bed under
// other speech — one starting later, one earlier, one 25025/24000 fast — and ep02_en.flac is another episode's dub.
// In each output the new track is measured against the kept original on the output's timeline by a correlation
// computed here (not by asking the detector): within 5 ms at the start, the middle and the end. The stray dub is
// flagged on its row and in the plan, and not run.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { until, withServeAndBrowser } from './lib.mjs';
import { chooseInPageDialog } from './window-lib.mjs';
import { audioLayout, probeStreams } from './dubbing-lib.mjs';
import { makeSyncSeason, trackLags } from './sync-lib.mjs';

const row = (page, name) => page.getByRole('row', { name, exact: true });

async function choose(page, button, option) {
  await button.click();
  await page.getByRole('option', { name: option }).click();
}

test('sync found from the video\'s audio: a season by name, offsets both ways, a conform, a stray dub refused', { timeout: 300_000 }, async (t) => {
  const shots = await mkdtemp(path.join(process.env.TRACKWELD_SHOTS ?? tmpdir(), 'trackweld-sync-'));
  await withServeAndBrowser(async ({ server, browser, home }) => {
    const media = path.join(home, 'season');
    await mkdir(media);
    makeSyncSeason(media);

    const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
    const problems = [];
    page.on('pageerror', (error) => problems.push(String(error)));
    await page.addInitScript(() => {
      if (sessionStorage.getItem('english-set')) return;
      sessionStorage.setItem('english-set', '1');
      localStorage.setItem('trackweld-store', JSON.stringify({ state: { appPreferences: { language: 'en' } }, version: 0 }));
    });
    await page.goto(server.url);
    try {
      const pairing = page.getByRole('button', { name: 'Pairing', exact: true });
      await pairing.waitFor({ timeout: 30_000 });
      const sync = page.getByRole('button', { name: 'Sync', exact: true });
      assert.equal(await sync.locator('.select-value').textContent(), 'Manual offsets');
      await choose(page, pairing, 'Match by name');
      await choose(page, page.getByRole('button', { name: 'Output files', exact: true }), 'One file per video');
      await page.getByRole('switch', { name: 'Keep original audio' }).click();
      await choose(page, sync, /^Find from the video's audio/);

      const task = page.getByRole('region', { name: 'Task 1', exact: true });
      const videos = ['ep01.mkv', 'ep02.mkv', 'ep03.mkv'];
      for (const [kind, names] of [['video', videos], ['audio', ['ep01_ru.flac', 'ep02_ru.flac', 'ep03_ru.flac', 'ep02_en.flac']]]) {
        await task.locator(`[data-zone-kind="${kind}"]`).getByRole('button', { name: '+ Browse' }).click();
        await chooseInPageDialog(page, media, names);
      }

      // Each row: the offset found from the video's audio, marked found; the fast dub's speed; the stray flagged.
      for (const name of ['ep01_ru.flac', 'ep02_ru.flac', 'ep03_ru.flac']) {
        await row(page, name).getByText(/^found · \d+ %$/).waitFor({ timeout: 120_000 });
      }
      await row(page, 'ep02_en.flac').getByRole('img', { name: "Does not match the video's audio" }).waitFor({ timeout: 60_000 });
      await row(page, 'ep03_ru.flac').getByText('Speed: 25 → 23.976 (slowed 4.1 %)').waitFor();
      const offsets = {};
      for (const name of ['ep01_ru.flac', 'ep02_ru.flac', 'ep03_ru.flac']) {
        offsets[name] = Number(await row(page, name).getByRole('textbox', { name: 'Offset (ms)' }).inputValue());
      }
      // What was made: +700, −1200 and 0 ms against the bed, which the video's own AAC plays a priming later.
      assert.ok(Math.abs(offsets['ep01_ru.flac'] - 700) < 40 && Math.abs(offsets['ep02_ru.flac'] + 1200) < 40 && Math.abs(offsets['ep03_ru.flac']) < 40, JSON.stringify(offsets));

      const preview = page.getByRole('region', { name: 'Plan preview' });
      await until('three operations', async () => (await preview.getByTestId('plan-count').textContent()) === '3', 60_000);
      const head = preview.locator('.pp-head');
      if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
      const tracks = await preview.getByTestId('operation-tracks').allTextContents();
      assert.match(tracks[0], new RegExp(`^ep01_ru\\.flac rus \\+${offsets['ep01_ru.flac']} ms \\(default\\) · original audio 1 eng$`));
      assert.match(tracks[1], new RegExp(`^ep02_ru\\.flac rus −${-offsets['ep02_ru.flac']} ms \\(default\\) · original audio 1 eng$`));
      assert.match(tracks[2], /^ep03_ru\.flac rus [+−]?\d+ ms, speed 25 → 23\.976 \(default\) · original audio 1 eng$/);
      const warnings = await preview.getByTestId('plan-warning').allTextContents();
      assert.ok(warnings.some((text) => text.includes('ep02_en.flac does not match the audio of ep02.mkv')), warnings.join(' | '));
      await page.screenshot({ path: path.join(shots, 'planned.png') });

      const start = page.getByRole('button', { name: '▶ Start' });
      await until('Start enabled', async () => !(await start.isDisabled()));
      await start.click();
      const summary = page.getByRole('dialog', { name: /^(Execution completed|Completed with errors)$/ });
      await summary.waitFor({ timeout: 180_000 });
      await page.screenshot({ path: path.join(shots, 'summary.png') });
      let failures = [];
      if ((await summary.getByRole('button', { name: 'Show failed' }).count()) > 0) {
        await summary.getByRole('button', { name: 'Show failed' }).click();
        failures = await summary.locator('.sum-log').allTextContents();
      }
      assert.deepEqual(failures, []);
      assert.equal(await summary.getByRole('heading').first().textContent(), 'Execution completed');

      for (const video of videos) {
        const ep = video.replace('.mkv', '');
        const output = path.join(media, `${ep}_${ep} ru.mkv`);
        // The new track and the kept original only: the stray of ep02 is not in its output.
        assert.deepEqual(audioLayout(await probeStreams(output)).map((track) => track.language), ['rus', 'eng'], output);
        const lags = await trackLags(output, 0, 1);
        t.diagnostic(`${path.basename(output)}: ${lags.map(({ at, lagMs, score }) => `${at} s ${lagMs} ms (${score.toFixed(2)})`).join(', ')}`);
        for (const { at, lagMs, score } of lags) {
          assert.ok(score > 0.5, `${output} at ${at} s: no clear match (${score.toFixed(2)})`);
          assert.ok(Math.abs(lagMs) <= 5, `${output} at ${at} s: the new track lies ${lagMs} ms off the original`);
        }
      }
      assert.deepEqual(problems, []);
    } catch (error) {
      await page.screenshot({ path: path.join(shots, 'failure.png') }).catch(() => {});
      throw error;
    }
  });
});
