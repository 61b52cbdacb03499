// The planner benchmark as a page script: bundled with the planner by planner.engines.mjs and run inside a browser
// engine. It sets globalThis.plannerBench, which times buildPlan with the UI's id generator, and once with the
// engine's crypto.randomUUID for comparison.

import { newUuid } from '../ui/src/state/rules/intake/ids.ts';
import { buildPlan } from '../ui/src/state/rules/planning/planner.ts';
import { defaultsLike, makeTasks, median, settings } from './planner-workload.mjs';

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function time(tasks, planSettings, runs, pauseMs, newId = newUuid) {
  const now = new Date();
  for (let i = 0; i < 3; i += 1) buildPlan(tasks, planSettings, now, newId); // warm-up: let the JIT settle
  const wall = [];
  for (let i = 0; i < runs; i += 1) {
    if (pauseMs > 0) await pause(pauseMs);
    const start = performance.now();
    buildPlan(tasks, planSettings, now, newId);
    wall.push(performance.now() - start);
  }
  return median(wall);
}

/** Rows of { operations, paused, backToBack } in ms; `paused` waits `pauseMs` before each build, as re-planning does. */
globalThis.plannerBench = async ({ sizes, pauseMs }) => {
  const rows = [];
  for (const [taskCount, runs] of sizes) {
    const tasks = makeTasks(taskCount, newUuid);
    const operations = buildPlan(tasks, settings, new Date(), newUuid).operations.length;
    rows.push({
      operations,
      paused: await time(tasks, settings, runs, pauseMs),
      backToBack: await time(tasks, settings, runs, 0),
    });
  }
  const tasks = makeTasks(100, newUuid);
  rows.push({ operations: 'defaults', paused: await time(tasks, defaultsLike, 21, pauseMs), backToBack: await time(tasks, defaultsLike, 21, 0) });
  const engineIds = () => crypto.randomUUID();
  rows.push({
    operations: 'randomUUID',
    paused: await time(tasks, settings, 21, pauseMs, engineIds),
    backToBack: await time(tasks, settings, 21, 0, engineIds),
  });
  return rows;
};
