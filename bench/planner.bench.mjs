#!/usr/bin/env node
// Planner speed: buildPlan for 1,000, 10,000 and 100,000 operations (tasks of 10 videos x 10 audios, every file
// probed), median of repeated runs. Printed beside it, measured in the same run on the same plan: the cost of
// turning the plan into the JSON text that execute_plan sends, the baseline every run pays anyway. The time per
// operation across the three sizes shows whether the planner grows linearly.
//
// Two timings per size:
//   - "fresh heap": the garbage collector runs before every timed build, so each build pays only for itself. This
//     is the planner's cost as the UI meets it, re-planning 200 ms after a change with the heap settled meanwhile.
//   - "back to back": builds one right after the other with no pause, so each also pays for collecting the plans
//     before it. A harsher figure, shown so the garbage a plan leaves is not hidden.
// The ids come from the UI's own generator (ui/src/state/rules/intake/ids.ts). One more line repeats the 10,000 case
// with the engine's crypto.randomUUID instead, to show what the generator saves.
//
//   node bench/planner.bench.mjs            (run from the repository root; needs ui/node_modules)

import { join } from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { randomUUID } from 'node:crypto';
import { spawnSync } from 'node:child_process';

import { bundleUi, uiDir } from './ui-bundle.mjs';
import { defaultsLike, makeTasks as makeWorkload, median, settings } from './planner-workload.mjs';

// The fresh-heap timing needs the collector at hand: start again with it exposed.
if (typeof globalThis.gc !== 'function') {
  const again = spawnSync(process.execPath, ['--expose-gc', fileURLToPath(import.meta.url)], { stdio: 'inherit' });
  process.exit(again.status ?? 1);
}


// The planner (with naming and tasks) and the id generator as ES modules.
const bundle = await bundleUi({ entry: { planner: join(uiDir, 'src/state/rules/planning/planner.ts'), ids: join(uiDir, 'src/state/rules/intake/ids.ts') }, formats: ['es'] });
const { buildPlan } = await import(pathToFileURL(join(bundle.outDir, 'planner.js')).href);
const { newUuid } = await import(pathToFileURL(join(bundle.outDir, 'ids.js')).href);
bundle.remove();

const makeTasks = (taskCount) => makeWorkload(taskCount, newUuid);

// The machine is shared, so wall-clock time partly measures waiting for a core: the process's CPU time (all its
// threads, the garbage collector's included) is reported beside it.
function measure(fn, runs, freshHeap = true) {
  for (let i = 0; i < 3; i += 1) fn(); // warm-up: let the JIT settle
  const wall = [];
  const cpu = [];
  for (let i = 0; i < runs; i += 1) {
    if (freshHeap) globalThis.gc();
    const cpuStart = process.cpuUsage();
    const start = process.hrtime.bigint();
    fn();
    wall.push(Number(process.hrtime.bigint() - start) / 1e6);
    const used = process.cpuUsage(cpuStart);
    cpu.push((used.user + used.system) / 1000);
  }
  return { wall: median(wall), cpu: median(cpu) };
}

const now = new Date();
const rows = [];
const sizes = process.env.BENCH_SIZES ? JSON.parse(process.env.BENCH_SIZES) : [[10, 41], [100, 21], [1000, 7]];
for (const [taskCount, runs] of sizes) {
  const tasks = makeTasks(taskCount);
  const plan = buildPlan(tasks, settings, now, newUuid);
  const operations = plan.operations.length;
  if (plan.errors.length > 0) throw new Error(`unexpected plan errors: ${JSON.stringify(plan.errors.slice(0, 2))}`);
  const planMs = measure(() => buildPlan(tasks, settings, now, newUuid), runs);
  const backToBack = measure(() => buildPlan(tasks, settings, now, newUuid), runs, false);
  const nodeIds = operations === 10000 ? measure(() => buildPlan(tasks, settings, now, randomUUID), runs) : null;
  const jsonMs = measure(() => JSON.stringify(plan), runs);
  rows.push({ operations, planMs, backToBack, nodeIds, jsonMs, usPerOp: (planMs.wall * 1000) / operations });
}
let defaultsRow = null;
if (!process.env.BENCH_SIZES) {
  const tasks = makeTasks(100);
  const plan = buildPlan(tasks, defaultsLike, now, newUuid);
  defaultsRow = {
    operations: plan.operations.length,
    planMs: measure(() => buildPlan(tasks, defaultsLike, now, newUuid), 21),
    jsonMs: measure(() => JSON.stringify(plan), 21),
  };
}

const fmt = (n, d = 2) => n.toFixed(d).padStart(9);
console.log('           median ms of wall clock (CPU time of all threads)');
console.log('operations   buildPlan, fresh heap     buildPlan, back to back   JSON.stringify(plan)     plan/JSON   µs per operation');
for (const r of rows) {
  console.log(
    `${String(r.operations).padStart(10)}   ${fmt(r.planMs.wall)} (${fmt(r.planMs.cpu)})   ${fmt(r.backToBack.wall)} (${fmt(r.backToBack.cpu)})   ` +
      `${fmt(r.jsonMs.wall)} (${fmt(r.jsonMs.cpu)})   ${fmt(r.planMs.wall / r.jsonMs.wall)}   ${fmt(r.usPerOp, 3)}`,
  );
}
const base = rows.find((r) => r.operations === 10000) ?? rows[0];
for (const r of rows.filter((row) => row.nodeIds)) {
  console.log(`${r.operations} operations with crypto.randomUUID for ids, fresh heap: ${r.nodeIds.wall.toFixed(2)} ms (${r.nodeIds.cpu.toFixed(2)} CPU)`);
}
console.log(`time per operation against ${base.operations} (fresh heap): ${rows.map((r) => (r.usPerOp / base.usPerOp).toFixed(2)).join(' / ')} (1.00 everywhere is linear)`);
if (defaultsRow) {
  const r = defaultsRow;
  console.log(
    `default settings (Video _ Audio, shortest), ${r.operations} operations: buildPlan ${r.planMs.wall.toFixed(2)} ms (${r.planMs.cpu.toFixed(2)} CPU), ` +
      `JSON.stringify ${r.jsonMs.wall.toFixed(2)} ms, ratio ${(r.planMs.wall / r.jsonMs.wall).toFixed(2)}`,
  );
}
