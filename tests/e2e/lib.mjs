// Shared helpers for the end-to-end tests: the real `trackweld serve` with an isolated HOME, and
// Debian's chromium driven by playwright-core. Everything started here is stopped by its owner.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { isolatedHome } from './home.mjs';

// The program's version: the build refuses a ui/package.json whose version differs from CMakeLists.txt's.
export const appVersion = JSON.parse(readFileSync(new URL('../../ui/package.json', import.meta.url), 'utf8')).version;

export const chromiumPath = process.env.CHROMIUM_BIN ?? '/usr/bin/chromium';

export function trackweldBin() {
  const bin = process.env.TRACKWELD_BIN;
  if (!bin) throw new Error('set TRACKWELD_BIN to the built trackweld');
  return bin;
}

function waitForExit(child, timeoutMs) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  }
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), timeoutMs);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal });
    });
  });
}

// Servers still running when this process ends (a failed assertion, an uncaught error) are killed
// with it, so no test run leaves a server behind.
const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

const announcement = /^TrackWeld is serving on (http:\/\/127\.0\.0\.1:(\d+))\/\?token=([0-9a-f]+)$/;

/**
 * Starts `trackweld serve --port 0` with HOME set to `home` and waits for its address line.
 * Returns { url, origin, port, token, stderr(), stop() }; stop() sends SIGTERM and resolves to the exit
 * ({code, signal}), killing the server if it does not end in time.
 */
export async function startServe({ home, args = [], env = {}, timeoutMs = 30000 } = {}) {
  const childEnv = { ...process.env, HOME: home, ...env };
  delete childEnv.XDG_CONFIG_HOME;
  const child = spawn(trackweldBin(), ['serve', '--port', '0', ...args], {
    env: childEnv,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  running.add(child);
  child.once('exit', () => running.delete(child));
  let stdout = '';
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (text) => {
    stderr += text;
  });

  const stop = async (graceMs = 15000) => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    const exit = await waitForExit(child, graceMs);
    if (exit) return exit;
    child.kill('SIGKILL');
    await waitForExit(child, 5000);
    return null;
  };

  const line = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address line within ${timeoutMs} ms\n${stderr}`)), timeoutMs);
    child.stdout.setEncoding('utf8').on('data', (text) => {
      stdout += text;
      const end = stdout.indexOf('\n');
      if (end >= 0) {
        clearTimeout(timer);
        resolve(stdout.slice(0, end));
      }
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`trackweld serve ended early (${code ?? signal})\n${stderr}`));
    });
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
  }).catch(async (error) => {
    await stop(2000);
    throw error;
  });

  const match = announcement.exec(line);
  if (!match) {
    await stop(2000);
    throw new Error(`unexpected address line: ${line}`);
  }
  return {
    url: match[0].slice('TrackWeld is serving on '.length),
    origin: match[1],
    port: Number(match[2]),
    token: match[3],
    pid: child.pid,
    stderr: () => stderr,
    stdout: () => stdout,
    stop,
  };
}

export const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export function launchChromium() {
  return chromium.launch({ executablePath: chromiumPath, args: chromiumArgs, timeout: 60000 });
}

/**
 * Runs body({ server, browser, home }) against a fresh server and browser, and stops both (and removes
 * the HOME folder) whatever happens.
 */
export async function withServeAndBrowser(body, options = {}) {
  const { home, remove } = await isolatedHome();
  let server = null;
  let browser = null;
  try {
    server = await startServe({ home, ...options });
    browser = await launchChromium();
    return await body({ server, browser, home });
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (server) await server.stop();
    await remove();
  }
}

/** Polls `probe` until it returns something truthy and returns that; fails naming `what` (and the last answer). */
export async function until(what, probe, timeoutMs = 30_000, intervalMs = 100) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await probe();
    if (last) return last;
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

/** Waits until the element with this data-testid shows text that passes `accept`; returns the text. */
export async function waitForTestIdText(page, testId, accept, timeoutMs = 30000) {
  const locator = page.getByTestId(testId);
  const deadline = Date.now() + timeoutMs;
  let last = '';
  while (Date.now() < deadline) {
    last = (await locator.textContent({ timeout: timeoutMs }).catch(() => '')) ?? '';
    if (accept(last)) return last;
    await page.waitForTimeout(100);
  }
  throw new Error(`${testId} never showed the expected text; last: "${last}"`);
}

/**
 * Waits until a drag has caught up with the pointer at `point`: the dragged element, which follows the pointer,
 * stands there along `axis` ("x" or "y"), and the page has drawn two frames since (the drop target is worked out
 * in the render after the move). A release before that drops wherever the drag last was.
 */
export async function waitForDragAt(page, grip, point, axis) {
  const size = axis === 'x' ? 'width' : 'height';
  await until(`the dragged item at ${axis} = ${point[axis]}`, async () => {
    const box = await grip.boundingBox();
    return box !== null && Math.abs(box[axis] + box[size] / 2 - point[axis]) <= 2;
  }, 10_000, 20);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

/**
 * Releases the mouse at the end of a drag on the board or the formula strip. The drag library swallows every click
 * for 50 ms after a drop (a capture listener on the document, removed by a page timer): a click in that window
 * reaches a checkbox natively but never its handler, so the box shows a change the page never made. A page timer
 * set after the drop's own, with a longer delay, fires after it: once it has, clicks reach the page again.
 */
export async function releaseDrag(page) {
  await page.mouse.up();
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 60)));
}
