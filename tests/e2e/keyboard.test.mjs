// The keyboard in Chromium against `trackweld serve`: the page's file dialog opens in the folder last used for the
// same purpose (home the first time, and again after a restart of the server), with the focus in its path field;
// and a season of ten videos costs the Tab key one stop, not one per control of every row.
import assert from 'node:assert/strict';
import { copyFile, mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { isolatedHome } from './home.mjs';
import { makeVideo } from './journey-lib.mjs';
import { launchChromium, startServe, until } from './lib.mjs';
import { chooseInPageDialog } from './window-lib.mjs';

const EPISODES = Array.from({ length: 10 }, (_, i) => `ep${String(i + 1).padStart(2, '0')}.mp4`);

async function makeSeason(folder) {
  await mkdir(folder, { recursive: true });
  await makeVideo(path.join(folder, EPISODES[0]), 1);
  for (const name of EPISODES.slice(1)) await copyFile(path.join(folder, EPISODES[0]), path.join(folder, name));
}

async function openEnglishPage(browser, server) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 1000 } });
  await page.addInitScript(() => {
    if (sessionStorage.getItem('english-set')) return;
    sessionStorage.setItem('english-set', '1');
    localStorage.setItem('trackweld-store', JSON.stringify({ state: { appPreferences: { language: 'en' } }, version: 0 }));
  });
  await page.goto(server.url);
  await page.getByRole('region', { name: 'Task 1', exact: true }).waitFor({ timeout: 30_000 });
  return page;
}

const browseOf = (page, kind) =>
  page.getByRole('region', { name: 'Task 1', exact: true }).locator(`[data-zone-kind="${kind}"]`).getByRole('button', { name: '+ Browse' });

/** Opens the zone's page dialog and tells what its path field shows, whether it has the focus and what is selected. */
async function openedDialog(page, kind) {
  await browseOf(page, kind).click();
  const dialog = page.getByRole('dialog').filter({ has: page.getByRole('listbox') });
  await dialog.waitFor();
  const field = dialog.getByRole('textbox').first();
  await until('the start folder listed', async () => (await dialog.getByRole('option').count()) > 0 || (await dialog.getByText('This folder is empty').count()) > 0);
  const state = await field.evaluate((input) => ({
    value: input.value,
    focused: document.activeElement === input,
    selected: input.value.slice(input.selectionStart, input.selectionEnd),
  }));
  return { dialog, field, state };
}

/** Tab presses from one element to another, at most `limit`; null when the second is never reached. */
async function tabPresses(page, from, to, limit = 200) {
  await from.focus();
  const target = await to.elementHandle();
  for (let presses = 1; presses <= limit; presses += 1) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((element) => document.activeElement === element, target)) return presses;
  }
  return null;
}

test('the page dialog opens where the last choice of its purpose was, across restarts, focused on its path', { timeout: 180_000 }, async () => {
  const { home, remove } = await isolatedHome();
  const season = path.join(home, 'Shows', 'Season 1');
  await makeSeason(season);
  let server = await startServe({ home });
  const browser = await launchChromium();
  try {
    let page = await openEnglishPage(browser, server);
    // Nothing remembered yet: the home folder, not "/".
    let { dialog, field, state } = await openedDialog(page, 'video');
    assert.deepEqual(state, { value: home, focused: true, selected: home });
    // Typing a path replaces the selected one and Enter goes there.
    await page.keyboard.type(season);
    await page.keyboard.press('Enter');
    await until('the season listed', async () => (await dialog.getByRole('option').count()) === EPISODES.length);
    assert.equal(await field.inputValue(), season);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await browseOf(page, 'video').click();
    await chooseInPageDialog(page, season, EPISODES.slice(0, 2));
    ({ state } = await openedDialog(page, 'video'));
    assert.deepEqual(state, { value: season, focused: true, selected: season });
    await page.keyboard.press('Escape');
    // Each purpose has its own folder: the audios have none yet.
    ({ state } = await openedDialog(page, 'audio'));
    assert.equal(state.value, home);
    await page.keyboard.press('Escape');

    const config = JSON.parse(await readFile(path.join(home, '.config', 'trackweld', 'config.json'), 'utf8'));
    assert.deepEqual(config.dialogFolders, { videos: season });

    // A new server (a new port, so a new origin for the page): the folder is still the season's.
    await page.close();
    await server.stop();
    server = await startServe({ home });
    page = await openEnglishPage(browser, server);
    ({ state } = await openedDialog(page, 'video'));
    assert.deepEqual(state, { value: season, focused: true, selected: season });
  } finally {
    await browser.close().catch(() => {});
    await server.stop();
    await remove();
  }
});

test('ten videos are one Tab stop between the videos\' Browse and the audios\' Browse', { timeout: 180_000 }, async () => {
  const { home, remove } = await isolatedHome();
  const season = path.join(home, 'season');
  await makeSeason(season);
  const server = await startServe({ home });
  const browser = await launchChromium();
  try {
    const page = await openEnglishPage(browser, server);
    await browseOf(page, 'video').click();
    await chooseInPageDialog(page, season, EPISODES);
    const durations = page.locator('[data-zone-kind="video"] .file-row__duration');
    await until('ten videos probed', async () => (await durations.allTextContents()).filter((text) => text === '0:01').length === EPISODES.length);

    const presses = await tabPresses(page, browseOf(page, 'video'), browseOf(page, 'audio'));
    console.log(`Tab presses from the videos' Browse to the audios' Browse with ${EPISODES.length} videos: ${presses}`);
    // The list itself, then the audios' Browse.
    assert.equal(presses, 2);

    // Inside the list the arrows move: from the first row to the last and into its controls.
    await browseOf(page, 'video').focus();
    await page.keyboard.press('Tab');
    const focusedRow = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label'));
    assert.equal(await focusedRow(), EPISODES[0]);
    await page.keyboard.press('End');
    assert.equal(await focusedRow(), EPISODES.at(-1));
    await page.keyboard.press('ArrowUp');
    assert.equal(await focusedRow(), EPISODES.at(-2));
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('type')), 'checkbox');
    // Space on the checkbox turns the file off, as it would anywhere.
    await page.keyboard.press('Space');
    assert.equal(await page.getByRole('checkbox', { name: EPISODES.at(-2), exact: true }).isChecked(), false);
    // Tab from the row leaves the list at once.
    assert.equal(await tabPresses(page, page.getByRole('row', { name: EPISODES.at(-2), exact: true }), browseOf(page, 'audio')), 1);
  } finally {
    await browser.close().catch(() => {});
    await server.stop();
    await remove();
  }
});
