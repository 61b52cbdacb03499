#!/usr/bin/env node
// A settings edit against a plan of 1,000 operations in Chromium: the time from choosing another separator in
// the formula editor to the preview line showing the first operation's re-planned name on screen (median of 9).
// It includes the 200 ms the re-planning waits for further edits.
//
//   node bench/settings.edit-latency.mjs      (needs ui/ and tests/e2e/ node_modules and Debian's chromium)
import { launchChromium } from '../tests/e2e/lib.mjs';
import { median } from './planner-workload.mjs';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { serveReactPage } from './ui-bundle.mjs';

const benchDir = fileURLToPath(new URL('.', import.meta.url));
const served = await serveReactPage(join(benchDir, 'settings-page.tsx'), 'SettingsBench');
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  await page.goto(served.url);
  const operations = await page.evaluate(() => globalThis.settingsBench.setup(10));
  const first = await page.evaluate(() => document.querySelector('[data-testid="formula-preview"]').textContent);
  const times = [];
  for (let i = 0; i < 9; i += 1) {
    const [label, char] = i % 2 === 0 ? ['- dash', '-'] : ['_ underscore', '_'];
    // the default formula, Video Sep Audio, over stems whose "_" became spaces: the one separator is the only one
    const expected = first.replace(/[-_]/, char);
    times.push(await page.evaluate(([l, e]) => globalThis.settingsBench.edit(l, e), [label, expected]));
  }
  console.log(`settings edit → preview line, ${operations} operations planned, Chromium: median ${median(times).toFixed(0)} ms ` +
    `(min ${Math.min(...times).toFixed(0)}, max ${Math.max(...times).toFixed(0)}; re-plan delay 200 ms of it)`);
} finally {
  await browser.close();
  served.close();
}
