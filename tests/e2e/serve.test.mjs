// Browser mode end to end: the real `trackweld serve` and Debian's chromium.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { test } from 'node:test';
import { appVersion, withServeAndBrowser } from './lib.mjs';

const platformLine = /^linux (x86_64|aarch64) \d+\.\d+\.\d+$/;

test('the printed address opens the window, which reads ffmpeg status and version through the bridge', { timeout: 180000 }, async () => {
  await withServeAndBrowser(async ({ server, browser }) => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const problems = [];
    page.on('console', (message) => {
      // The browser asks for /favicon.ico by itself; the UI has no such file.
      if (message.type() === 'error' && !message.location().url.endsWith('/favicon.ico')) {
        problems.push(`${message.text()} (${message.location().url})`);
      }
    });
    page.on('pageerror', (error) => problems.push(String(error)));

    await page.goto(server.url);
    // The status bar asks get_ffmpeg_status itself; the help's About line shows the version query's answer.
    await page.getByRole('contentinfo').getByText('ffmpeg ✓').waitFor({ timeout: 30000 });
    assert.equal(await page.getByRole('banner').getByText('TrackWeld', { exact: true }).count(), 1);
    await page.getByRole('banner').locator('button', { hasText: '?' }).click();
    const about = page.getByRole('dialog').locator('.help-about-version');
    await about.waitFor();
    assert.equal(await about.textContent(), `TrackWeld ${appVersion}`);
    await page.keyboard.press('Escape');
    const platform = await page.evaluate(() =>
      fetch('/api/invoke/get_platform_info', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' }).then((r) => r.json()),
    );
    assert.match(`${platform.os} ${platform.arch} ${platform.version}`, platformLine);

    // The token left the address bar (and history); the page holds it only as a cookie scripts cannot read.
    assert.equal(page.url(), `${server.origin}/`);
    const cookies = await context.cookies(server.origin);
    assert.equal(cookies.length, 1);
    assert.equal(cookies[0].value, server.token);
    assert.equal(cookies[0].httpOnly, true);
    assert.equal(cookies[0].sameSite, 'Strict');
    assert.equal(await page.evaluate(() => document.cookie), '');

    // The event stream opens with the same cookie.
    const streamState = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const source = new EventSource('/api/events');
          source.onopen = () => resolve('open');
          source.onerror = () => resolve('error');
          setTimeout(() => resolve('timeout'), 20000);
        }),
    );
    assert.equal(streamState, 'open');
    assert.deepEqual(problems, [], 'the page ran without errors (a blocked asset would show here)');

    // SIGTERM with the page and its event stream still open: a clean exit.
    const exit = await server.stop();
    assert.deepEqual(exit, { code: 0, signal: null });
    assert.equal(server.stdout().trim().split('\n').length, 1, 'one line on stdout');
  });
});

test('the page opened without the token is refused every command and shows no main window', { timeout: 180000 }, async () => {
  await withServeAndBrowser(async ({ server, browser }) => {
    const page = await browser.newPage();
    const refused = page.waitForResponse((response) => response.url().endsWith('/api/invoke/get_ffmpeg_status'));
    await page.goto(`${server.origin}/`);
    const response = await refused;
    assert.equal(response.status(), 401);
    assert.match(await response.text(), /token/);
    // The refused status counts as "no ffmpeg": the root decides once, for the set-up view, never the board.
    await page.locator('.setup-card').waitFor({ timeout: 30000 });
    assert.equal(await page.getByRole('contentinfo').count(), 0);
  });
});

test('a page of another site on this machine cannot use the API, even with the cookie in the jar', { timeout: 180000 }, async () => {
  // A page served from another port of 127.0.0.1 is same-site for cookies, so only the Origin check stops it.
  const foreign = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end('<!doctype html><title>elsewhere</title>');
  });
  await new Promise((resolve) => foreign.listen(0, '127.0.0.1', resolve));
  try {
    await withServeAndBrowser(async ({ server, browser }) => {
      const context = await browser.newContext();
      const page = await context.newPage();
      await page.goto(server.url);
      await page.getByRole('contentinfo').getByText('ffmpeg ✓').waitFor({ timeout: 30000 });

      await page.goto(`http://127.0.0.1:${foreign.address().port}/`);
      const target = `${server.origin}/api/invoke/get_platform_info`;
      const responseSeen = page.waitForResponse((response) => response.url() === target, { timeout: 30000 });
      // A "simple" request needs no preflight: the browser sends it, cookie and Origin included.
      const outcome = await page.evaluate(
        (url) =>
          fetch(url, { method: 'POST', credentials: 'include', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: '{}' })
            .then((response) => response.type)
            .catch((error) => `failed: ${error}`),
        target,
      );
      assert.equal(outcome, 'opaque');
      const response = await responseSeen;
      assert.equal(response.status(), 403);
      assert.equal(response.headers()['access-control-allow-origin'], undefined);
    });
  } finally {
    await new Promise((resolve) => foreign.close(resolve));
  }
});
