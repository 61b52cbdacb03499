// Channels in Chromium against `trackweld serve`: three episodes (MP4, MOV, Matroska) each with six Russian stems
// whose channels carry their own tones, the Stereo downmix on, one file per video; plus an English set short of its
// Rs stem and a German set whose Rs has another rate (both flagged, no track), an 8-channel Japanese file picked to
// channels 7–8, and a mono commentary made dual mono. Every output channel is read back and its tones measured.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { until, withServeAndBrowser } from './lib.mjs';
import { chooseInPageDialog } from './window-lib.mjs';
import { probeStreams } from './dubbing-lib.mjs';
import { BS775_SIDE_DB, db, decodeChannels, makeEightChannels, makeMono, makeStems, makeVideo, STEM_TONES, toneAmplitude } from './channels-lib.mjs';

const row = (page, name) => page.getByRole('row', { name, exact: true });
const AMPLITUDE = 0.25; // the stems' tones (sine's 1/8, doubled)

async function choose(page, button, option) {
  await button.click();
  await page.getByRole('option', typeof option === 'string' ? { name: option, exact: true } : { name: option }).click();
}

test('stems joined into 5.1 with the BS.775 downmix beside, a pick of channels 7–8, dual mono, flagged sets, the default by language and titles by template', { timeout: 300_000 }, async () => {
  const shots = await mkdtemp(path.join(process.env.TRACKWELD_SHOTS ?? tmpdir(), 'trackweld-channels-'));
  await withServeAndBrowser(async ({ server, browser, home }) => {
    const media = path.join(home, 'season');
    await mkdir(media);
    const videos = ['ep01.mp4', 'ep02.mov', 'ep03.mkv'];
    for (const video of videos) {
      makeVideo(media, video);
      makeStems(media, `${video.slice(0, 4)}_ru`);
    }
    makeStems(media, 'ep01_en', ['L', 'R', 'C', 'LFE', 'Ls']);
    makeStems(media, 'ep02_de', undefined, { Rs: 44100 });
    makeEightChannels(media, 'ep03_ja.wav');
    makeMono(media, 'ep01_fr.wav', 440);
    const audios = (await readdir(media)).filter((name) => name.endsWith('.wav')).sort();

    const page = await browser.newPage({ viewport: { width: 1500, height: 2400 } });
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
      const task = page.getByRole('region', { name: 'Task 1', exact: true });
      for (const [kind, names] of [['video', videos], ['audio', audios]]) {
        await task.locator(`[data-zone-kind="${kind}"]`).getByRole('button', { name: '+ Browse' }).click();
        await chooseInPageDialog(page, media, names);
      }
      await choose(page, pairing, 'Match by name');
      await choose(page, page.getByRole('button', { name: 'Output files', exact: true }), 'One file per video');
      await choose(page, page.getByRole('button', { name: 'Stereo downmix', exact: true }), /^Add a stereo track/);
      await until('the batch languages listed', async () => {
        await page.getByRole('button', { name: 'Default track', exact: true }).click();
        const found = (await page.getByRole('option', { name: 'Russian', exact: true }).count()) > 0;
        await page.keyboard.press('Escape');
        return found;
      });
      await choose(page, page.getByRole('button', { name: 'Default track', exact: true }), 'Russian');
      await page.getByLabel('Track title').fill('{language} {layout}');

      // A whole set is one row with its badge; its other files are not rows.
      await until('the sets joined', async () => (await row(page, 'ep01_ru_L.wav').textContent())?.includes('5.1 from 6 files'));
      assert.equal(await row(page, 'ep01_ru_R.wav').count(), 0);
      await row(page, 'ep01_en_L.wav').getByRole('img', { name: '5.1 stems: SR missing' }).waitFor();
      await row(page, 'ep02_de_L.wav').getByRole('img', { name: 'Stems do not fit: their sample rates differ' }).waitFor();

      const preview = page.getByRole('region', { name: 'Plan preview' });
      const head = preview.locator('.pp-head');
      await choose(page, row(page, 'ep03_ja.wav').getByRole('button', { name: 'Channels' }), 'Pick… 7–8 (2.0)');
      await choose(page, row(page, 'ep01_fr.wav').getByRole('button', { name: 'Channels' }), 'Mono → dual mono');

      await until('three operations', async () => (await preview.getByTestId('plan-count').textContent()) === '3');
      if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
      const tracks = await until('the layouts of each output', async () => {
        const texts = await preview.getByTestId('operation-tracks').allTextContents();
        return texts.length === 3 && texts.some((text) => text.includes('from channels')) && texts;
      });
      assert.deepEqual(tracks, [
        'ep01_fr.wav fra 2.0 dual mono 0 ms · ep01_ru_L.wav rus 5.1 (6 files) 0 ms (default) · ep01_ru_L.wav rus 2.0 downmix 0 ms',
        'ep02_ru_L.wav rus 5.1 (6 files) 0 ms (default) · ep02_ru_L.wav rus 2.0 downmix 0 ms',
        'ep03_ja.wav jpn 2.0 from channels 7–8 0 ms · ep03_ru_L.wav rus 5.1 (6 files) 0 ms (default) · ep03_ru_L.wav rus 2.0 downmix 0 ms',
      ]);
      // The free pick: a 5.1 from the first six of the eight channels, typed, then back to the quick 7–8.
      const jaTrack = async () => (await preview.getByTestId('operation-tracks').allTextContents()).join(' · ').match(/ep03_ja\.wav jpn [^·]*/)?.[0];
      const ja = row(page, 'ep03_ja.wav');
      await choose(page, ja.getByRole('button', { name: 'Channels' }), 'Pick…');
      await choose(page, ja.getByRole('button', { name: 'Layout' }), '5.1');
      await until('5.1 picked from the end', async () => (await jaTrack())?.includes('5.1 from channels 3–8'));
      await ja.getByRole('textbox', { name: 'Channels' }).fill('1-6');
      await until('5.1 picked from channels 1–6', async () => (await jaTrack())?.includes('5.1 from channels 1–6'));
      await choose(page, ja.getByRole('button', { name: 'Channels' }), 'Pick… 7–8 (2.0)');
      await until('7–8 picked again', async () => (await jaTrack())?.includes('2.0 from channels 7–8'));
      assert.equal(await ja.getByRole('textbox', { name: 'Channels' }).count(), 0);

      const warnings = await preview.textContent();
      assert.match(warnings, /ep01_en: the 5\.1 stem set lacks SR and makes no track/);
      assert.match(warnings, /ep02_de: the stems make no track, their sample rates differ/);
      await page.screenshot({ path: path.join(shots, 'planned.png') });

      const start = page.getByRole('button', { name: '▶ Start' });
      await until('Start enabled', async () => !(await start.isDisabled()));
      await start.click();
      const summary = page.getByRole('dialog', { name: /^(Execution completed|Completed with errors)$/ });
      await summary.waitFor({ timeout: 180_000 });
      let failures = [];
      if ((await summary.getByRole('button', { name: 'Show failed' }).count()) > 0) {
        await summary.getByRole('button', { name: 'Show failed' }).click();
        failures = await summary.locator('.sum-log').allTextContents();
      }
      assert.deepEqual(failures, []);
      await summary.getByRole('button', { name: 'Close' }).last().click();

      const written = (await readdir(media)).filter((name) => !videos.includes(name) && !name.endsWith('.wav') && !name.startsWith('TrackWeld_report'));
      assert.equal(written.length, 3, written.join(', '));
      for (const video of videos) {
        const ext = path.extname(video);
        const output = path.join(media, written.find((name) => name.startsWith(video.slice(0, 4)) && name.endsWith(ext)));
        const streams = (await probeStreams(output)).filter((stream) => stream.codec_type === 'audio');
        // Ep02 has only the Russian tracks; the others have another language's track first (the audio list's order),
        // and the Russian 5.1 plays by default, each titled by the template, as ffprobe reads them in each container.
        const at = video === 'ep02.mov' ? 0 : 1;
        const other = { 'ep01.mp4': [[2, 'fra', 'French 2.0', 0]], 'ep03.mkv': [[2, 'jpn', 'Japanese 2.0', 0]] }[video] ?? [];
        assert.deepEqual(
          streams.map((s) => [s.channels, s.tags?.language, s.tags?.title ?? s.tags?.handler_name, s.disposition?.default]),
          [...other, [6, 'rus', 'Russian 5.1', 1], [2, 'rus', 'Russian 2.0', 0]],
          output,
        );
        const surround = decodeChannels(output, at, 6);
        STEM_TONES.forEach(([name, hz], c) => {
          assert.ok(Math.abs(db(toneAmplitude(surround[c], hz) / AMPLITUDE)) < 0.5, `${output} channel ${c + 1} holds ${name}`);
          for (const [other, otherHz] of STEM_TONES) {
            if (other !== name) assert.ok(toneAmplitude(surround[c], otherHz) < AMPLITUDE / 100, `${output} channel ${c + 1} holds ${other}`);
          }
        });
        const [left, right] = decodeChannels(output, at + 1, 2);
        const l = toneAmplitude(left, 200);
        const r = toneAmplitude(right, 300);
        for (const [side, front, hz] of [[left, l, 400], [left, l, 500], [right, r, 400], [right, r, 600]]) {
          const level = db(toneAmplitude(side, hz) / front);
          assert.ok(Math.abs(level - BS775_SIDE_DB) < 0.5, `${output}: ${hz} Hz at ${level.toFixed(2)} dB against its front`);
        }
        assert.ok(toneAmplitude(left, 50) < l / 100 && toneAmplitude(right, 50) < r / 100, `${output}: the LFE is left out`);
        let peak = 0;
        for (const side of [left, right]) for (const value of side) peak = Math.max(peak, Math.abs(value));
        assert.ok(peak < 1, `${output}: the downmix peaks at ${peak}`);
      }
      const ep03 = path.join(media, written.find((name) => name.endsWith('.mkv')));
      const [left7, right8] = decodeChannels(ep03, 0, 2);
      assert.ok(toneAmplitude(left7, 700) > 0.1 && toneAmplitude(left7, 800) < 0.001, 'channel 7 on the left');
      assert.ok(toneAmplitude(right8, 800) > 0.1 && toneAmplitude(right8, 700) < 0.001, 'channel 8 on the right');
      const ep01 = path.join(media, written.find((name) => name.endsWith('.mp4')));
      for (const side of decodeChannels(ep01, 0, 2)) assert.ok(Math.abs(db(toneAmplitude(side, 440) / AMPLITUDE)) < 0.5, 'dual mono');
      assert.deepEqual(problems, []);
    } catch (error) {
      await page.screenshot({ path: path.join(shots, 'failure.png') }).catch(() => {});
      throw error;
    }
  });
});
