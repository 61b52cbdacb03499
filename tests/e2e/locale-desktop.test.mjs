// The real window under a decimal-comma locale: GTK takes the user's locale at start, and numbers written for
// ffmpeg must still use a point. A "shortest" cut (-t) and a freeze-frame extension (tpad) both run from the
// window's own bridge, and their outputs have the lengths the plan asked for.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import { isolatedHome, waitFor, withDesktopWindow } from './desktop-lib.mjs';
import { makeAudio, makeVideo } from './window-lib.mjs';

const binary = process.env.TRACKWELD_BIN;
const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const locale = 'ru_RU.UTF-8';

function hasLocale(name) {
  try {
    const wanted = name.toLowerCase().replace('utf-8', 'utf8');
    return execFileSync('locale', ['-a'], { encoding: 'utf8' }).split('\n').some((line) => line.trim().toLowerCase() === wanted);
  } catch {
    return false;
  }
}

function run(program, args, input) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (code) => resolvePromise({ code, stdout, stderr }));
    child.stdin.end(input ?? '');
  });
}

async function durationOf(file, stream) {
  const args = ['-v', 'error', '-show_entries', stream ? 'stream=duration' : 'format=duration', '-of', 'csv=p=0'];
  if (stream) args.push('-select_streams', stream);
  const { code, stdout, stderr } = await run('/usr/bin/ffprobe', [...args, file]);
  assert.equal(code, 0, stderr);
  return Number.parseFloat(stdout.trim().split('\n')[0]);
}

test('a decimal-comma locale: the window writes numbers for ffmpeg with a point', {
  timeout: 240_000,
  skip: !hasLocale(locale) && `${locale} is not generated (scripts/install-deps.sh makes it)`,
}, async () => {
  assert.ok(binary, 'TRACKWELD_BIN names the built trackweld');
  const home = await isolatedHome();
  const env = { ...home.env, LANG: locale, LC_ALL: locale, TRACKWELD_LOG: 'debug' };
  await withDesktopWindow({ binary, home, env }, async ({ session }) => {
    const media = join(home.home, 'media');
    await mkdir(media, { recursive: true });
    const video = join(media, 'Clip.mp4');
    const shortAudio = join(media, 'Short.wav');
    const longAudio = join(media, 'Long.wav');
    await Promise.all([makeVideo(video, 3), makeAudio(shortAudio, 2.5, 330), makeAudio(longAudio, 4.5, 550)]);

    await session.waitForText('footer .status-ffmpeg', (text) => text === 'ffmpeg ✓', { timeoutMs: 60_000 });

    // Everything below goes through the window's own bridge, in the window's process and locale.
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
    await session.execute(
      'window.__completed = [];' +
        'const original = window.__trackweldEvent;' +
        'window.__trackweldEvent = (event, payload) => {' +
        '  if (event === "trackweld://execution-completed") window.__completed.push(payload);' +
        '  return original(event, payload);' +
        '};',
    );

    const videoProbe = await call('probe_video', { args: { path: video } });
    const plans = [];
    for (const [audio, settings] of [
      [shortAudio, { durationMode: 'shortest' }],
      [longAudio, { durationMode: 'longest', longestExtensionMode: 'freeze_frame' }],
    ]) {
      const input = {
        tasks: [{ videos: [{ path: video, probe: videoProbe }], audios: [{ path: audio, probe: await call('probe_audio', { args: { path: audio } }) }] }],
        formula: ['video', 'separator', 'audio'],
        settings,
      };
      const inputFile = join(home.home, `plan-${plans.length}.json`);
      await writeFile(inputFile, JSON.stringify(input));
      const planned = await run(process.execPath, [join(repoRoot, 'ui/scripts/make-plan.mjs'), inputFile]);
      assert.equal(planned.code, 0, planned.stderr);
      plans.push(JSON.parse(planned.stdout));
    }

    for (const plan of plans) {
      await call('execute_plan', { args: { plan } });
      await waitFor(
        `plan ${plan.id} to finish`,
        async () => (await session.execute('return window.__completed;')).find((entry) => entry.executionId === plan.id),
        { timeoutMs: 120_000 },
      );
      const [completed] = (await session.execute('return window.__completed;')).filter((entry) => entry.executionId === plan.id);
      assert.deepEqual(
        [completed.summary.success, completed.summary.failed],
        [1, 0],
        `the run under ${locale} succeeded: ${JSON.stringify(completed)}`,
      );
    }

    const [shortest, extended] = plans.map((plan) => plan.operations[0].output.fullPath);
    assert.ok(existsSync(shortest) && existsSync(extended));
    // cut at the audio's 2.5 s, not at "2,500" (refused) or 2 s
    assert.ok(Math.abs((await durationOf(shortest)) - 2.5) < 0.15, `shortest output lasts 2.5 s`);
    // the picture is held until the audio's 4.5 s end
    assert.ok(Math.abs((await durationOf(extended, 'v:0')) - 4.5) < 0.25, `extended picture lasts 4.5 s`);
  });
});
