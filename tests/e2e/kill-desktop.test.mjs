// kill -9 of the real window while a run goes on: every ffmpeg the window started ends with it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import { childPids, isolatedHome, waitFor, withDesktopWindow } from './desktop-lib.mjs';
import { makeAudio, makeVideo } from './window-lib.mjs';

const binary = process.env.TRACKWELD_BIN;
const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

function run(program, args) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (code) => resolvePromise({ code, stdout, stderr }));
  });
}

/** The pids a file lists, one a line. */
function listedPids(file) {
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').split('\n').filter(Boolean).map(Number);
}

/** Runs: /proc has it and it is not a zombie (ended, not yet reaped). */
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const state = stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
    return state !== 'Z' && state !== 'X';
  } catch {
    return false;
  }
}

test('kill -9 of the window mid-run leaves no ffmpeg running', { timeout: 240_000 }, async () => {
  assert.ok(binary, 'TRACKWELD_BIN names the built trackweld');
  const home = await isolatedHome();
  // An ffmpeg that works "forever" on the run's outputs (in the folder "out") and is the real one otherwise (its
  // check, the page's own trial of the audio codecs).
  const tools = join(home.home, 'tools');
  await mkdir(tools, { recursive: true });
  const pids = join(tools, 'pids');
  await writeFile(
    join(tools, 'ffmpeg'),
    '#!/bin/sh\nfor output; do :; done\n' +
      `case "$output" in\n  */out/*) echo $$ >> '${pids}'; exec sleep 600 ;;\nesac\nexec /usr/bin/ffmpeg "$@"\n`,
    { mode: 0o755 },
  );
  const env = { ...home.env, PATH: `${tools}:/usr/bin:/bin` };
  await withDesktopWindow({ binary, home, env }, async (window) => {
    const { session, driver } = window;
    const media = join(home.home, 'media');
    await mkdir(media, { recursive: true });
    await session.waitForText('footer .status-ffmpeg', (text) => text === 'ffmpeg ✓', { timeoutMs: 60_000 });

    const call = async (name, args) => {
      const reply = JSON.parse(
        await session.executeAsync(
          'const done = arguments[arguments.length - 1];' +
            'window.webkit.messageHandlers.invoke.postMessage(arguments[0]).then(done, (e) => done(JSON.stringify({ refusal: String(e) })));',
          [JSON.stringify({ name, args })],
        ),
      );
      assert.ok('ok' in reply, `${name}: ${JSON.stringify(reply)}`);
      return reply.ok;
    };
    // Three tasks, three operations at once.
    const tasks = [];
    for (const k of [0, 1, 2]) {
      const video = join(media, `Clip${k}.mp4`);
      const audio = join(media, `Dub${k}.wav`);
      await Promise.all([makeVideo(video, 1), makeAudio(audio, 1)]);
      tasks.push({
        videos: [{ path: video, probe: await call('probe_video', { args: { path: video } }) }],
        audios: [{ path: audio, probe: await call('probe_audio', { args: { path: audio } }) }],
      });
    }
    const inputFile = join(home.home, 'plan-input.json');
    const settings = { outputMode: 'custom', customOutputPath: join(media, 'out') };
    await writeFile(inputFile, JSON.stringify({ tasks, formula: ['video', 'separator', 'audio'], settings }));
    const planned = await run(process.execPath, [join(repoRoot, 'ui/scripts/make-plan.mjs'), inputFile]);
    assert.equal(planned.code, 0, planned.stderr);
    const plan = { ...JSON.parse(planned.stdout), simultaneousOperations: 3 };
    assert.equal(plan.operations.length, 3);
    await call('execute_plan', { args: { plan } });
    await waitFor('three ffmpeg runs', async () => listedPids(pids).length === 3, { timeoutMs: 60_000 });

    const windows = await childPids(driver.process.pid);
    assert.equal(windows.length, 1, `the driver runs one window: ${windows}`);
    process.kill(windows[0], 'SIGKILL');
    window.session = undefined; // nothing left to end
    await waitFor('every ffmpeg to end with the window', async () => listedPids(pids).every((pid) => !running(pid)), {
      timeoutMs: 10_000,
    }).catch((error) => {
      for (const pid of listedPids(pids).filter(running)) process.kill(pid, 'SIGKILL'); // leave nothing behind
      throw error;
    });
  });
});
