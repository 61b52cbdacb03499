#!/usr/bin/env node
// The planner benchmark in the browser engines: WebKitGTK's JavaScriptCore inside TrackWeld's own window (the
// engine the UI really runs in, under Xvfb through WebKitWebDriver) and Chromium's V8. Each times buildPlan for
// 1,000, 10,000 and 100,000 operations with the UI's id generator: after a 200 ms pause before every build (the
// re-planning delay, which leaves the engine time to collect) and back to back. Two more lines: 10,000 operations
// with the default settings, and with the engine's crypto.randomUUID for the ids.
//
//   node bench/planner.engines.mjs [path/to/trackweld]     (default build/trackweld; needs ui/ and tests/e2e/
//                                                           node_modules, Xvfb, WebKitWebDriver and chromium)

import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { createSession, isolatedHome, startDriver, startXvfb } from '../tests/e2e/desktop-lib.mjs';
import { launchChromium } from '../tests/e2e/lib.mjs';
import { bundleUi } from './ui-bundle.mjs';

const benchDir = fileURLToPath(new URL('.', import.meta.url));
const binary = resolve(process.argv[2] ?? process.env.TRACKWELD_BIN ?? join(benchDir, '../build/trackweld'));
const sizes = [[10, 21], [100, 21], [1000, 5]];
const pauseMs = 200;

// One classic script that sets globalThis.plannerBench.
const bundle = await bundleUi({ entry: join(benchDir, 'planner-page.mjs'), formats: ['iife'], name: 'PlannerBenchPage', fileName: () => 'page.js' });
const pageScript = readFileSync(join(bundle.outDir, 'page.js'), 'utf8');
bundle.remove();

async function inWebKitWindow() {
  const home = await isolatedHome();
  let xvfb;
  let driver;
  let session;
  try {
    xvfb = await startXvfb();
    driver = await startDriver({ display: xvfb.display, env: home.env });
    session = await createSession(driver, { binary });
    await session.waitForText('footer .status-ffmpeg', (text) => text.startsWith('ffmpeg') && !text.endsWith('…'), { timeoutMs: 60_000 });
    await session.command('POST', '/timeouts', { script: 900_000 });
    await session.execute(`${pageScript}\nreturn typeof globalThis.plannerBench;`);
    return await session.executeAsync(
      'const done = arguments[arguments.length - 1];' +
        'globalThis.plannerBench(arguments[0]).then(done, (e) => done({ error: String(e) }));',
      [{ sizes, pauseMs }],
    );
  } finally {
    if (session) await session.end().catch(() => {});
    await driver?.stop();
    await xvfb?.stop();
    await home.remove();
  }
}

async function inChromium() {
  // crypto.randomUUID needs a secure context: a page from the loopback host is one, about:blank is not.
  const server = createServer((request, response) => response.end('<!doctype html><title>planner</title>'));
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.addScriptTag({ content: pageScript });
    return await page.evaluate((args) => globalThis.plannerBench(args), { sizes, pauseMs });
  } finally {
    await browser.close();
    server.close();
  }
}

const fmt = (n) => n.toFixed(2).padStart(9);
for (const [engine, run] of [['WebKitGTK (JavaScriptCore), the app window', inWebKitWindow], ['Chromium (V8)', inChromium]]) {
  const rows = await run();
  if (rows.error) throw new Error(`${engine}: ${rows.error}`);
  console.log(`${engine}: median ms of buildPlan`);
  console.log('operations   after 200 ms pause   back to back   µs per operation (paused)');
  for (const r of rows) {
    const perOp = typeof r.operations === 'number' ? fmt((r.paused * 1000) / r.operations) : '';
    const labels = { defaults: '10000 (default settings)', randomUUID: '10000 (crypto.randomUUID ids)' };
    const label = typeof r.operations === 'number' ? String(r.operations) : labels[r.operations];
    console.log(`${label.padStart(10)}   ${fmt(r.paused)}            ${fmt(r.backToBack)}      ${perOp}`);
  }
}
