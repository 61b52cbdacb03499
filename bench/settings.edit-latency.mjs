#!/usr/bin/env node
// A settings edit against a plan of 1,000 operations in Chromium: the time from choosing another separator in
// the formula editor to the preview line showing the first operation's re-planned name on screen (median of 9).
// It includes the 200 ms the re-planning waits for further edits.
//
//   node bench/settings.edit-latency.mjs      (needs ui/ and tests/e2e/ node_modules and Debian's chromium)
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchChromium } from '../tests/e2e/lib.mjs';
import { median } from './planner-workload.mjs';
import { uiDir } from './ui-bundle.mjs';

const benchDir = fileURLToPath(new URL('.', import.meta.url));
const requireFromUi = createRequire(join(uiDir, 'package.json'));
const { build } = await import(pathToFileURL(requireFromUi.resolve('vite')).href);
const react = (await import(pathToFileURL(requireFromUi.resolve('@vitejs/plugin-react')).href)).default;
const outDir = mkdtempSync(join(tmpdir(), 'trackweld-settings-bench-'));
await build({
  configFile: false,
  logLevel: 'silent',
  root: uiDir,
  plugins: [react()],
  define: { 'process.env.NODE_ENV': '"production"' },
  // the page script lives outside ui/, so React is found where the UI's own files find it
  resolve: {
    alias: ['react-dom/client', 'react-dom', 'react/jsx-runtime', 'react'].map((name) => ({ find: new RegExp(`^${name}$`), replacement: requireFromUi.resolve(name) })),
  },
  build: { outDir, emptyOutDir: true, lib: { entry: join(benchDir, 'settings-page.tsx'), formats: ['iife'], name: 'SettingsBench', fileName: () => 'page.js' } },
});
const script = readFileSync(join(outDir, 'page.js'), 'utf8');
const styles = readdirSync(outDir).filter((name) => name.endsWith('.css')).map((name) => readFileSync(join(outDir, name), 'utf8')).join('\n');
rmSync(outDir, { recursive: true, force: true });

const server = createServer((request, response) => {
  if (request.url === '/page.js') return response.end(script);
  if (request.url === '/page.css') return response.end(styles);
  response.setHeader('Content-Type', 'text/html');
  response.end('<!doctype html><html><head><link rel="stylesheet" href="/page.css"></head><body><div id="root"></div><script src="/page.js"></script></body></html>');
});
await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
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
  server.close();
}
