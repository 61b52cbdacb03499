// The plan preview as a page script for preview.open-scroll.mjs: the real panel and store, a plan of 10,000
// operations built by the real planner, and globalThis.previewBench, which opens the list and reports how long
// that took until the next frame.
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { newUuid } from '../ui/src/state/rules/intake/ids.ts';
import { buildPlan } from '../ui/src/state/rules/planning/planner.ts';
import { getAppStore } from '../ui/src/state/flows/appStore.ts';
import '../ui/src/texts/i18n.ts';
import '../ui/src/views/theme.css';
import { PlanPreview } from '../ui/src/views/preview/PlanPreview.tsx';
import { makeTasks, settings } from './planner-workload.mjs';

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

declare global {
  // eslint-disable-next-line no-var
  var previewBench: { setup(tasks: number): Promise<number>; open(): Promise<{ work: number; frame: number; rows: number }>; close(): Promise<void>; progress(step: number): void; timeProgress(count: number): number };
}

globalThis.previewBench = {
  async setup(taskCount) {
    const store = getAppStore();
    const plan = buildPlan(makeTasks(taskCount, newUuid), settings, new Date(), newUuid);
    store.setState({ currentPlan: { ...plan, status: 'running' } });
    const host = document.createElement('div');
    host.style.cssText = 'position:fixed;left:0;right:0;bottom:24px;';
    document.body.append(host);
    createRoot(host).render(<PlanPreview />);
    await nextFrame();
    return plan.operations.length;
  },
  /** Milliseconds from the click on the header to the next frame with the list on screen. */
  async open() {
    const start = performance.now();
    flushSync(() => getAppStore().getState().setPlanPreviewExpanded(true));
    void document.body.offsetHeight; // style and layout of the opened list, as the frame will need them
    const work = performance.now() - start;
    await nextFrame();
    const frame = performance.now() - start;
    // the rows follow in a render of their own
    while (!document.querySelector('[data-testid="plan-operations"] [role="listitem"]')) await nextFrame();
    return { work, frame, rows: performance.now() - start };
  },
  async close() {
    getAppStore().getState().setPlanPreviewExpanded(false);
    await nextFrame();
  },
  /** One progress event of the run: operation `step` runs at a fraction; the one before it finished. */
  /** Median milliseconds of one progress event including the panel's re-render, over `count` events. */
  timeProgress(count) {
    const times: number[] = [];
    for (let step = 0; step < count; step += 1) {
      const start = performance.now();
      flushSync(() => globalThis.previewBench.progress(step));
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return times[times.length >> 1]!;
  },
  progress(step) {
    const state = getAppStore().getState();
    const operations = state.currentPlan!.operations;
    const index = Math.floor(step / 10) % operations.length;
    if (step % 10 === 0 && index > 0) state.updateOperation(operations[index - 1]!.id, { status: 'success', progress: 1 });
    state.updateOperation(operations[index]!.id, { status: 'running', progress: (step % 10) / 10 });
  },
};
