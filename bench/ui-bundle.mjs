// Bundles UI sources for the benchmarks with the UI's own Vite, the way the UI build compiles them.

import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const uiDir = fileURLToPath(new URL('../ui/', import.meta.url));

/** Builds Vite's library `lib` options into a temporary folder; gives the folder and a way to remove it. */
export async function bundleUi(lib) {
  const requireFromUi = createRequire(join(uiDir, 'package.json'));
  const { build } = await import(pathToFileURL(requireFromUi.resolve('vite')).href);
  const outDir = mkdtempSync(join(tmpdir(), 'trackweld-bench-bundle-'));
  await build({ configFile: false, logLevel: 'silent', root: uiDir, build: { outDir, emptyOutDir: true, minify: false, lib } });
  return { outDir, remove: () => rmSync(outDir, { recursive: true, force: true }) };
}

/**
 * Bundles a React page of the benchmarks (a .tsx entry that sets a global) with the UI's own Vite and React, and
 * serves it on loopback as one HTML page; gives its address and a way to stop the server.
 */
export async function serveReactPage(entry, globalName) {
  const { createServer } = await import('node:http');
  const { readFileSync, readdirSync } = await import('node:fs');
  const requireFromUi = createRequire(join(uiDir, 'package.json'));
  const { build } = await import(pathToFileURL(requireFromUi.resolve('vite')).href);
  const react = (await import(pathToFileURL(requireFromUi.resolve('@vitejs/plugin-react')).href)).default;
  const outDir = mkdtempSync(join(tmpdir(), 'trackweld-bench-page-'));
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
    build: { outDir, emptyOutDir: true, lib: { entry, formats: ['iife'], name: globalName, fileName: () => 'page.js' } },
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
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}
