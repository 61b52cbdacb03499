// Delivery QC in Chromium against `trackweld serve`: six episodes by name to "EBU R128" with "Normalise". Each dub is
// measured on its row before the run; the cut-off FLAC and the silent one are flagged there. After the run every
// normalised output's new track is measured here by ffmpeg's own filters (not the product's meter): −23 ±0.2 LUFS,
// true peak at most −1 dBTP; the quiet one with sharp peaks stops at the ceiling and the plan says so. The HTML
// report is opened in Chromium and photographed, and its JSON twin read back.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readdir, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { until, withServeAndBrowser } from './lib.mjs';
import { chooseInPageDialog } from './window-lib.mjs';
import { ffmpegLoudness, makeQcSeason } from './qc-lib.mjs';

const row = (page, name) => page.getByRole('row', { name, exact: true });

async function choose(page, button, option) {
  await button.click();
  await page.getByRole('option', { name: option }).click();
}

test('delivery QC: dubs normalised to EBU R128 through the browser, bad input flagged on its row, the HTML report and its JSON twin', { timeout: 300_000 }, async (t) => {
  const shots = await mkdtemp(path.join(process.env.TRACKWELD_SHOTS ?? tmpdir(), 'trackweld-qc-'));
  await withServeAndBrowser(async ({ server, browser, home }) => {
    const media = path.join(home, 'season');
    await mkdir(media);
    makeQcSeason(media);

    const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
    const problems = [];
    page.on('pageerror', (error) => problems.push(String(error)));
    await page.addInitScript(() => {
      if (sessionStorage.getItem('english-set')) return;
      sessionStorage.setItem('english-set', '1');
      localStorage.setItem('trackweld-store', JSON.stringify({ state: { appPreferences: { language: 'en', deliveryReport: true } }, version: 0 }));
    });
    await page.goto(server.url);
    try {
      const pairing = page.getByRole('button', { name: 'Pairing', exact: true });
      await pairing.waitFor({ timeout: 30_000 });
      const profile = page.getByRole('button', { name: 'Delivery profile', exact: true });
      assert.equal(await profile.locator('.select-value').textContent(), 'None');
      await choose(page, pairing, 'Match by name');
      await choose(page, profile, /^EBU R128/);
      await choose(page, page.getByRole('button', { name: 'Loudness', exact: true }), /^Normalise/);

      const task = page.getByRole('region', { name: 'Task 1', exact: true });
      const episodes = ['ep01', 'ep02', 'ep03', 'ep04', 'ep05', 'ep06'];
      for (const [kind, names] of [['video', episodes.map((ep) => `${ep}.mkv`)], ['audio', episodes.map((ep) => `${ep}_ru.flac`)]]) {
        await task.locator(`[data-zone-kind="${kind}"]`).getByRole('button', { name: '+ Browse' }).click();
        await chooseInPageDialog(page, media, names);
      }

      // Each row: its loudness before the run, red where it misses; the cut-off file and the silent one flagged.
      const lines = {};
      for (const ep of ['ep01', 'ep02', 'ep03', 'ep04']) {
        const line = row(page, `${ep}_ru.flac`).locator('.audio-track__loudness');
        await until(`${ep} measured`, async () => /LUFS · .* dBTP$/.test((await line.textContent().catch(() => '')) ?? ''), 60_000);
        lines[ep] = { text: await line.textContent(), miss: (await line.getAttribute('class')).includes('--miss') };
      }
      t.diagnostic(`rows: ${JSON.stringify(lines)}`);
      assert.match(lines.ep01.text, /^−30\.0 LUFS · −16\.\d dBTP$/);
      assert.ok(Object.values(lines).every((line) => line.miss), 'every dub misses −23 ±0.5');
      await row(page, 'ep05_ru.flac').getByRole('img', { name: /^Decodes to 7\.0 s of the 30\.0 s its header says/ }).waitFor({ timeout: 60_000 });
      await row(page, 'ep06_ru.flac').locator('.audio-track__loudness', { hasText: /^silent$/ }).waitFor({ timeout: 60_000 });

      const preview = page.getByRole('region', { name: 'Plan preview' });
      await until('six operations', async () => (await preview.getByTestId('plan-count').textContent()) === '6', 60_000);
      const head = preview.locator('.pp-head');
      if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
      const entries = (await preview.getByTestId('plan-warning').allTextContents()).join(' | ');
      assert.match(entries, /ep04_ru\.flac \(−37\.7 LUFS\) reaches −3\d\.\d LUFS: the true-peak ceiling of −1\.0 dBTP allows no more gain/, entries);
      assert.match(entries, /ep05_ru\.flac decodes to 7\.0 s of the 30\.0 s its header says: the file is cut off/, entries);
      assert.match(entries, /ep06_ru\.flac is silent/, entries);
      await page.screenshot({ path: path.join(shots, 'planned.png') });

      const start = page.getByRole('button', { name: '▶ Start' });
      await until('Start enabled', async () => !(await start.isDisabled()), 60_000);
      await start.click();
      const summary = page.getByRole('dialog', { name: /^(Execution completed|Completed with errors)$/ });
      await summary.waitFor({ timeout: 180_000 });
      await summary.getByTestId('summary-report').waitFor({ timeout: 120_000 });
      await page.screenshot({ path: path.join(shots, 'summary.png') });
      const counts = await summary.getByTestId('summary-qc-counts').textContent();
      t.diagnostic(`summary: ${counts}`);

      // Each normalised output measured independently: on the target, under the ceiling.
      const measured = {};
      for (const ep of ['ep01', 'ep02', 'ep03', 'ep04']) {
        measured[ep] = await ffmpegLoudness(path.join(media, `${ep}_${ep} ru.mkv`), 0);
      }
      t.diagnostic(`outputs (ffmpeg ebur128, 192 kHz peak): ${JSON.stringify(measured)}`);
      for (const ep of ['ep01', 'ep02', 'ep03']) {
        assert.ok(Math.abs(measured[ep].integratedLufs + 23) <= 0.2, `${ep}: ${measured[ep].integratedLufs} LUFS`);
      }
      for (const ep of ['ep01', 'ep02', 'ep03', 'ep04']) assert.ok(measured[ep].truePeakDbtp <= -1, `${ep}: ${measured[ep].truePeakDbtp} dBTP`);
      // The capped one: louder than it came, its peak at the ceiling less the margin.
      assert.ok(measured.ep04.integratedLufs > -37 && measured.ep04.integratedLufs < -23, `ep04: ${measured.ep04.integratedLufs}`);
      assert.ok(measured.ep04.truePeakDbtp > -2, `ep04 peak: ${measured.ep04.truePeakDbtp}`);

      // The report beside the outputs: the HTML page in Chromium, its JSON twin read back.
      const files = await readdir(media);
      const html = files.find((name) => name.endsWith('.html'));
      const json = files.find((name) => name.endsWith('.json'));
      assert.ok(html !== undefined && json !== undefined, files.join(', '));
      const twin = JSON.parse(await readFile(path.join(media, json), 'utf8'));
      assert.equal(twin.profile.id, 'r128');
      assert.equal(twin.loudness, 'normalise');
      const byName = Object.fromEntries(twin.outputs.map((output) => [path.basename(output.path), output]));
      for (const ep of ['ep01', 'ep02', 'ep03']) {
        const output = byName[`${ep}_${ep} ru.mkv`];
        assert.equal(output.verdict, 'pass', `${ep}: ${JSON.stringify(output.tracks[0].checks)}`);
        assert.match(output.sha256, /^[0-9a-f]{64}$/);
        assert.ok(output.sizeBytes > 0);
        assert.ok(output.ffmpegArgs.some((arg) => /^volume=-?\d+\.\d\ddB$/.test(arg)), output.ffmpegArgs.join(' '));
      }
      assert.equal(byName['ep04_ep04 ru.mkv'].verdict, 'fail');
      const silent = byName['ep06_ep06 ru.mkv'];
      assert.deepEqual(silent?.tracks[0].checks.find((check) => check.check === 'loudness'), { check: 'loudness', verdict: 'fail', value: 'silent', limit: '−23.0 ±0.5 LU' });
      t.diagnostic(`QC counts: ${JSON.stringify(twin.counts)}; failed outputs: ${JSON.stringify(twin.failed)}`);

      const reportPage = await browser.newPage({ viewport: { width: 900, height: 1200 } });
      await reportPage.goto(`file://${path.join(media, html)}`);
      assert.equal(await reportPage.locator('svg').count() >= 4, true);
      const shot = path.join(shots, 'qc-report.png');
      await reportPage.screenshot({ path: shot, fullPage: true });
      t.diagnostic(`QC report screenshot: ${shot}`);
      await reportPage.close();
      assert.deepEqual(problems, []);
    } catch (error) {
      await page.screenshot({ path: path.join(shots, 'failure.png') }).catch(() => {});
      throw error;
    }
  });
});
