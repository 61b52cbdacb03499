// Settings and the language across restarts of `trackweld serve`, in Chromium: every start listens on a new port, so
// the page's address and its local storage are new, and the page reads its record back from the application data
// folder. A second server started beside the first, on its own port, opens with the same settings.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { isolatedHome } from './home.mjs';
import { launchChromium, startServe, until } from './lib.mjs';

const configFile = (home) => path.join(home, '.config', 'trackweld', 'config.json');

async function keptRecord(home) {
  const text = await readFile(configFile(home), 'utf8').catch(() => null);
  return text === null ? null : JSON.parse(text).pageRecord?.state ?? null;
}

/** Opens the server's address and waits for the main window. */
async function open(context, server) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.goto(server.url);
  await page.getByRole('contentinfo').getByText('ffmpeg ✓').waitFor({ timeout: 30_000 });
  return { page, problems };
}

test('settings and the language survive a restart of serve on a new port, and a second server shares them', { timeout: 180_000 }, async () => {
  const { home, remove } = await isolatedHome();
  const servers = [];
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, locale: 'en-US' });
    servers.push(await startServe({ home }));
    const first = await open(context, servers[0]);
    const status = first.page.getByRole('contentinfo');
    // A first start speaks Russian: switched to English, then a batch setting and a preference changed.
    await status.getByRole('button', { name: 'RU' }).click();
    await status.getByRole('button', { name: 'EN' }).waitFor();
    await first.page.getByRole('button', { name: 'Simultaneous operations' }).click();
    await first.page.getByRole('option', { name: /^3/ }).click();
    await first.page.getByRole('checkbox', { name: 'Delivery report' }).check();
    const kept = await until('the record in config.json', async () => {
      const state = await keptRecord(home);
      return state?.appPreferences?.language === 'en' && state?.appPreferences?.deliveryReport === true && state.settings?.simultaneousOperations === 3
        ? state
        : null;
    }, 10_000);
    assert.equal(kept.settings.simultaneousOperations, 3);
    assert.deepEqual(first.problems, []);

    // 1. Stopped and started again: a new address with a new token, and the page as it was left.
    await servers.shift().stop();
    servers.push(await startServe({ home }));
    const second = await open(context, servers[0]);
    assert.notEqual(second.page.url(), first.page.url(), 'a new origin');
    await second.page.getByRole('contentinfo').getByRole('button', { name: 'EN' }).waitFor({ timeout: 10_000 });
    assert.match(await second.page.getByRole('button', { name: 'Simultaneous operations' }).textContent(), /At once: 3/);
    assert.equal(await second.page.getByRole('checkbox', { name: 'Delivery report' }).isChecked(), true);

    // 2. A second server beside it: its own port, the same settings; a change made there is the next start's.
    servers.push(await startServe({ home }));
    assert.notEqual(servers[1].port, servers[0].port);
    const third = await open(context, servers[1]);
    await third.page.getByRole('contentinfo').getByRole('button', { name: 'EN' }).waitFor({ timeout: 10_000 });
    await third.page.getByRole('checkbox', { name: 'Delivery report' }).uncheck();
    await until('the change in config.json', async () => (await keptRecord(home))?.appPreferences?.deliveryReport === false, 10_000);
    await Promise.all(servers.splice(0).map((server) => server.stop()));
    servers.push(await startServe({ home }));
    const fourth = await open(context, servers[0]);
    await fourth.page.getByRole('contentinfo').getByRole('button', { name: 'EN' }).waitFor({ timeout: 10_000 });
    assert.equal(await fourth.page.getByRole('checkbox', { name: 'Delivery report' }).isChecked(), false);
    assert.match(await fourth.page.getByRole('button', { name: 'Simultaneous operations' }).textContent(), /At once: 3/);
    for (const opened of [second, third, fourth]) assert.deepEqual(opened.problems, []);
    // The token is never kept: it is nowhere in the application data folder.
    assert.equal((await readFile(configFile(home), 'utf8')).includes(servers[0].token), false);
    await context.close();
  } finally {
    await browser.close().catch(() => {});
    await Promise.all(servers.map((server) => server.stop()));
    await remove();
  }
});
