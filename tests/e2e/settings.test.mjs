// The settings panel in Chromium against `trackweld serve`: building a formula and watching the preview follow,
// presets saved to disk, loaded, restored and deleted, what survives a reload, and the custom output folder
// chosen through the page's own file dialog.
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { releaseDrag, waitForDragAt, withServeAndBrowser } from './lib.mjs';

/** Runs `body`; when it fails and TRACKWELD_SHOTS names a folder, the page as it was is kept there. */
async function withFailureShot(page, name, body) {
  try {
    await body();
  } catch (error) {
    if (process.env.TRACKWELD_SHOTS) await page.screenshot({ path: path.join(process.env.TRACKWELD_SHOTS, `${name}-failure.png`) }).catch(() => {});
    throw error;
  }
}

const presetsDir = (home) => path.join(home, '.config', 'trackweld', 'presets');

const MIME = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.mp3': 'audio/mpeg', '.svg': 'image/svg+xml' };

/**
 * With TRACKWELD_UI_DIST set, the page's own files come from that folder (a fresh `vite build`) while every
 * command still goes to the real server: a UI change can be tried without relinking the program.
 */
async function serveUiFrom(page, server, dist) {
  await page.route(
    (url) => url.origin === server.origin && !url.pathname.startsWith('/api/') && !url.search.includes('token='),
    async (route) => {
      const { pathname } = new URL(route.request().url());
      const file = pathname === '/' ? 'index.html' : pathname.slice(1);
      const body = await readFile(path.join(dist, file)).catch(() => null);
      if (body === null) return route.continue();
      return route.fulfill({ status: 200, contentType: MIME[path.extname(file)] ?? 'application/octet-stream', body });
    },
  );
}

/** Opens the page in English with a clean store and waits for the settings panel. */
async function openPage(browser, server) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  if (process.env.TRACKWELD_UI_DIST) await serveUiFrom(page, server, process.env.TRACKWELD_UI_DIST);
  // English from the first paint; later loads of this page keep whatever the store saved.
  await page.addInitScript(() => {
    if (sessionStorage.getItem('english-set')) return;
    sessionStorage.setItem('english-set', '1');
    localStorage.setItem('trackweld-store', JSON.stringify({ state: { appPreferences: { language: 'en' } }, version: 0 }));
  });
  await page.goto(server.url);
  await outputSelect(page).waitFor({ timeout: 30_000 });
  return page;
}

const outputSelect = (page) => page.getByRole('button', { name: 'Output folder', exact: true });
const preview = (page) => page.getByTestId('formula-preview');
const caption = (page, text) => page.getByRole('listitem').getByRole('button', { name: text, exact: true });
const chipOf = (page, text) => page.getByRole('listitem').filter({ has: page.getByRole('button', { name: text, exact: true }) });

async function expectPreview(page, text) {
  await page.waitForFunction(
    (expected) => document.querySelector('[data-testid="formula-preview"]')?.textContent === expected,
    text,
    { timeout: 10_000 },
  ).catch(async () => assert.equal(await preview(page).textContent(), text));
}

async function choose(page, selectName, optionName) {
  await page.getByRole('button', { name: selectName, exact: true }).click();
  await page.getByRole('option', { name: optionName, exact: true }).click();
}

/** Drags a chip by its grip the way a hand does: past the 5 px threshold first, then over the target chip. */
async function dragChip(page, grip, target) {
  const from = await grip.boundingBox();
  const to = await target.boundingBox();
  const start = { x: from.x + from.width / 2, y: from.y + from.height / 2 };
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x - 8, start.y, { steps: 4 });
  const end = { x: to.x + to.width / 4, y: to.y + to.height / 2 };
  await page.mouse.move(end.x, end.y, { steps: 12 });
  await waitForDragAt(page, grip, end, 'x');
  await releaseDrag(page);
  // The chips slide to their new places after the drop; a click meant for one of them must wait until they stand
  // still, or it can land on whichever chip is passing under the pointer at that moment.
  await page.waitForFunction(() => {
    const strip = document.querySelector('.chip-strip');
    return strip !== null && strip.getAnimations({ subtree: true }).length === 0 && ![...strip.querySelectorAll('.chip')].some((chip) => chip.style.transform);
  }, undefined, { timeout: 10_000 });
}

/** Opens a chip's pop-over by its caption and waits for `control` in it. */
async function openChip(page, text, control) {
  await caption(page, text).click();
  await control.waitFor({ timeout: 5_000 });
}

/** The page's own dialog: go to `folder` through the path field, then take what the primary button gives. */
async function answerPageDialog(page, folder) {
  const dialog = page.getByRole('dialog').filter({ has: page.getByRole('listbox') });
  await dialog.waitFor();
  const field = dialog.getByRole('textbox').first();
  await field.fill(folder);
  await field.press('Enter');
  await dialog.getByRole('listbox', { name: folder }).waitFor();
  await dialog.locator('.btn-primary').click();
  await dialog.waitFor({ state: 'detached' });
}

/** The exact text the backend writes: two-space indent, the settings' keys in byte order, no final newline. */
function presetFileText(preset) {
  const sortKeys = (value) => {
    if (Array.isArray(value)) return value.map(sortKeys);
    if (value === null || typeof value !== 'object') return value;
    return Object.fromEntries(
      Object.keys(value)
        .sort((a, b) => (Buffer.from(a) < Buffer.from(b) ? -1 : 1))
        .map((key) => [key, sortKeys(value[key])]),
    );
  };
  return JSON.stringify({ ...preset, settings: sortKeys(preset.settings) }, null, 2);
}

async function savePreset(page, name, description = '', { asNewFromActive = false } = {}) {
  await page.getByRole('button', { name: 'Save the current formula and settings as a preset' }).click();
  const dialog = page.getByRole('dialog', { name: 'Save preset' });
  if (asNewFromActive) await dialog.getByRole('button', { name: 'Save as new preset…' }).click();
  await dialog.getByRole('textbox', { name: 'Enter preset name' }).fill(name);
  await dialog.getByRole('textbox', { name: 'Description (optional)' }).fill(description);
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'detached' });
}

test('formula, output folder and presets in the browser', { timeout: 180_000 }, async () => {
  await withServeAndBrowser(async ({ server, browser, home }) => {
    const outFolder = path.join(home, 'deliveries');
    const page = await openPage(browser, server);
    await withFailureShot(page, 'settings-flow', async () => {
    await expectPreview(page, 'video name_audio name.mp4');

    // Build: add a counter, drag it to the front, set the separator and the counter, remove a token.
    await page.getByRole('button', { name: '+ Add token' }).click();
    await page.getByRole('menuitem', { name: 'Counter' }).click();
    await expectPreview(page, 'video name_audio name001.mp4');
    await dragChip(page, chipOf(page, '001…').getByRole('button', { name: 'drag' }), caption(page, 'Video*'));
    await expectPreview(page, '001video name_audio name.mp4');

    await openChip(page, 'Sep(_)', page.getByRole('button', { name: 'Character', exact: true }));
    await choose(page, 'Character', '- dash');
    await expectPreview(page, '001video name-audio name.mp4');
    await caption(page, '001…').click(); // opening another pop-over closes this one
    assert.equal(await page.getByRole('dialog').count(), 1);
    await page.getByRole('textbox', { name: 'Padding (width)' }).fill('12');
    await expectPreview(page, '000000001video name-audio name.mp4');
    await page.getByRole('textbox', { name: 'Padding (width)' }).fill('2');
    await page.getByRole('textbox', { name: 'Start' }).fill('7');
    await expectPreview(page, '07video name-audio name.mp4');
    await page.keyboard.press('Escape');
    assert.equal(await page.getByRole('dialog').count(), 0);
    await chipOf(page, 'Sep(-)').getByRole('button', { name: 'Remove token' }).click();
    await expectPreview(page, '07video nameaudio name.mp4');

    // A custom output folder, typed.
    await choose(page, 'Output folder', 'Custom path');
    await page.getByRole('textbox', { name: 'Custom path' }).fill(outFolder);
    await page.getByRole('button', { name: 'Beep on finish' }).click();
    await page.getByRole('checkbox', { name: 'Delivery report' }).check();

    // Two user presets on disk, in the backend's exact layout.
    await savePreset(page, '  Evening cut ', '   ');
    await savePreset(page, 'Scratch', 'to be deleted', { asNewFromActive: true });
    const files = (await readdir(presetsDir(home))).sort();
    assert.deepEqual(files, ['Evening cut.json', 'Scratch.json']);
    const eveningText = await readFile(path.join(presetsDir(home), 'Evening cut.json'), 'utf8');
    const evening = JSON.parse(eveningText);
    assert.deepEqual(Object.keys(evening), ['schemaVersion', 'trackweldVersion', 'name', 'createdAt', 'settings', 'tasksTemplate']);
    assert.equal(eveningText, presetFileText(evening));
    assert.equal(evening.name, 'Evening cut');
    assert.match(evening.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.deepEqual(evening.tasksTemplate, [{ enabled: true }]);
    assert.deepEqual(evening.settings.formula.map((item) => item.id), ['counter', 'video', 'audio']);
    assert.deepEqual(evening.settings.tokenSettings.counter, { padding: 2, scope: 'per-task', start: 7, step: 1 });
    assert.equal(evening.settings.customOutputPath, outFolder);
    const scratch = JSON.parse(await readFile(path.join(presetsDir(home), 'Scratch.json'), 'utf8'));
    assert.equal(scratch.description, 'to be deleted');

    // A built-in preset loads as it is; restore brings it back after an edit.
    const list = page.getByRole('button', { name: 'Load preset' });
    await list.click();
    await page.getByRole('option', { name: /^with-counter/ }).click();
    await expectPreview(page, '01-video_name-audio name.mp4');
    await page.getByText('Load: with-counter').waitFor();
    await chipOf(page, 'Video').getByRole('button', { name: 'Remove token' }).click();
    await expectPreview(page, '01--audio name.mp4');
    await page.getByRole('button', { name: 'Restore preset (revert changes)' }).click();
    await expectPreview(page, '01-video_name-audio name.mp4');
    await page.getByText('Preset restored: with-counter').waitFor();

    // Delete a user preset after the danger confirmation.
    await list.click();
    await page.getByRole('option', { name: /^Scratch/ }).click();
    await page.getByRole('button', { name: 'Delete the selected preset (user presets only)' }).click();
    const confirm = page.getByRole('dialog', { name: 'Delete preset?' });
    await confirm.getByText('Preset "Scratch" will be deleted permanently.').waitFor();
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await page.getByText('Delete preset: Scratch').waitFor();
    assert.deepEqual(await readdir(presetsDir(home)), ['Evening cut.json']);
    assert.equal(await list.textContent(), 'Preset▾');

    // After a reload: the user preset is listed, no preset is active, the preferences and settings are kept.
    await page.reload();
    await outputSelect(page).waitFor({ timeout: 30_000 });
    assert.equal(await list.textContent(), 'Preset▾');
    await list.click();
    const options = await page.getByRole('option').allTextContents();
    assert.deepEqual(options.map((text) => text.split(/[А-Яа-я]/)[0]).slice(-1), ['Evening cut']);
    assert.equal(options.some((text) => text.startsWith('Scratch')), false);
    await page.keyboard.press('Escape');
    assert.equal(await page.getByRole('button', { name: 'Beep on finish' }).getAttribute('aria-pressed'), 'true');
    assert.equal(await page.getByRole('checkbox', { name: 'Delivery report' }).isChecked(), true);
    await expectPreview(page, '07video nameaudio name.mp4'); // the settings of "Scratch", loaded last
    assert.equal(await page.getByRole('textbox', { name: 'Custom path' }).inputValue(), outFolder);
    });
  });
});

test('the custom output folder through the page\'s file dialog', { timeout: 120_000 }, async () => {
  await withServeAndBrowser(async ({ server, browser, home }) => {
    const outFolder = path.join(home, 'deliveries');
    await mkdir(outFolder);
    const page = await openPage(browser, server);
    await withFailureShot(page, 'settings-folder', async () => {
      // Browsing from another mode switches to the custom folder as soon as one is chosen.
      await choose(page, 'Output folder', 'Custom path');
      await page.getByRole('button', { name: '+ Browse' }).first().click();
      await answerPageDialog(page, outFolder);
      // The chosen folder comes back as the answer of the select-folder command, a moment after the dialog closed.
      const field = page.getByRole('textbox', { name: 'Custom path' });
      for (let waited = 0; (await field.inputValue()) === '' && waited < 15_000; waited += 100) await page.waitForTimeout(100);
      assert.equal(await field.inputValue(), outFolder);
      await choose(page, 'Output folder', 'Near video');
      assert.equal(await page.getByRole('textbox', { name: 'Custom path' }).count(), 0);
      await choose(page, 'Output folder', 'Custom path');
      assert.equal(await page.getByRole('textbox', { name: 'Custom path' }).inputValue(), outFolder);
    });
  });
});
