#!/usr/bin/env node
// The plan preview with 10,000 operations in Chromium: opening the list (the click's render and layout, the
// panel painted, the rows drawn; median of 7), one progress event, and the long tasks and long frames while the
// list is scrolled with the mouse wheel and a run updates it with progress events (20 a second).
//
//   node bench/preview.open-scroll.mjs      (needs ui/ and tests/e2e/ node_modules and Debian's chromium)
import { launchChromium } from '../tests/e2e/lib.mjs';
import { median } from './planner-workload.mjs';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { serveReactPage } from './ui-bundle.mjs';

const benchDir = fileURLToPath(new URL('.', import.meta.url));
const served = await serveReactPage(join(benchDir, 'preview-page.tsx'), 'PreviewBench');
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  await page.goto(served.url);
  const operations = await page.evaluate((taskCount) => globalThis.previewBench.setup(taskCount), Number(process.env.PREVIEW_TASKS ?? 100));
  await page.waitForTimeout(500); // as a person would take before the click; idle work may run meanwhile
  // Long frames as the engine reports them: how long each one blocked input, and how much of it was script.
  // Under a loaded machine frames also run long while the page does nothing (waiting for raster); those block
  // nothing and run no script, so these two figures, not the frames' length, tell what the page costs.
  await page.addScriptTag({
    content: `globalThis.recordFrames = () => {
      const seen = { blocking: 0, script: 0, frames: 0 };
      const observer = new PerformanceObserver((list) => {
        for (const frame of list.getEntries()) {
          seen.frames += 1;
          seen.blocking = Math.max(seen.blocking, frame.blockingDuration);
          seen.script = Math.max(seen.script, frame.scripts.reduce((sum, script) => sum + script.duration, 0));
        }
      });
      observer.observe({ type: 'long-animation-frame', buffered: false });
      return () => { observer.disconnect(); return seen; };
    };`,
  });
  await page.evaluate(() => (globalThis.stopOpenFrames = globalThis.recordFrames()));
  const opens = [];
  for (let i = 0; i < 7; i += 1) {
    opens.push(await page.evaluate(() => globalThis.previewBench.open()));
    if (i < 6) await page.evaluate(() => globalThis.previewBench.close());
  }

  const perEvent = await page.evaluate(() => globalThis.previewBench.timeProgress(200));
  await page.evaluate(() => (globalThis.stopScrollFrames = globalThis.recordFrames()));
  await page.evaluate(() => {
    globalThis.longest = { task: 0, frame: 0, tasks: 0 };
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        globalThis.longest.task = Math.max(globalThis.longest.task, entry.duration);
        globalThis.longest.tasks += 1;
      }
    }).observe({ type: 'longtask', buffered: false });
    let last = performance.now();
    const frame = (now) => {
      globalThis.longest.frame = Math.max(globalThis.longest.frame, now - last);
      last = now;
      if (!globalThis.stopFrames) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    let step = 0;
    globalThis.runTimer = setInterval(() => globalThis.previewBench.progress(step++), 50);
  });
  const list = page.getByTestId('plan-operations');
  const box = await list.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let i = 0; i < 300; i += 1) await page.mouse.wheel(0, i < 150 ? 400 : -250);
  // and a jump to the end of the list, as the scroll bar's thumb dragged down does (once the wheel's smooth
  // scrolling has come to rest, or its last step would land after the jump)
  await page.waitForTimeout(600);
  await page.evaluate(() => {
    const element = document.querySelector('[data-testid="plan-operations"]');
    element.scrollTop = element.scrollHeight;
  });
  await page.waitForTimeout(300);
  const longest = await page.evaluate(() => {
    clearInterval(globalThis.runTimer);
    globalThis.stopFrames = true;
    return { ...globalThis.longest, frames: globalThis.stopScrollFrames() };
  });
  // the list really followed: the rows drawn at the end are the last ones
  await page.waitForFunction(
    (count) => [...document.querySelectorAll('[data-testid="plan-operations"] [role="listitem"]')].some((row) => Number(row.getAttribute('aria-posinset')) === count),
    operations,
    { timeout: 10_000 },
  );
  console.log(`plan preview, ${operations} operations, chromium`);
  const openFrames = await page.evaluate(() => globalThis.stopOpenFrames());
  const work = opens.map((o) => o.work);
  const frame = opens.map((o) => o.frame);
  const rows = opens.map((o) => o.rows);
  console.log(`  open the list (median of 7): click's render and layout ${median(work).toFixed(1)} ms, panel painted ${median(frame).toFixed(1)} ms, rows drawn ${median(rows).toFixed(1)} ms   (first: ${work[0].toFixed(1)} / ${frame[0].toFixed(1)} / ${rows[0].toFixed(1)} ms)`);
  console.log(`  while opening: longest blocking time of a long frame ${openFrames.blocking.toFixed(0)} ms, most script in one frame ${openFrames.script.toFixed(0)} ms (${openFrames.frames} frames over 50 ms)`);
  console.log(`  one progress event with the open list re-rendered (median of 200): ${perEvent.toFixed(2)} ms`);
  console.log(`  scrolling 300 wheel steps with 20 progress events a second: longest task ${longest.task ? `${longest.task.toFixed(1)} ms` : 'none over 50 ms'} (${longest.tasks} long tasks), longest frame ${longest.frame.toFixed(1)} ms;`);
  console.log(`    of the long frames: longest blocking time ${longest.frames.blocking.toFixed(0)} ms, most script in one frame ${longest.frames.script.toFixed(0)} ms (${longest.frames.frames} frames over 50 ms)`);
} finally {
  await browser.close();
  served.close();
}
