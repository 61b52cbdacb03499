// The UI's planner and the backend's plan decoder agree: generated media are probed by the real backend,
// the UI's own buildPlan turns the probe records into a plan, and the real backend runs it with real ffmpeg.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { isolatedHome } from './home.mjs';
import { trackweldBin } from './lib.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

function run(program, args, { env = {}, input } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    const timer = setTimeout(() => child.kill('SIGKILL'), 120_000);
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code, stdout, stderr });
    });
    child.stdin.end(input ?? '');
  });
}

const env = (home) => ({ HOME: home, XDG_CONFIG_HOME: '' });

/** A 2-second H.264 video with AAC, and a 2-second tone as WAV per audio path. */
async function makeMedia(video, audioFiles) {
  const made = await run('/usr/bin/ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=25:duration=2',
    '-f', 'lavfi', '-i', 'sine=frequency=300:duration=2', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', video]);
  assert.equal(made.code, 0, made.stderr);
  for (const [index, audio] of audioFiles.entries()) {
    const tone = await run('/usr/bin/ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i',
      `sine=frequency=${500 + 200 * index}:duration=2`, '-c:a', 'pcm_s16le', audio]);
    assert.equal(tone.code, 0, tone.stderr);
  }
}

/** Probes the files with the backend, plans them with the UI's planner under `formula` and runs the plan. */
async function planAndRun(home, video, audioFiles, formula) {
  const probe = async (command, file) => {
    const result = await run(trackweldBin(), ['invoke', command, JSON.stringify({ args: { path: file } })], { env: env(home) });
    assert.equal(result.code, 0, result.stdout + result.stderr);
    return JSON.parse(result.stdout);
  };
  const input = {
    tasks: [{
      videos: [{ path: video, probe: await probe('probe_video', video) }],
      audios: await Promise.all(audioFiles.map(async (file) => ({ path: file, probe: await probe('probe_audio', file) }))),
    }],
    formula,
  };
  const inputFile = path.join(home, 'plan-input.json');
  await writeFile(inputFile, JSON.stringify(input));

  const planned = await run(process.execPath, [path.join(repoRoot, 'ui/scripts/make-plan.mjs'), '--invoke-args', inputFile]);
  assert.equal(planned.code, 0, planned.stderr);
  const plan = JSON.parse(planned.stdout).args.plan;
  const executed = await run(trackweldBin(), ['invoke', 'execute_plan', '-', '--events'], { env: env(home), input: planned.stdout });
  const events = executed.stderr.split('\n').filter((line) => line.startsWith('{"event"')).map((line) => JSON.parse(line));
  return { plan, executed, events };
}

test('a plan built by the UI planner runs in the backend and names outputs by the formula', async () => {
  const { home, remove } = await isolatedHome();
  try {
    const media = path.join(home, 'media folder');
    await mkdir(media, { recursive: true });
    const video = path.join(media, 'Clip One.mp4');
    const audioFiles = [path.join(media, 'DubEnglish.wav'), path.join(media, 'DubRussian.wav')];
    await makeMedia(video, audioFiles);
    const { plan, executed, events } = await planAndRun(home, video, audioFiles, ['video', 'separator', 'audio']);
    assert.equal(plan.operations.length, 2);
    assert.equal(executed.code, 0, executed.stdout + executed.stderr);
    assert.equal(JSON.parse(executed.stdout).executionId, plan.id);

    const completed = events.filter((e) => e.event === 'trackweld://operation-completed');
    assert.equal(completed.length, 2);
    const summary = events.find((e) => e.event === 'trackweld://execution-completed');
    assert.ok(summary, 'execution-completed was pushed');
    assert.equal(summary.payload.executionId, plan.id);
    const { success, failed, cancelled } = summary.payload.summary;
    assert.deepEqual([success, failed, cancelled], [2, 0, 0], JSON.stringify(summary.payload));

    for (const [index, operation] of plan.operations.entries()) {
      const audioStem = path.basename(audioFiles[index], '.wav');
      assert.ok(operation.output.filename.startsWith('Clip One'), operation.output.filename);
      assert.ok(operation.output.filename.includes(audioStem), operation.output.filename);
      assert.ok(existsSync(operation.output.fullPath), `${operation.output.fullPath} was written`);
      const done = completed.find((e) => e.payload.operationId === operation.id);
      assert.equal(done?.payload.status, 'success', `operation-completed for ${operation.id}`);
    }
  } finally {
    await remove();
  }
});

// "Video _ Audio" of a video named with 100 Cyrillic letters and its dubs comes to some 400 bytes, past the 255 a
// file name holds: the planner cuts each name to 235 bytes with its container, which the file system then takes.
test('names of long non-Latin sources are cut in bytes and written under exactly the planned name', async () => {
  const { home, remove } = await isolatedHome();
  try {
    const media = path.join(home, 'media');
    await mkdir(media, { recursive: true });
    const title = 'Ж'.repeat(100);
    const video = path.join(media, `${title}.mp4`);
    const audioFiles = [path.join(media, `${title}_ru.wav`), path.join(media, `${'映'.repeat(70)}_ja.wav`)];
    await makeMedia(video, audioFiles);
    const { plan, executed, events } = await planAndRun(home, video, audioFiles, ['video', 'separator', 'audio']);
    assert.equal(executed.code, 0, executed.stdout + executed.stderr);
    const completed = events.filter((e) => e.event === 'trackweld://operation-completed');
    assert.equal(completed.length, 2);
    for (const operation of plan.operations) {
      const { filename, fullPath } = operation.output;
      assert.ok(Buffer.byteLength(filename) <= 235, `${Buffer.byteLength(filename)} bytes: ${filename}`);
      assert.ok(filename.startsWith('Ж'.repeat(50)) && filename.endsWith('.mp4'), filename);
      const done = completed.find((e) => e.payload.operationId === operation.id);
      assert.equal(done?.payload.status, 'success', JSON.stringify(done?.payload));
      assert.ok(existsSync(fullPath), `${fullPath} was written`);
    }
    assert.notEqual(plan.operations[0].output.filename, plan.operations[1].output.filename);
  } finally {
    await remove();
  }
});
