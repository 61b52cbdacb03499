// Drives the real TrackWeld window under Xvfb through WebKitWebDriver, speaking the W3C WebDriver
// protocol with fetch. No packages: everything here is node's own.
import { spawn, execFile } from 'node:child_process';
import { stat, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { promisify } from 'node:util';

const execFileAsync = promisify(execFile);

export const webDriverBinary = process.env.WEBKIT_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Polls `probe` until it returns something other than undefined/false, or fails after `timeoutMs`. */
export async function waitFor(what, probe, { timeoutMs = 30_000, intervalMs = 200 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value !== undefined && value !== false) return value;
    } catch (error) {
      lastError = error;
    }
    await sleep(intervalMs);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message ?? lastError}` : ''}`);
}

/** A TCP port on 127.0.0.1 that was free a moment ago. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Waits for a child to exit, killing it (SIGKILL) when it has not gone within `graceMs` of SIGTERM. */
export async function stopProcess(child, graceMs = 5_000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
  await exited;
  clearTimeout(timer);
}

/** Starts Xvfb on a display number it picks itself (-displayfd); resolves once clients can connect. */
export async function startXvfb({ screen = '1280x1024x24' } = {}) {
  const child = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', screen, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const number = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${stderr}`)), 20_000);
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /^(\d+)\n/.exec(text);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited with ${code}: ${stderr}`));
    });
  });
  return { display: `:${number}`, process: child, stop: () => stopProcess(child) };
}

/** The pids of the direct children of `pid` (the app that the driver started, for example). */
export async function childPids(pid) {
  const { stdout } = await execFileAsync('ps', ['-o', 'pid=', '--ppid', String(pid)]).catch(() => ({ stdout: '' }));
  return stdout
    .split('\n')
    .map((line) => Number.parseInt(line.trim(), 10))
    .filter((n) => Number.isInteger(n));
}

/**
 * Starts WebKitWebDriver on a free port with DISPLAY set; `env` is passed on to the program the
 * driver launches (it inherits the driver's environment).
 */
export async function startDriver({ display, env = {} }) {
  const port = await freePort();
  const child = spawn(webDriverBinary, [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, ...env, DISPLAY: display },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  child.stdout.on('data', (chunk) => (log += chunk));
  child.stderr.on('data', (chunk) => (log += chunk));
  const url = `http://127.0.0.1:${port}`;
  await waitFor('WebKitWebDriver to listen', async () => {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${log}`);
    const response = await fetch(`${url}/status`);
    return response.ok;
  });
  return {
    url,
    process: child,
    log: () => log,
    async stop() {
      // The app is the driver's child: end it by its own id first so none is left behind.
      for (const pid of await childPids(child.pid)) {
        try {
          process.kill(pid, 'SIGTERM');
        } catch {
          /* already gone */
        }
      }
      await stopProcess(child);
    },
  };
}

/** One W3C WebDriver command; resolves with `value`, throws with the driver's error text. */
export async function webDriverCommand(url, method, path, body) {
  const response = await fetch(`${url}${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = await response.json();
  if (!response.ok) {
    const { error, message } = reply.value ?? {};
    throw new Error(`${method} ${path}: ${error ?? response.status}: ${message ?? ''}`);
  }
  return reply.value;
}

/** A session on the real window: the driver starts `binary` with `args` (["--automation"]). */
export async function createSession(driver, { binary, args = ['--automation'] }) {
  const value = await webDriverCommand(driver.url, 'POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
  });
  const base = `/session/${value.sessionId}`;
  const command = (method, path = '', body) => webDriverCommand(driver.url, method, `${base}${path}`, body);
  const elementKey = 'element-6066-11e4-a52e-4f735466cecf';
  return {
    id: value.sessionId,
    capabilities: value.capabilities,
    command,
    currentUrl: () => command('GET', '/url'),
    /** The element's id, or undefined when the page has none yet. */
    async find(css) {
      const found = await command('POST', '/elements', { using: 'css selector', value: css });
      return found.length ? found[0][elementKey] : undefined;
    },
    text: (elementId) => command('GET', `/element/${elementId}/text`),
    click: (elementId) => command('POST', `/element/${elementId}/click`, {}),
    execute: (script, args = []) => command('POST', '/execute/sync', { script, args }),
    /** Runs `script` with a callback as its last argument (`arguments[arguments.length - 1]`). */
    executeAsync: (script, args = []) => command('POST', '/execute/async', { script, args }),
    /**
     * The first element matching `css` whose text (textContent, trimmed) is `text`, or matches it when it is a
     * RegExp, as a WebDriver element id, once the page has one.
     */
    async findByText(css, text, options) {
      const wanted = text instanceof RegExp ? { source: text.source, flags: text.flags } : { exact: text };
      return waitFor(
        `${css} reading ${text}`,
        async () => {
          const found = await this.execute(
            'const [css, wanted] = arguments;' +
              'const accept = wanted.source === undefined ? (t) => t === wanted.exact : (t) => new RegExp(wanted.source, wanted.flags).test(t);' +
              'return [...document.querySelectorAll(css)].find((element) => accept(element.textContent.trim())) ?? null;',
            [css, wanted],
          );
          return found?.[elementKey];
        },
        options,
      );
    },
    /** A pointer click, through the driver, on the element `findByText` finds. */
    async clickText(css, text, options) {
      await this.click(await this.findByText(css, text, options));
    },
    /** The text of the first element matching `css`, once it satisfies `accept`. */
    async waitForText(css, accept, options) {
      return waitFor(
        `text of ${css}`,
        async () => {
          const id = await this.find(css);
          if (!id) return undefined;
          const text = await this.text(id);
          return accept(text) ? text : undefined;
        },
        options,
      );
    },
    end: () => command('DELETE'),
  };
}

/**
 * Runs `body` against a window of its own: a fresh Xvfb display, WebKitWebDriver started with `env` (which the
 * window inherits; the isolated home's by default) and an automation session on `binary`. `body` gets
 * { xvfb, driver, session }; a body that restarts the window sets `session` to the new one. Afterwards everything is
 * taken down in order, whatever happened: the session (which closes the window), the driver, the display, then the
 * home folder. The session's end is checked when the body passed; after a failure the first error is the one kept.
 */
export async function withDesktopWindow({ binary, home, env = home.env }, body) {
  const window = {};
  let passed = false;
  try {
    window.xvfb = await startXvfb();
    window.driver = await startDriver({ display: window.xvfb.display, env });
    window.session = await createSession(window.driver, { binary });
    const result = await body(window);
    passed = true;
    return result;
  } finally {
    try {
      if (window.session) await (passed ? window.session.end() : window.session.end().catch(() => {}));
    } finally {
      await window.driver?.stop();
      await window.xvfb?.stop();
      await home.remove();
    }
  }
}

/**
 * The web view's own picture of the page (an X screenshot misses what the web view composites itself), taken once
 * what the DOM holds now is on the screen. The driver hands over the last frame the window presented, and just
 * after the window opens the web view draws frames seldom (an animation frame can take a second or more): a
 * picture taken then may still show the state before the latest change. So each picture waits for two animation
 * frames and a short settle, and pictures are taken until two in a row are the same (at most `attempts`; a view
 * that keeps moving, a progress bar say, keeps the last). Returns the PNG's size in bytes.
 */
export async function pageShot(session, file, { settleMs = 250, attempts = 4 } = {}) {
  const painted = () =>
    session.executeAsync(
      'const [settleMs, done] = arguments;' +
        'let finished = false;' +
        'const finish = () => { if (!finished) { finished = true; setTimeout(done, settleMs); } };' +
        'requestAnimationFrame(() => requestAnimationFrame(finish));' +
        'setTimeout(finish, 3000);',
      [settleMs],
    );
  let png;
  for (let attempt = 0; attempt < attempts; attempt += 1) {
    await painted();
    const next = Buffer.from(await session.command('GET', '/screenshot'), 'base64');
    const same = png !== undefined && next.equals(png);
    png = next;
    if (same) break;
  }
  await writeFile(file, png);
  return png.length;
}

/** A screenshot of the whole X screen (imagemagick's import); returns its size in bytes. */
export async function screenshot(display, file) {
  await execFileAsync('import', ['-window', 'root', file], { env: { ...process.env, DISPLAY: display } });
  return (await stat(file)).size;
}

/** Top-level X windows as {id, name}, from xwininfo (x11-utils); a file chooser shows up here. */
export async function listWindows(display) {
  const { stdout } = await execFileAsync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: display } });
  const windows = [];
  for (const line of stdout.split('\n')) {
    const match = /^\s+(0x[0-9a-f]+) (?:"((?:[^"\\]|\\.)*)"|\(has no name\))/.exec(line);
    if (match) windows.push({ id: match[1], name: match[2] ?? '' });
  }
  return windows;
}

/** Waits for a window whose name matches `pattern` (a GTK file chooser's title, say). */
export function findWindow(display, pattern, options) {
  return waitFor(
    `a window named ${pattern}`,
    async () => (await listWindows(display)).find((window) => pattern.test(window.name)),
    options,
  );
}

// A WebDriver script: the centre of the element that matches arguments[0], in the page's CSS pixels, once it is
// scrolled into view (null when none matches), for dropping files on it from another application.
export const centreOf = `
  const element = document.querySelector(arguments[0]);
  if (!element) return null;
  element.scrollIntoView({ block: 'center', inline: 'center' });
  const box = element.getBoundingClientRect();
  return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
`;

export { isolatedHome } from './home.mjs';
