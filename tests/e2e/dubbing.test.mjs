// Dubbing delivery in Chromium against `trackweld serve`: three episodes and their Russian and English dubs (and a
// stray fourth one) in one task, paired by name into one file per video with the original audio kept and the
// English track of the first episode half a second late. The outputs are read back with ffprobe: the source's
// picture packets, the tracks in order with their language tags, the kept original last, the offset.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { until, withServeAndBrowser } from './lib.mjs';
import { chooseInPageDialog } from './window-lib.mjs';
import { audioLayout, ffprobe, makeSeason, probeStreams, videoPacketHashes } from './dubbing-lib.mjs';

const row = (page, name) => page.getByRole('row', { name, exact: true });

async function choose(page, button, option) {
  await button.click();
  await page.getByRole('option', { name: option, exact: true }).click();
}

test('dubbing delivery: match by name, one file per video, original kept, an offset', { timeout: 300_000 }, async () => {
  const shots = await mkdtemp(path.join(process.env.TRACKWELD_SHOTS ?? tmpdir(), 'trackweld-dubbing-'));
  await withServeAndBrowser(async ({ server, browser, home }) => {
    const media = path.join(home, 'season');
    await mkdir(media);
    makeSeason(media);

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
      assert.equal(await pairing.locator('.select-value').textContent(), 'Every video × every audio');
      const task = page.getByRole('region', { name: 'Task 1', exact: true });
      const videos = ['ep01.mov', 'ep02.mov', 'ep03.mov'];
      // The Russian dubs first, then the English ones: the audio list's order is the order of the tracks.
      const russian = ['ep01_ru.wav', 'ep02_ru.wav', 'ep03_ru.wav', 'ep04_ru.wav'];
      const english = ['ep01_en.wav', 'ep02_en.wav', 'ep03_en.wav'];
      for (const [kind, names] of [['video', videos], ['audio', russian], ['audio', english]]) {
        await task.locator(`[data-zone-kind="${kind}"]`).getByRole('button', { name: '+ Browse' }).click();
        await chooseInPageDialog(page, media, names);
      }

      await choose(page, pairing, 'Match by name');
      await choose(page, page.getByRole('button', { name: 'Output files', exact: true }), 'One file per video');
      const keep = page.getByRole('switch', { name: 'Keep original audio' });
      await keep.click();
      assert.equal(await keep.getAttribute('aria-checked'), 'true');

      // Each audio row: its detected language and the video it goes to; the stray is flagged.
      await until('the rows matched', async () => (await row(page, 'ep03_en.wav').getByRole('button', { name: 'Video' }).textContent())?.includes('ep03.mov'));
      assert.match(await row(page, 'ep01_ru.wav').getByRole('button', { name: 'Language' }).textContent(), /ru/);
      assert.match(await row(page, 'ep01_en.wav').getByRole('button', { name: 'Language' }).textContent(), /en/);
      await row(page, 'ep04_ru.wav').getByRole('img', { name: /No video matches/ }).waitFor();
      await task.getByText('6 of 7 audios matched').waitFor();

      const offset = row(page, 'ep01_en.wav').getByRole('textbox', { name: 'Offset (ms)' });
      await offset.fill('500');
      await offset.press('Tab');

      const preview = page.getByRole('region', { name: 'Plan preview' });
      await until('three operations', async () => (await preview.getByTestId('plan-count').textContent()) === '3');
      const head = preview.locator('.pp-head');
      if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
      const tracks = await until('the tracks of each output', async () => {
        const texts = await preview.getByTestId('operation-tracks').allTextContents();
        return texts.length === 3 && texts[0].includes('+500 ms') && texts;
      });
      assert.deepEqual(tracks, [
        'ep01_ru.wav rus 0 ms (default) · ep01_en.wav eng +500 ms · original audio 1 jpn',
        'ep02_ru.wav rus 0 ms (default) · ep02_en.wav eng 0 ms · original audio 1 jpn',
        'ep03_ru.wav rus 0 ms (default) · ep03_en.wav eng 0 ms · original audio 1 jpn',
      ]);
      const notes = await preview.locator('.pp-note-text').allTextContents();
      assert.ok(notes.some((text) => text.includes('No video matches ep04_ru.wav')), `the stray in the notes: ${notes.join(' | ')}`);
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
      await summary.getByRole('button', { name: 'Close' }).last().click();

      for (const [n, video] of videos.entries()) {
        const ep = video.replace('.mov', '');
        const output = path.join(media, `${ep}_ru+en.mov`);
        const streams = await probeStreams(output);
        assert.deepEqual(audioLayout(streams), [
          { language: 'rus', title: 'Russian', default: 1, start: 0 },
          { language: 'eng', title: 'English', default: 0, start: n === 0 ? 0.5 : 0 },
          { language: 'jpn', title: 'SoundHandler', default: 0, start: 0 },
        ], output);
        const [source, written] = [await videoPacketHashes(path.join(media, video)), await videoPacketHashes(output)];
        assert.deepEqual(written, source, `${output}: the source's picture packets`);
      }
      // The stray made no file.
      assert.throws(() => execFileSync(ffprobe, ['-v', 'error', path.join(media, 'ep04_ep04 ru.mov')]));
      assert.deepEqual(problems, []);
    } catch (error) {
      await page.screenshot({ path: path.join(shots, 'failure.png') }).catch(() => {});
      throw error;
    }
  });
});
