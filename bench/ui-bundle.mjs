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
