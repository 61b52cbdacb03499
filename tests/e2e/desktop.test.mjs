// The real window under Xvfb, driven by WebKitWebDriver: the embedded UI loads through the app://
// scheme, reaches the backend through the window's bridge, and stays on its own origin.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  isolatedHome,
  screenshot,
  startXvfb,
  stopProcess,
  waitFor,
  withDesktopWindow,
} from './desktop-lib.mjs';
import { appVersion } from './lib.mjs';

const binary = process.env.TRACKWELD_BIN;

/** The log files of the application data folder under this HOME, read together. */
async function appLogs(home) {
  const folder = join(home.env.XDG_CONFIG_HOME, 'trackweld', 'logs');
  const names = await readdir(folder).catch(() => []);
  const texts = await Promise.all(names.map((name) => readFile(join(folder, name), 'utf8').catch(() => '')));
  return texts.join('');
}

test('the desktop window shows the UI and answers through its bridge', { timeout: 150_000 }, async (t) => {
  assert.ok(binary, 'TRACKWELD_BIN names the built trackweld');
  const home = await isolatedHome();
  const shots = await mkdtemp(join(tmpdir(), 'trackweld-shots-'));
  try {
    // At the debug level the window logs each navigation it refuses, which the origin check waits for.
    await withDesktopWindow({ binary, home, env: { ...home.env, TRACKWELD_LOG: 'debug' } }, async ({ xvfb, session }) => {
      // The window's own start-up goes through the bridge: the status bar asks get_ffmpeg_status by itself.
      const ffmpeg = await session.waitForText('footer .status-ffmpeg', (text) => text === 'ffmpeg ✓', { timeoutMs: 60_000 });
      assert.equal(ffmpeg, 'ffmpeg ✓');
      assert.equal(await session.waitForText('header .app-brand-name', (text) => text.length > 0), 'TrackWeld');
      assert.match(await session.currentUrl(), /^app:\/\/localhost\//);

      await t.test('the bridge answers each kind of message with its envelope', async () => {
        const post = (message) =>
          session.executeAsync(
            'const done = arguments[arguments.length - 1];' +
              'window.webkit.messageHandlers.invoke.postMessage(arguments[0]).then(done, (e) => done("rejected: " + e));',
            [message],
          );
        const cases = [
          [JSON.stringify({ query: 'appVersion' }), { ok: appVersion }],
          [JSON.stringify({ name: 'get_platform_info', args: {} }), (reply) => reply.ok?.os === 'linux'],
          // The refusals' words are the backend's tests' (support/refusal_cases.hpp); here, that each comes back.
          [JSON.stringify({ name: 'GET_PLATFORM_INFO', args: {} }), (reply) => reply.refusal?.includes('GET_PLATFORM_INFO')],
          [JSON.stringify({ name: 'get_platform_info', args: [] }), (reply) => typeof reply.refusal === 'string'],
          ['not json', (reply) => typeof reply.refusal === 'string'],
        ];
        for (const [message, expected] of cases) {
          const reply = JSON.parse(await post(message));
          if (typeof expected === 'function') assert.ok(expected(reply), `${message} → ${JSON.stringify(reply)}`);
          else assert.deepEqual(reply, expected, message);
        }
      });

      await t.test('the page is kept to its own origin', async () => {
        // The Content-Security-Policy refuses a resource from elsewhere before any request is made.
        const violated = await session.executeAsync(
          'const done = arguments[arguments.length - 1];' +
            'document.addEventListener("securitypolicyviolation", (e) => done(e.violatedDirective), { once: true });' +
            'const img = new Image(); img.src = "http://127.0.0.1:9/probe.png"; document.body.appendChild(img);' +
            'setTimeout(() => done("no violation"), 5000);',
        );
        assert.match(violated, /^img-src/);
        // Navigation away is refused by the window: the page stays where it is. (Not to port 9: the engine itself
        // refuses that port before the window is asked, which would prove nothing of the window's guard.)
        const elsewhere = 'http://127.0.0.1:8/elsewhere';
        await session.execute(`window.location.href = ${JSON.stringify(elsewhere)};`);
        await waitFor('the window to refuse the navigation', async () => (await appLogs(home)).includes(`navigation refused: ${elsewhere}`));
        assert.match(await session.currentUrl(), /^app:\/\/localhost\//);
        assert.equal(await session.waitForText('footer .status-ffmpeg', (text) => text === 'ffmpeg ✓'), 'ffmpeg ✓');
      });

      const file = join(shots, 'window.png');
      assert.ok((await screenshot(xvfb.display, file)) > 0, 'the screenshot has content');
    });
  } finally {
    await rm(shots, { recursive: true, force: true });
  }
});

test('SIGTERM and SIGINT close the window cleanly', { timeout: 150_000 }, async () => {
  assert.ok(binary, 'TRACKWELD_BIN names the built trackweld');
  const home = await isolatedHome();
  let xvfb;
  try {
    xvfb = await startXvfb();
    for (const signal of ['SIGTERM', 'SIGINT']) {
      const app = spawn(binary, [], {
        env: { ...process.env, ...home.env, DISPLAY: xvfb.display, TRACKWELD_LOG: 'debug' },
        stdio: ['ignore', 'ignore', 'pipe'],
      });
      let log = '';
      app.stderr.on('data', (chunk) => (log += chunk));
      const exited = new Promise((resolve) => app.once('exit', (code, name) => resolve({ code, name })));
      try {
        await waitFor('the window to be ready', () => log.includes('ui ready after'), { timeoutMs: 60_000 });
        app.kill(signal);
        const { code, name } = await exited;
        assert.deepEqual({ code, name }, { code: 0, name: null }, `${signal}:\n${log}`);
        assert.match(log, new RegExp(`closing the window on ${signal}`));
      } finally {
        await stopProcess(app);
      }
    }
  } finally {
    await xvfb?.stop();
    await home.remove();
  }
});
