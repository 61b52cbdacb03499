// Dubbing delivery in Chromium against `trackweld serve`: three episodes and their Russian and English dubs (and a
// stray fourth one) in one task, paired by name into one file per video with the original audio kept and the
// English track of the first episode half a second late. The outputs are read back with ffprobe: the source's
// picture packets, the tracks in order with their language tags, the kept original last, the offset.
import assert from 'node:assert/strict';
import { execFile as execFileCallback, execFileSync } from 'node:child_process';
import { mkdir, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { until, withServeAndBrowser } from './lib.mjs';
import { chooseInPageDialog } from './window-lib.mjs';

const execFile = promisify(execFileCallback);
const ffprobe = process.env.FFPROBE_BIN ?? '/usr/bin/ffprobe';
const SECONDS = 4;

/** ep01–ep03.mov (H.264 with their own AAC track tagged Japanese) and ep0N_ru/ep0N_en.wav, plus a stray ep04_ru.wav. */
export function makeSeason(folder, episodes = 3) {
  const ffmpeg = (args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args], { cwd: folder });
  for (let n = 1; n <= episodes; n += 1) {
    const ep = `ep${String(n).padStart(2, '0')}`;
    ffmpeg([
      '-f', 'lavfi', '-i', `testsrc=size=160x90:rate=25:duration=${SECONDS}`,
      '-f', 'lavfi', '-i', `sine=frequency=${200 + 50 * n}:duration=${SECONDS}`,
      '-map', '0:v', '-map', '1:a', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '25', '-c:a', 'aac',
      '-metadata:s:a:0', 'language=jpn', '-metadata:s:a:0', 'title=Original', `${ep}.mov`,
    ]);
    for (const [language, frequency] of [['ru', 500], ['en', 700]]) {
      ffmpeg(['-f', 'lavfi', '-i', `sine=frequency=${frequency + n}:duration=${SECONDS}`, '-c:a', 'pcm_s16le', `${ep}_${language}.wav`]);
    }
  }
  ffmpeg(['-f', 'lavfi', '-i', `sine=frequency=900:duration=${SECONDS}`, '-c:a', 'pcm_s16le', `ep${String(episodes + 1).padStart(2, '0')}_ru.wav`]);
}

export async function probeStreams(file) {
  const { stdout } = await execFile(ffprobe, ['-v', 'error', '-show_streams', '-of', 'json', file]);
  return JSON.parse(stdout).streams;
}

export async function videoPacketHashes(file) {
  const { stdout } = await execFile(
    ffprobe,
    ['-v', 'error', '-select_streams', 'v:0', '-show_data_hash', 'md5', '-show_entries', 'packet=data_hash', '-of', 'json', file],
    { maxBuffer: 64 * 1024 * 1024 },
  );
  return (JSON.parse(stdout).packets ?? []).map((packet) => packet.data_hash);
}

/** What a reader checks of an output's audio streams: language, title, default, start. */
export function audioLayout(streams) {
  return streams
    .filter((stream) => stream.codec_type === 'audio')
    .map((stream) => ({
      language: stream.tags?.language ?? null,
      title: stream.tags?.title ?? null,
      default: stream.disposition?.default ?? 0,
      start: Math.round(Number(stream.start_time ?? 0) * 10) / 10,
    }));
}

const row = (page, name) => page.getByRole('listitem').filter({ has: page.getByRole('checkbox', { name, exact: true }) });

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
        const output = path.join(media, `${ep}_${ep} ru.mov`);
        const streams = await probeStreams(output);
        assert.deepEqual(audioLayout(streams), [
          { language: 'rus', title: 'Russian', default: 1, start: 0 },
          { language: 'eng', title: 'English', default: 0, start: n === 0 ? 0.5 : 0 },
          { language: 'jpn', title: 'Original', default: 0, start: 0 },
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
