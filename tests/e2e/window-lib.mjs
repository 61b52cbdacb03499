// Helpers for the end-to-end tests of the main window: media made with ffmpeg's lavfi sources at test time,
// and the few gestures the tests repeat (the page's own file dialog, a mouse drag by a grip).
import { spawn } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import assert from 'node:assert/strict';
import path from 'node:path';
import { releaseDrag, waitForDragAt } from './lib.mjs';

const ffmpeg = process.env.FFMPEG_BIN ?? '/usr/bin/ffmpeg';

function run(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    const timer = setTimeout(() => child.kill('SIGKILL'), 60_000);
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('error', reject);
    child.on('close', (code) => {
      clearTimeout(timer);
      if (code === 0) resolve();
      else reject(new Error(`${program} ${args.join(' ')} failed (${code}): ${stderr}`));
    });
  });
}

/** A small H.264 video of `seconds` (a test pattern, no sound). */
export function makeVideo(file, seconds) {
  return run(ffmpeg, ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc=size=160x120:rate=10:duration=${seconds}`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', file]);
}

/** A mono WAV tone of `seconds`. */
export function makeAudio(file, seconds, frequency = 440) {
  return run(ffmpeg, ['-v', 'error', '-y', '-f', 'lavfi', '-i', `sine=frequency=${frequency}:duration=${seconds}`,
    '-ar', '8000', '-ac', '1', '-c:a', 'pcm_s16le', file]);
}

/**
 * The media folder of the window tests, under `home`: a 3 s video, 2 s and 4 s tones, and a file named like a
 * video that is not one (its probe fails).
 */
export async function makeMediaFolder(home) {
  const folder = path.join(home, 'media');
  await mkdir(folder, { recursive: true });
  await Promise.all([
    makeVideo(path.join(folder, 'Clip.mp4'), 3),
    makeAudio(path.join(folder, 'DubA.wav'), 2, 330),
    makeAudio(path.join(folder, 'DubB.wav'), 4, 550),
    writeFile(path.join(folder, 'Broken.mp4'), 'this is text, not a video\n'),
  ]);
  return folder;
}

/** `count` tiny WAV files in a folder of their own (one made by ffmpeg, the rest copies of it). */
export async function makeManyAudios(home, count) {
  const folder = path.join(home, 'many');
  await mkdir(folder, { recursive: true });
  const first = path.join(folder, 'tone-0000.wav');
  await makeAudio(first, 0.1);
  for (let i = 1; i < count; i += 1) await copyFile(first, path.join(folder, `tone-${String(i).padStart(4, '0')}.wav`));
  return folder;
}

/** A folder for screenshots that outlives the test, so they can be looked at afterwards. */
export async function screenshotFolder() {
  const base = process.env.TRACKWELD_SHOTS ?? process.env.TMPDIR ?? tmpdir();
  const folder = await mkdtemp(path.join(base, 'trackweld-window-'));
  return folder;
}

/** Waits for the page's own file dialog, goes to `folder`, and gives the dialog and a finder of its entries by name. */
async function openPageDialogAt(page, folder) {
  const dialog = page.getByRole('dialog').filter({ has: page.getByRole('listbox') });
  await dialog.waitFor();
  const pathField = dialog.getByRole('textbox').first();
  await pathField.fill(folder);
  await pathField.press('Enter');
  const option = (name) => dialog.getByRole('option').filter({ has: page.locator('.file-dialog-name', { hasText: new RegExp(`^${escape(name)}$`) }) });
  return { dialog, option };
}

/**
 * Answers the page's own file dialog: goes to `folder` through the path field, picks `names` (Ctrl+click
 * after the first) and presses the primary button.
 */
export async function chooseInPageDialog(page, folder, names) {
  const { dialog, option } = await openPageDialogAt(page, folder);
  await option(names[0]).waitFor();
  for (const [index, name] of names.entries()) {
    await option(name).click({ modifiers: index === 0 ? [] : ['Control'] });
  }
  await dialog.locator('.btn-primary').click();
  await dialog.waitFor({ state: 'detached' });
}

/** Picks a run of files of one folder in the page's dialog: the first by a click, the last by a Shift+click. */
export async function chooseRangeInPageDialog(page, folder, first, last) {
  const { dialog, option } = await openPageDialogAt(page, folder);
  await option(first).click();
  await option(last).click({ modifiers: ['Shift'] });
  await dialog.locator('.btn-primary').click();
  await dialog.waitFor({ state: 'detached' });
}

function escape(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Drags by the grip the way a hand does: press, move past the 5 px threshold in steps, release over `target`. */
export async function dragByGrip(page, grip, target) {
  const from = await grip.boundingBox();
  const to = await target.boundingBox();
  const start = { x: from.x + from.width / 2, y: from.y + from.height / 2 };
  const end = { x: start.x, y: to.y + to.height / 2 };
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x, start.y + Math.sign(end.y - start.y) * 8, { steps: 4 });
  await page.mouse.move(end.x, end.y, { steps: 12 });
  await waitForDragAt(page, grip, end, 'y');
  await releaseDrag(page);
}

/**
 * A new page on the served window, switched from the first launch's Russian to English once ffmpeg is found.
 * `problems` collects the page's uncaught errors.
 */
export async function openEnglishWindow(browser, server) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, locale: 'en-US' });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.goto(server.url);
  const status = page.getByRole('contentinfo');
  await status.getByText('ffmpeg ✓').waitFor({ timeout: 30_000 });
  await status.getByRole('button', { name: 'RU' }).click();
  await status.getByRole('button', { name: 'EN' }).waitFor();
  return { context, page, problems };
}

/** Waits until the locator's elements show exactly these texts (trimmed), in order. */
export async function waitForTexts(locator, expected, what, timeoutMs = 30_000) {
  const deadline = Date.now() + timeoutMs;
  let last = [];
  while (Date.now() < deadline) {
    last = (await locator.allTextContents()).map((text) => text.trim());
    if (JSON.stringify(last) === JSON.stringify(expected)) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.deepEqual(last, expected, what);
}
