#!/usr/bin/env node
// Planner speed: buildPlan for 1,000, 10,000 and 100,000 operations (tasks of 10 videos x 10 audios, every file
// probed), median of repeated runs. Printed beside it, measured in the same run on the same plan: the cost of
// turning the plan into the JSON text that execute_plan sends, the baseline every run pays anyway. The time per
// operation across the three sizes shows whether the planner grows linearly.
//
//   node bench/planner.bench.mjs            (run from the repository root; needs ui/node_modules)

import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { randomUUID } from 'node:crypto';

const uiDir = fileURLToPath(new URL('../ui/', import.meta.url));
const requireFromUi = createRequire(join(uiDir, 'package.json'));
const { build } = await import(pathToFileURL(requireFromUi.resolve('vite')).href);

// Bundle the planner (with naming and tasks) into one ES module the way the UI build compiles it.
const outDir = mkdtempSync(join(tmpdir(), 'trackweld-planner-bench-'));
await build({
  configFile: false,
  logLevel: 'silent',
  root: uiDir,
  build: {
    outDir,
    emptyOutDir: true,
    minify: false,
    lib: { entry: join(uiDir, 'src/state/planner.ts'), formats: ['es'], fileName: 'planner' },
  },
});
const { buildPlan } = await import(pathToFileURL(join(outDir, 'planner.js')).href);
rmSync(outDir, { recursive: true, force: true });

const videoProbe = (i) => ({
  durationSec: 90 + (i % 7), videoCodec: 'h264', fps: 25, width: 1920, height: 1080, pixelFormat: 'yuv420p',
  hasSubtitles: false, hasChapters: false, attachedPics: 0, hasDataStreams: false, nonTimecodeDataStreams: 0,
  attachmentStreams: 0,
});
const audioProbe = (i) => ({ durationSec: 88 + (i % 5), codec: i % 2 ? 'pcm_s24le' : 'aac', sampleRate: 48000, bitDepth: 24, channels: 2 });

function entry(path, probe) {
  const filename = path.split('/').pop();
  const dot = filename.lastIndexOf('.');
  return { id: randomUUID(), path, filename, stem: filename.slice(0, dot), ext: filename.slice(dot + 1), status: 'ok', addedAtMs: 0, enabled: true, probe };
}

function makeTasks(taskCount) {
  return Array.from({ length: taskCount }, (_, t) => ({
    id: randomUUID(), index: t, enabled: true,
    videos: Array.from({ length: 10 }, (_, v) => entry(`/Volumes/Work/Job ${t}/video/Reel_${t}_${v}.${v % 2 ? 'mp4' : 'mov'}`, videoProbe(v))),
    audios: Array.from({ length: 10 }, (_, a) => entry(`/Volumes/Work/Job ${t}/audio/mix_${t}_${a}.wav`, audioProbe(a))),
    pairingStrategy: 'cross_product', expectedOutputCount: 100, status: 'ready',
  }));
}

const replace = { enabled: true, from: '_', to: ' ' };
const settings = {
  schemaVersion: '1.0',
  // A formula that exercises every kind of work: names with replacements, a counter by source file, date, duration.
  formula: ['video', 'separator', 'audio', 'separator', 'counter', 'separator', 'today', 'separator', 'duration'].map((id, i) => ({ id, uid: `u${i}` })),
  tokenSettings: {
    separator: { char: '_' }, counter: { start: 1, step: 1, padding: 3, scope: 'per-source-video' },
    today: { format: 'YYyMMmDDd', customFormat: '' }, duration: { format: 'hms', source: 'effective' },
    fps: { format: 'with_suffix', source: 'video' }, prjName: { mode: 'custom', customText: 'NAME', sourceFile: 'video' },
    customText1: { text: '' }, customText2: { text: '' },
    video: { wrapInParens: false, replaceSpaces: ' ', replace }, audio: { wrapInParens: false, replaceSpaces: ' ', replace },
  },
  outputMode: 'near_audio', customOutputPath: '', durationMode: 'longest', longestExtensionMode: 'natural',
  audioPolicy: 'auto', forcedTranscodeBitrateKbps: 256, forcedTranscodeCodec: 'aac', conflictPolicy: 'block',
};

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// The machine is shared, so wall-clock time mostly measures waiting for a core: the process's CPU time (all its
// threads, the garbage collector's included) is what the planner costs. Both are reported.
function measure(fn, runs) {
  for (let i = 0; i < 3; i += 1) fn(); // warm-up: let the JIT settle
  const wall = [];
  const cpu = [];
  for (let i = 0; i < runs; i += 1) {
    globalThis.gc?.();
    const cpuStart = process.cpuUsage();
    const start = process.hrtime.bigint();
    fn();
    wall.push(Number(process.hrtime.bigint() - start) / 1e6);
    const used = process.cpuUsage(cpuStart);
    cpu.push((used.user + used.system) / 1000);
  }
  return { wall: median(wall), cpu: median(cpu) };
}

// The settings a new user starts with: Video _ Audio, shortest (no duration notes).
const defaultsLike = {
  ...settings,
  formula: ['video', 'separator', 'audio'].map((id, i) => ({ id, uid: `d${i}` })),
  tokenSettings: { ...settings.tokenSettings, counter: { ...settings.tokenSettings.counter, scope: 'per-task' } },
  durationMode: 'shortest',
};

const now = new Date();
const rows = [];
const sizes = process.env.BENCH_SIZES ? JSON.parse(process.env.BENCH_SIZES) : [[10, 41], [100, 21], [1000, 7]];
for (const [taskCount, runs] of sizes) {
  const tasks = makeTasks(taskCount);
  const plan = buildPlan(tasks, settings, now, randomUUID);
  const operations = plan.operations.length;
  if (plan.errors.length > 0) throw new Error(`unexpected plan errors: ${JSON.stringify(plan.errors.slice(0, 2))}`);
  const planMs = measure(() => buildPlan(tasks, settings, now, randomUUID), runs);
  const jsonMs = measure(() => JSON.stringify(plan), runs);
  rows.push({ operations, planMs, jsonMs, usPerOp: (planMs.cpu * 1000) / operations });
}
let defaultsRow = null;
if (!process.env.BENCH_SIZES) {
  const tasks = makeTasks(100);
  const plan = buildPlan(tasks, defaultsLike, now, randomUUID);
  defaultsRow = {
    operations: plan.operations.length,
    planMs: measure(() => buildPlan(tasks, defaultsLike, now, randomUUID), 21),
    jsonMs: measure(() => JSON.stringify(plan), 21),
  };
}

const fmt = (n, d = 2) => n.toFixed(d).padStart(9);
console.log('           median ms of CPU time (wall clock)');
console.log('operations   buildPlan                JSON.stringify(plan)     plan/JSON   µs CPU per operation');
for (const r of rows) {
  console.log(
    `${String(r.operations).padStart(10)}   ${fmt(r.planMs.cpu)} (${fmt(r.planMs.wall)})   ${fmt(r.jsonMs.cpu)} (${fmt(r.jsonMs.wall)})   ${fmt(r.planMs.cpu / r.jsonMs.cpu)}   ${fmt(r.usPerOp, 3)}`,
  );
}
const base = rows.find((r) => r.operations === 10000) ?? rows[0];
console.log(`CPU per operation against ${base.operations}: ${rows.map((r) => (r.usPerOp / base.usPerOp).toFixed(2)).join(' / ')} (1.00 everywhere is linear)`);
if (defaultsRow) {
  const r = defaultsRow;
  console.log(
    `default settings (Video _ Audio, shortest), ${r.operations} operations: buildPlan ${r.planMs.cpu.toFixed(2)} ms CPU (${r.planMs.wall.toFixed(2)} wall), ` +
      `JSON.stringify ${r.jsonMs.cpu.toFixed(2)} ms CPU, ratio ${(r.planMs.cpu / r.jsonMs.cpu).toFixed(2)}`,
  );
}
