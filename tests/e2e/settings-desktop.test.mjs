// The settings panel in the real window under Xvfb, driven by WebKitWebDriver: a token added through the menu,
// the separator chosen in its pop-over, a user preset saved to disk through the window's bridge, a built-in one
// loaded, and the user preset deleted after its confirmation.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { isolatedHome, waitFor, withDesktopWindow } from './desktop-lib.mjs';

const binary = process.env.TRACKWELD_BIN;
const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

/** A tiny by-text layer over the session: XPath finds, native clicks and typing. */
function driverOf(session) {
  const xpathText = (text) => `normalize-space(.)=${JSON.stringify(text)}`;
  const findAll = async (xpath) =>
    (await session.command('POST', '/elements', { using: 'xpath', value: xpath })).map((found) => found[elementKey]);
  const one = (what, xpath) =>
    waitFor(what, async () => (await findAll(xpath))[0], { timeoutMs: 15_000 });
  return {
    /** A button (or menu item, or option) whose text or accessible label is `text`. */
    control: (text) =>
      one(
        `control ${text}`,
        `//*[((self::button or @role='menuitem') and (${xpathText(text)} or @aria-label=${JSON.stringify(text)}))` +
          ` or (@role='option' and .//*[contains(@class, 'select-option-label') and ${xpathText(text)}])]`,
      ),
    byCss: (css) => waitFor(css, () => session.find(css), { timeoutMs: 15_000 }),
    click: (id) => session.click(id),
    /** Clicks an option of an open list once it is scrolled into the list's view (the list opens scrolled to the
     *  chosen option, so one far above it may be hidden behind the list's edge). */
    async pick(text) {
      const option = await this.control(text);
      await session.execute('arguments[0].scrollIntoView({ block: "nearest" })', [{ [elementKey]: option }]);
      await session.click(option);
    },
    type: (id, text) => session.command('POST', `/element/${id}/value`, { text }),
    clear: (id) => session.command('POST', `/element/${id}/clear`, {}),
    /** Waits for the preview line's text (as the DOM holds it: the driver's text would apply the CSS). */
    async waitPreview(expected) {
      const read = () => session.execute('return document.querySelector(\'[data-testid="formula-preview"]\')?.textContent ?? ""');
      await waitFor(`preview ${expected}`, async () => (await read()) === expected, { timeoutMs: 15_000 }).catch(async (error) => {
        throw new Error(`${error.message}; it shows ${JSON.stringify(await read())}`);
      });
    },
  };
}

test('formula and presets in the desktop window', { timeout: 180_000 }, async () => {
  assert.ok(binary, 'TRACKWELD_BIN names the built trackweld');
  const home = await isolatedHome();
  await withDesktopWindow({ binary, home, env: { ...home.env, LANG: 'en_US.UTF-8', LANGUAGE: 'en' } }, async ({ session }) => {
    await session.waitForText('footer .status-ffmpeg', (text) => text === 'ffmpeg ✓', { timeoutMs: 60_000 });
    const ui = driverOf(session);
    // Whatever the web view's language, the panel is driven in English.
    await session.execute(
      'const s = JSON.parse(localStorage.getItem("trackweld-store") ?? "{}");' +
        'localStorage.setItem("trackweld-store", JSON.stringify({ version: 0, state: { ...(s.state ?? {}), appPreferences: { language: "en" } } }));' +
        'location.reload();',
    );
    await waitFor(
      'the English settings panel',
      async () => (await session.execute('return document.querySelector(".settings-title")?.textContent ?? ""')) === 'Settings',
      { timeoutMs: 60_000 },
    );
    await ui.waitPreview('video name_audio name.mp4');

    await ui.click(await ui.control('+ Add token'));
    await ui.click(await ui.control('Counter'));
    await ui.waitPreview('video name_audio name001.mp4');

    await ui.click(await ui.control('Sep(_)'));
    await ui.click(await ui.control('Character'));
    await ui.click(await ui.control('. dot'));
    await ui.waitPreview('video name.audio name001.mp4');
    await ui.click(await ui.control('Close'));

    await ui.click(await ui.control('Save the current formula and settings as a preset'));
    const name = await ui.byCss('.preset-dialog input[aria-label="Enter preset name"]');
    await ui.type(name, 'Window preset');
    await ui.click(await ui.control('Save'));
    const file = join(home.home, '.config', 'trackweld', 'presets', 'Window preset.json');
    const saved = await waitFor('the preset file', async () => {
      const text = await readFile(file, 'utf8').catch(() => undefined);
      return text === undefined ? undefined : JSON.parse(text);
    });
    assert.deepEqual(saved.settings.formula.map((item) => item.id), ['video', 'separator', 'audio', 'counter']);
    assert.equal(saved.settings.tokenSettings.separator.char, '.');

    await ui.click(await ui.control('Load preset'));
    await ui.pick('default');
    // The built-in preset's "replace" has no "enabled": the default (on) fills it, so "_" still becomes a space.
    await ui.waitPreview('video name_audio name.mp4');

    await ui.click(await ui.control('Load preset'));
    await ui.pick('Window preset');
    await ui.waitPreview('video name.audio name001.mp4');
    await ui.click(await ui.control('Delete the selected preset (user presets only)'));
    await ui.click(await ui.control('Delete'));
    await waitFor('the preset file to go', async () => (await readdir(join(home.home, '.config', 'trackweld', 'presets'))).length === 0);
    const label = () => session.execute('return document.querySelector(".preset-select .select-value").textContent');
    await waitFor('the list to show no active preset', async () => (await label()) === 'Preset').catch(async (error) => {
      throw new Error(`${error.message}; it shows ${JSON.stringify(await label())}`);
    });
  });
});
