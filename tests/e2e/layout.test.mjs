// The main window's layout with a season of long names, in Chromium against `trackweld serve`: at 1024 and 1440 px
// and in both languages, with the plan closed and open, nothing is cut, runs past its box or covers another, and the
// help opened from a warning shows that warning's section at its top. The
// season pairs by name with the original audio kept into MP4 in the longest duration, so the board has a stray dub and a video no dub goes
// to, the plan says in amber that each master's font is dropped, and every output has several tracks.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { until, withServeAndBrowser } from './lib.mjs';
import { chooseInPageDialog } from './window-lib.mjs';

const SHOW = 'The.Remarkably.Long.Running.Show.S01E';
const episode = (n) => `${SHOW}${String(n).padStart(2, '0')}.Episode.Title.Goes.Here.1080p`;

/** Nine MKV masters (H.264, AAC, an SRT track, a font), dubs of the first eight in two languages, a stray dub. */
async function makeSeason(folder) {
  await mkdir(folder, { recursive: true });
  const ffmpeg = (args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args], { cwd: folder });
  await writeFile(path.join(folder, 'lines.srt'), '1\n00:00:00,000 --> 00:00:01,000\nHello\n\n');
  await writeFile(path.join(folder, 'Title Sans.ttf'), Buffer.alloc(256, 7));
  ffmpeg([
    '-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=25:duration=2', '-f', 'lavfi', '-i', 'sine=duration=2', '-i', 'lines.srt',
    '-map', '0:v', '-map', '1:a', '-map', '2:s', '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-c:s', 'srt',
    '-metadata:s:a:0', 'language=jpn', '-attach', 'Title Sans.ttf', '-metadata:s:t', 'mimetype=font/ttf', 'master.mkv',
  ]);
  const videos = [1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) => `${episode(n)}.mkv`);
  for (const video of videos) execFileSync('cp', ['master.mkv', video], { cwd: folder });
  const dubs = { ru: [], en: [] };
  for (const n of [1, 2, 3, 4, 5, 6, 7, 8, 10]) {
    for (const language of n === 10 ? ['ru'] : ['ru', 'en']) {
      const file = `${episode(n)}_${language}.wav`;
      ffmpeg(['-f', 'lavfi', '-i', `sine=frequency=${400 + 10 * n}:duration=2`, '-ar', '8000', '-c:a', 'pcm_s16le', file]);
      dubs[language].push(file);
    }
  }
  return { videos, dubs };
}

// Runs in the page: what the view shows cut, past its box, or on top of something else. Each finding names the
// element and its text.
function layoutFaults() {
  const faults = [];
  const box = (element) => element.getBoundingClientRect();
  const name = (element) => `${element.className} "${element.textContent.trim().slice(0, 50)}"`;
  const overlap = (a, b) => a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
  const cut = (element) => element.scrollWidth > element.clientWidth + 1;
  const inside = (inner, outer) => inner.left >= outer.left - 1 && inner.right <= outer.right + 1;

  // The board: a video's match flag clear of its duration; the stray dub's reason whole.
  for (const flag of document.querySelectorAll('.file-row__match-flag')) {
    const duration = flag.closest('.file-row').querySelector('.file-row__duration');
    if (overlap(box(flag), box(duration))) faults.push(`the flag covers the duration: ${name(duration)}`);
  }
  for (const flag of document.querySelectorAll('.audio-track .audio-track__flag')) {
    if (cut(flag) || !inside(box(flag), box(flag.closest('.file-row')))) faults.push(`cut: ${name(flag)}`);
  }
  // The settings: every select's text whole, with its visible label; the switch on one line.
  for (const value of document.querySelectorAll('.settings-panel .select-value')) {
    if (cut(value) && !value.closest('.preset-toolbar')) faults.push(`cut: ${name(value)}`);
  }
  const labelled = [...document.querySelectorAll('.compact-row > .select .select-value')].map((value) => value.textContent);
  if (labelled.length !== 3 || !labelled.every((text) => /^[^:]+: \S/.test(text))) faults.push(`the first row's selects unlabelled: ${labelled}`);
  // The panel may grow past the window with what it holds: the window's edge is the bound too.
  const settingsEdge = Math.min(box(document.querySelector('.settings-panel')).right, window.innerWidth);
  for (const element of document.querySelectorAll('.settings-panel *')) {
    const edge = box(element);
    if (edge.width > 0 && edge.right > settingsEdge + 1) faults.push(`past the settings' edge: ${name(element)}`);
  }
  for (const group of document.querySelectorAll('.settings-panel .segmented')) {
    if (cut(group)) faults.push(`cut: ${name(group)}`);
  }
  const toggle = document.querySelector('.dubbing-switch');
  if (toggle && box(toggle).height > 30) faults.push(`wraps: ${name(toggle)}`);
  // The plan: notes and warnings inside the panel; each track's language and offset in view; the board and the
  // status bar not covered.
  const panel = document.querySelector('.pp');
  for (const text of document.querySelectorAll('.pp-note-text, .pp-warning-text, .pp-hint-text')) {
    if (cut(text) || box(text).right > box(panel).right + 1) faults.push(`past the plan's edge: ${name(text)}`);
  }
  for (const tracks of document.querySelectorAll('[data-testid="operation-tracks"]')) {
    if (cut(tracks)) faults.push(`tracks hidden: ${name(tracks)}`);
    for (const meta of tracks.querySelectorAll('.pp-track-meta')) {
      if (!inside(box(meta), box(tracks))) faults.push(`a track hidden: ${name(meta)} of ${name(tracks)}`);
    }
  }
  const board = box(document.querySelector('.region-board'));
  if (board.height < 150) faults.push(`the board is covered: ${Math.round(board.height)} px left`);
  const status = box(document.querySelector('footer'));
  if (status.bottom > window.innerHeight + 1) faults.push('the status bar is pushed out of the window');
  if (document.documentElement.scrollWidth > window.innerWidth) faults.push('the window scrolls sideways');
  return faults;
}

// Runs in the page with the help open: the section it was opened at starts at the top of the contents column.
function helpFaults() {
  const column = document.querySelector('.help-content');
  const section = document.querySelector('.help-section[data-anchor="subtitles"]');
  const off = section.getBoundingClientRect().top - column.getBoundingClientRect().top;
  return Math.abs(off) > 2 ? [`the help opened ${Math.round(off)} px away from its section`] : [];
}

const WIDTHS = { 1024: 768, 1440: 900 };
const VIEWS = ['plan closed', 'plan open', 'help'];
const CASES = [1024, 1440].flatMap((width) => ['en', 'ru'].flatMap((language) => VIEWS.map((view) => ({ width, language, view }))));

test('the main window fits at 1024 and 1440 px in both languages, the plan closed and open, and the help opens at its section', { timeout: 240_000 }, async (t) => {
  await withServeAndBrowser(async ({ server, browser, home }) => {
    const media = path.join(home, 'A folder with a rather long name for the whole first season of the show');
    const { videos, dubs } = await makeSeason(media);
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    await context.addInitScript(() => {
      if (sessionStorage.getItem('english-set')) return;
      sessionStorage.setItem('english-set', '1');
      localStorage.setItem('trackweld-store', JSON.stringify({ state: { appPreferences: { language: 'en' } }, version: 0 }));
    });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(String(error)));
    await page.goto(server.url);
    await page.getByRole('contentinfo').getByText('ffmpeg ✓').waitFor({ timeout: 30_000 });

    const task = page.getByRole('region', { name: 'Task 1', exact: true });
    for (const [kind, names] of [['video', videos], ['audio', dubs.ru], ['audio', dubs.en]]) {
      await task.locator(`[data-zone-kind="${kind}"]`).getByRole('button', { name: '+ Browse' }).click();
      await chooseInPageDialog(page, media, names);
    }
    const choose = async (label, option) => {
      await page.getByRole('button', { name: label, exact: true }).click();
      await page.getByRole('option', { name: option, exact: true }).click();
    };
    await choose('Pairing', 'Match by name');
    await choose('Output files', 'One file per video');
    await page.getByRole('switch', { name: 'Keep original audio' }).click();
    await choose('Output container', 'MP4');
    // The longest duration adds the row of what fills the picture's end.
    await choose('Duration mode', 'Longest — keep longest');
    const offset = page.getByRole('textbox', { name: 'Offset (ms)' }).nth(9);
    await offset.fill('500');
    await offset.press('Tab');
    const preview = page.getByRole('region', { name: 'Plan preview' });
    await until('eight outputs with a dropped font', async () =>
      (await preview.getByTestId('plan-count').textContent()) === '8' && (await preview.getByTestId('plan-warning').count()) === 1);
    await page.locator('.audio-track .audio-track__flag').waitFor();
    await page.locator('.file-row__match-flag').waitFor();

    const language = page.getByRole('contentinfo').locator('.status-language');
    // Found by class from here on: their names follow the language.
    const head = page.locator('.pp-head');
    for (const { width, language: wanted, view } of CASES) {
      await t.test(`${width} px, ${wanted}, ${view}`, async () => {
        await page.setViewportSize({ width, height: WIDTHS[width] });
        if ((await language.textContent()) !== wanted.toUpperCase()) await language.click();
        await until(`the ${wanted} texts`, async () => (await language.textContent()) === wanted.toUpperCase());
        if (view === 'help') {
          // "Why?" of the dropped font opens the help at its section.
          await page.getByTestId('plan-warning').locator('.pp-link').click();
          await page.locator('.help-section[data-anchor="subtitles"]').waitFor();
          await page.waitForTimeout(400); // the box's opening animation, 180 ms
          const faults = await page.evaluate(helpFaults);
          // Switched to the other language while open (by script: the box's backdrop covers the status bar), and back.
          for (const shown of [wanted === 'en' ? 'RU' : 'EN', wanted.toUpperCase()]) {
            await language.evaluate((button) => button.click());
            await until(`the help in ${shown}`, async () => (await language.textContent()) === shown);
            await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
            faults.push(...(await page.evaluate(helpFaults)).map((fault) => `${fault} after the switch to ${shown}`));
          }
          await page.keyboard.press('Escape');
          await page.locator('.help-content').waitFor({ state: 'detached' });
          assert.deepEqual(faults, []);
          return;
        }
        if ((await head.getAttribute('aria-expanded')) !== String(view === 'plan open')) await head.click();
        if (view === 'plan open') await page.getByTestId('operation-tracks').first().waitFor();
        // The stray dub's row in view, as a user scrolls to it.
        await page.locator('.audio-track .audio-track__flag').evaluate((flag) => flag.scrollIntoView({ block: 'nearest' }));
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        assert.deepEqual(await page.evaluate(layoutFaults), []);
      });
    }
    assert.deepEqual(problems, []);
  });
});
