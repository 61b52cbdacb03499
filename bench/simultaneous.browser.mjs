#!/usr/bin/env node
// Operations and probes side by side, through the real page: Chromium against `trackweld serve`, each figure a ratio
// to the same work done by plain ffmpeg/ffprobe runs one after another, measured in turn in one run.
//  - batch: 8 operations that each transcode 60 s of 48 kHz stereo PCM to AAC (one 60 s video, eight WAVs), from
//    the Start click to the summary, ÷ the same ffmpeg argument lists (read from the server's debug log) run one
//    after another. Goal ≤ 0.6.
//  - probe: 100 videos added through the page's own file dialog until every one is analysed (from the dialog's
//    confirmation to the last duration shown), ÷ 100 plain ffprobe runs of the backend's command in sequence.
//    Goal ≤ 0.6.
//
//   TRACKWELD_BIN=build/trackweld node bench/simultaneous.browser.mjs [--only batch|probe] [--rounds N]
//       [--pin 0,1] [--setting auto|1..8] [--container mp4|mov|mkv]
// --pin runs the server (and so every ffmpeg and ffprobe it starts) and the plain runs under `taskset -c`, as on a
// machine of that many cores; Chromium is left unpinned. --setting picks "Simultaneous operations" in the page
// (default: left at its default, Auto). --container is the probe case's files' container (default mp4): MP4 and
// MOV files the in-process reader can answer for, Matroska ones that always need ffprobe.
import { spawn } from 'node:child_process';
import { chmod, copyFile, mkdir, readdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { isolatedHome } from '../tests/e2e/home.mjs';
import { launchChromium, startServe, trackweldBin } from '../tests/e2e/lib.mjs';
import { chooseInPageDialog, chooseRangeInPageDialog, makeVideo, openEnglishWindow } from '../tests/e2e/window-lib.mjs';

const FFMPEG = process.env.FFMPEG_BIN ?? '/usr/bin/ffmpeg';
const FFPROBE = process.env.FFPROBE_BIN ?? '/usr/bin/ffprobe';

const { values: options } = parseArgs({
  options: {
    only: { type: 'string' },
    rounds: { type: 'string', default: '3' },
    pin: { type: 'string' },
    setting: { type: 'string' },
    container: { type: 'string', default: 'mp4' },
  },
});
const rounds = Number(options.rounds);
const pinned = (program, args) => (options.pin ? ['taskset', ['-c', options.pin, program, ...args]] : [program, args]);

function run(program, args, { quiet = true } = {}) {
  const [file, argv] = pinned(program, args);
  return new Promise((resolve, reject) => {
    const child = spawn(file, argv, { stdio: ['ignore', quiet ? 'ignore' : 'inherit', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve() : reject(new Error(`${program} failed (${code}): ${stderr.slice(-2000)}`))));
  });
}

const seconds = (ms) => (ms / 1000).toFixed(2);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

/** A server in a fresh HOME (pinned with --pin), a browser, and an English window on it. */
async function withWindow(body) {
  const { home, remove } = await isolatedHome();
  let wrapper = null;
  if (options.pin) {
    wrapper = path.join(home, 'trackweld-pinned');
    await writeFile(wrapper, `#!/bin/sh\nexec taskset -c '${options.pin}' '${path.resolve(trackweldBin())}' "$@"\n`);
    await chmod(wrapper, 0o755);
  }
  const bin = process.env.TRACKWELD_BIN;
  if (wrapper) process.env.TRACKWELD_BIN = wrapper;
  let server = null;
  let browser = null;
  try {
    server = await startServe({ home, env: { TRACKWELD_LOG: 'debug' } });
    browser = await launchChromium();
    const { page } = await openEnglishWindow(browser, server);
    if (options.setting) {
      await page.getByRole('button', { name: 'Simultaneous operations' }).click();
      await page.getByRole('option', { name: new RegExp(`^${options.setting === 'auto' ? 'Auto' : options.setting}`) }).click();
    }
    return await body({ home, server, page });
  } finally {
    process.env.TRACKWELD_BIN = bin;
    if (browser) await browser.close().catch(() => {});
    if (server) await server.stop();
    await remove();
  }
}

/** Both sides of one round, the first of them alternating, so drift on a busy machine hits both alike. */
async function inTurn(round, ours, theirs) {
  if (round % 2 === 0) return [await ours(), await theirs()];
  const plain = await theirs();
  return [await ours(), plain];
}

const zone = (page, kind) => page.getByRole('region', { name: 'Task 1', exact: true }).locator(`[data-zone-kind="${kind}"]`);

// ---------------------------------------------------------------------------------------------------------------
// 8 AAC transcodes

async function batch() {
  await withWindow(async ({ home, server, page }) => {
    const media = path.join(home, 'batch');
    await mkdir(media);
    const names = Array.from({ length: 8 }, (_, i) => `Take${i + 1}.wav`);
    await run(FFMPEG, ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25:duration=60',
      '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', path.join(media, 'Picture.mp4')]);
    await Promise.all(names.map((name, i) => run(FFMPEG, ['-v', 'error', '-y', '-f', 'lavfi', '-i',
      `sine=frequency=${300 + 50 * i}:duration=60:sample_rate=48000`, '-ac', '2', '-c:a', 'pcm_s16le', path.join(media, name)])));
    await zone(page, 'video').getByRole('button', { name: '+ Browse' }).click();
    await chooseInPageDialog(page, media, ['Picture.mp4']);
    await zone(page, 'audio').getByRole('button', { name: '+ Browse' }).click();
    await chooseRangeInPageDialog(page, media, names[0], names.at(-1));
    const start = page.getByRole('button', { name: '▶ Start' });
    await page.waitForFunction(() => document.querySelector('.app-run-button')?.disabled === false, null, { polling: 'raf', timeout: 60_000 });

    const outputs = async () => (await readdir(media)).filter((name) => name.startsWith('Picture_'));
    const clearOutputs = async () => Promise.all((await outputs()).map((name) => rm(path.join(media, name))));
    const throughPage = async () => {
      await clearOutputs();
      const started = performance.now();
      await start.click();
      const summary = page.getByRole('dialog', { name: 'Execution completed' });
      await summary.waitFor({ timeout: 600_000 });
      const spent = performance.now() - started;
      const text = await summary.textContent();
      if (!text.includes('✓ 8 succeeded')) throw new Error(`the run did not succeed on all 8: ${text}`);
      await summary.getByRole('button', { name: 'Close' }).last().click();
      await page.waitForFunction(() => document.querySelector('.app-run-button')?.disabled === false, null, { polling: 'raf', timeout: 60_000 });
      return spent;
    };

    await throughPage(); // warm-up, and the exact argument lists
    const marker = 'ffmpeg args: ';
    const lists = server.stderr().split('\n').filter((line) => line.includes(marker)).map((line) => JSON.parse(line.slice(line.indexOf(marker) + marker.length)));
    if (lists.length !== 8) throw new Error(`expected 8 argument lists in the server's log, found ${lists.length}`);
    const plain = async () => {
      await clearOutputs();
      const started = performance.now();
      for (const args of lists) await run(FFMPEG, args);
      return performance.now() - started;
    };

    const ratios = [];
    for (let round = 0; round < rounds; round += 1) {
      const [ours, theirs] = await inTurn(round, throughPage, plain);
      ratios.push(ours / theirs);
      console.log(`batch round ${round + 1}: page ${seconds(ours)} s, plain ffmpeg in sequence ${seconds(theirs)} s, ratio ${(ours / theirs).toFixed(3)}`);
    }
    console.log(`8 × 60 s PCM → AAC, Start to summary ÷ plain ffmpeg in sequence: median ${median(ratios).toFixed(3)} (goal ≤ 0.6)`);
  });
}

// ---------------------------------------------------------------------------------------------------------------
// 100 probes

async function probe() {
  await withWindow(async ({ home, page }) => {
    const media = path.join(home, 'probe');
    await mkdir(media);
    const extension = options.container;
    if (!['mp4', 'mov', 'mkv'].includes(extension)) throw new Error(`--container: ${extension} is not mp4, mov or mkv`);
    const template = path.join(home, `template.${extension}`);
    await makeVideo(template, 10);
    const names = Array.from({ length: 100 }, (_, i) => `Clip${String(i + 1).padStart(3, '0')}.${extension}`);
    await Promise.all(names.map((name) => copyFile(template, path.join(media, name))));
    const files = names.map((name) => path.join(media, name));

    const plain = async () => {
      const started = performance.now();
      for (const file of files) await run(FFPROBE, ['-v', 'error', '-print_format', 'json', '-show_format', '-show_streams', '-show_chapters', `file:${file}`]);
      return performance.now() - started;
    };
    const throughPage = async () => {
      const dialog = page.getByRole('dialog').filter({ has: page.getByRole('listbox') });
      await zone(page, 'video').getByRole('button', { name: '+ Browse' }).click();
      await dialog.waitFor();
      const field = dialog.getByRole('textbox').first();
      await field.fill(media);
      await field.press('Enter');
      const option = (name) => dialog.getByRole('option').filter({ has: page.locator('.file-dialog-name', { hasText: name }) });
      await option(names[0]).click();
      await option(names.at(-1)).click({ modifiers: ['Shift'] });
      const started = performance.now();
      await dialog.locator('.btn-primary').click();
      await page.waitForFunction(
        (count) => {
          const durations = [...document.querySelectorAll('[data-zone-kind="video"] .file-row__duration')];
          return durations.length === count && durations.every((cell) => /^\d+:\d\d$/.test(cell.textContent ?? ''));
        },
        names.length,
        { polling: 'raf', timeout: 600_000 },
      );
      const spent = performance.now() - started;
      await page.getByRole('button', { name: 'Clear all' }).click();
      await page.getByRole('dialog', { name: 'Clear all tasks?' }).getByRole('button', { name: 'Clear all' }).click();
      await page.waitForFunction(() => document.querySelectorAll('.file-row').length === 0, null, { timeout: 30_000 });
      return spent;
    };

    await throughPage(); // warm-up (page cache, the tool check)
    const ratios = [];
    for (let round = 0; round < rounds; round += 1) {
      const [ours, theirs] = await inTurn(round, throughPage, plain);
      ratios.push(ours / theirs);
      console.log(`probe round ${round + 1}: page ${seconds(ours)} s, plain ffprobe in sequence ${seconds(theirs)} s, ratio ${(ours / theirs).toFixed(3)}`);
    }
    console.log(`100 videos analysed through the page ÷ 100 plain ffprobe runs in sequence: median ${median(ratios).toFixed(3)} (goal ≤ 0.6)`);
  });
}

console.log(`trackweld ${trackweldBin()}${options.pin ? `, pinned to cores ${options.pin}` : ''}, setting ${options.setting ?? 'default (Auto)'}`);
if (!options.only || options.only === 'batch') await batch();
if (!options.only || options.only === 'probe') await probe();
