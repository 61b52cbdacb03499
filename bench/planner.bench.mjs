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
//
//   node bench/planner.bench.mjs            (run from the repository root; needs ui/node_modules)

import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { randomFillSync, randomUUID } from 'node:crypto';
import { spawnSync } from 'node:child_process';

// The fresh-heap timing needs the collector at hand: start again with it exposed.
if (typeof globalThis.gc !== 'function') {
  const again = spawnSync(process.execPath, ['--expose-gc', fileURLToPath(import.meta.url)], { stdio: 'inherit' });
  process.exit(again.status ?? 1);
}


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

// Version-4 UUIDs as the UI's engine makes them: one flat 36-character string each. Node builds the text of its own
// crypto.randomUUID from two-character pieces, which leaves every id a chain of 14 partial strings (about 450 bytes
// instead of about 60); WebKit's crypto.randomUUID is native and has no such chain. The table below is timed with
// this generator; the line after it repeats the 10,000 case with Node's crypto.randomUUID.
const HEX = Buffer.from('0123456789abcdef');
const randomPool = Buffer.alloc(16 * 4096);
let randomAt = randomPool.length;
const uuidText = Buffer.alloc(36);
function flatUuid() {
  if (randomAt === randomPool.length) {
    randomFillSync(randomPool);
    randomAt = 0;
  }
  let o = 0;
  for (let i = 0; i < 16; i += 1) {
    let byte = randomPool[randomAt + i];
    if (i === 6) byte = (byte & 0x0f) | 0x40; // version 4
    else if (i === 8) byte = (byte & 0x3f) | 0x80; // RFC variant
    if (i === 4 || i === 6 || i === 8 || i === 10) uuidText[o++] = 0x2d;
    uuidText[o++] = HEX[byte >> 4];
    uuidText[o++] = HEX[byte & 15];
  }
  randomAt += 16;
  return uuidText.latin1Slice(0, 36);
}

const videoProbe = (i) => ({
  durationSec: 90 + (i % 7), videoCodec: 'h264', fps: 25, width: 1920, height: 1080, pixelFormat: 'yuv420p',
  hasSubtitles: false, hasChapters: false, attachedPics: 0, hasDataStreams: false, nonTimecodeDataStreams: 0,
  attachmentStreams: 0,
});
const audioProbe = (i) => ({ durationSec: 88 + (i % 5), codec: i % 2 ? 'pcm_s24le' : 'aac', sampleRate: 48000, bitDepth: 24, channels: 2 });

function entry(path, probe) {
  const filename = path.split('/').pop();
  const dot = filename.lastIndexOf('.');
  return { id: flatUuid(), path, filename, stem: filename.slice(0, dot), ext: filename.slice(dot + 1), status: 'ok', addedAtMs: 0, enabled: true, probe };
}

function makeTasks(taskCount) {
  return Array.from({ length: taskCount }, (_, t) => ({
    id: flatUuid(), index: t, enabled: true,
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
  const plan = buildPlan(tasks, settings, now, flatUuid);
  const operations = plan.operations.length;
  if (plan.errors.length > 0) throw new Error(`unexpected plan errors: ${JSON.stringify(plan.errors.slice(0, 2))}`);
  const planMs = measure(() => buildPlan(tasks, settings, now, flatUuid), runs);
  const backToBack = measure(() => buildPlan(tasks, settings, now, flatUuid), runs, false);
  const nodeIds = operations === 10000 ? measure(() => buildPlan(tasks, settings, now, randomUUID), runs) : null;
  const jsonMs = measure(() => JSON.stringify(plan), runs);
  rows.push({ operations, planMs, backToBack, nodeIds, jsonMs, usPerOp: (planMs.wall * 1000) / operations });
}
let defaultsRow = null;
if (!process.env.BENCH_SIZES) {
  const tasks = makeTasks(100);
  const plan = buildPlan(tasks, defaultsLike, now, flatUuid);
  defaultsRow = {
    operations: plan.operations.length,
    planMs: measure(() => buildPlan(tasks, defaultsLike, now, flatUuid), 21),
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
  console.log(`${r.operations} operations with Node's crypto.randomUUID, fresh heap: ${r.nodeIds.wall.toFixed(2)} ms (${r.nodeIds.cpu.toFixed(2)} CPU)`);
}
console.log(`time per operation against ${base.operations} (fresh heap): ${rows.map((r) => (r.usPerOp / base.usPerOp).toFixed(2)).join(' / ')} (1.00 everywhere is linear)`);
if (defaultsRow) {
  const r = defaultsRow;
  console.log(
    `default settings (Video _ Audio, shortest), ${r.operations} operations: buildPlan ${r.planMs.wall.toFixed(2)} ms (${r.planMs.cpu.toFixed(2)} CPU), ` +
      `JSON.stringify ${r.jsonMs.wall.toFixed(2)} ms, ratio ${(r.planMs.wall / r.jsonMs.wall).toFixed(2)}`,
  );
}
