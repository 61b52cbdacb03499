// Every input format through the page, on media written by other muxers (tests/corpus/make-corpus.sh: GStreamer,
// mkvmerge, x264). Chromium against the real `trackweld serve`:
//  1. every video format × a spread of audio formats in one batch of a few tasks, run to the end; each output keeps
//     the source's video packets (bytes and timestamps over the copied span), its subtitles, chapters, attachments
//     and timecode as the container allows, has exactly one audio track, new, decoding without error, copied or
//     transcoded as the audio table says, and as long as the shortest duration mode makes it;
//  2. one Matroska source with text and bitmap subtitles, chapters and a font attachment, written as the same
//     container, MP4, MOV and MKV, with the warnings the page shows for each.
// Both print what they measured as a table; with TRACKWELD_SHOTS set the tables are also written there.
import assert from 'node:assert/strict';
import { copyFile, mkdir, readdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { makeCorpus } from '../corpus/corpus.mjs';
import { checkOutput, extension, keptBy, probeJson, stem, table, verdict } from './formats-lib.mjs';
import { until, withServeAndBrowser } from './lib.mjs';
import { chooseInPageDialog, openEnglishWindow } from './window-lib.mjs';

// The batch: every video format and every audio format at least once, paired so that each container both copies
// and transcodes. Videos of a task are paired with every audio of that task.
const TASKS = [
  { videos: ['v-mov-qtmux.mov', 'v-mp4-mp4mux.mp4'], audios: ['a-wav-wavenc.wav', 'a-flac-flacenc.flac', 'a-ac3-ffmpeg.ac3'] },
  { videos: ['v-m4v-mp4mux.m4v', 'v-ts-mpegtsmux.ts'], audios: ['a-mp3-lamemp3enc.mp3', 'a-caf-ffmpeg.caf', 'a-aiff-aiffmux.aiff'] },
  { videos: ['v-mkv-matroskamux.mkv', 'v-m2ts-mpegtsmux.m2ts'], audios: ['a-eac3-ffmpeg.eac3', 'a-aifc-ffmpeg.aifc', 'a-wv-wavpackenc.wv'] },
  { videos: ['v-webm-vorbis.webm', 'v-webm-opus.webm'], audios: ['a-ogg-vorbisenc.ogg', 'a-opus-opusenc.opus', 'a-m4a-mp4mux.m4a'] },
  { videos: ['v-mts-mpegtsmux.mts', 'v-mkv-mkvmerge-full.mkv'], audios: ['a-w64-ffmpeg.w64', 'a-oga-flacenc.oga', 'a-aac-voaacenc.aac', 'a-mka-matroskamux.mka', 'a-aif-aiffmux.aif'] },
];
const SWITCH_SOURCE = 'v-mkv-mkvmerge-full.mkv';
const SWITCH_AUDIO = 'a-flac-flacenc.flac';
const SWITCH_CONTAINERS = [
  { option: 'Same as the video', container: 'mkv' },
  { option: 'MP4', container: 'mp4' },
  { option: 'MOV', container: 'mov' },
  { option: 'MKV', container: 'mkv' },
];

// ---------------------------------------------------------------------------------------------------------------
// The page

/** Adds files through "+ Browse" and the page's own dialog; returns how long the dialog took to open (ms). */
async function addFiles(page, task, kind, folder, names) {
  const zone = page.getByRole('region', { name: `Task ${task}`, exact: true }).locator(`[data-zone-kind="${kind}"]`);
  const clicked = Date.now();
  await zone.getByRole('button', { name: '+ Browse' }).click();
  // Waited for at length, so that a slow answer is measured and reported rather than ending the test.
  await page.getByRole('dialog').filter({ has: page.getByRole('listbox') }).waitFor({ timeout: 180_000 });
  const waited = Date.now() - clicked;
  await chooseInPageDialog(page, folder, names);
  return waited;
}

// The longest a user may wait for the file dialog after "+ Browse" (it answers in well under a second when idle).
const DIALOG_PATIENCE_MS = 10_000;

// The corpus batch is larger than the other tests' files: a minute for each wait.
const patiently = (what, probe, timeoutMs = 60_000) => until(what, probe, timeoutMs, 150);


/** Waits until every file on the board is probed; a file flagged unusable fails with its reason. */
async function waitForProbes(page, count) {
  await patiently(`${count} files probed`, async () => {
    const invalid = page.locator('.file-row--invalid');
    if ((await invalid.count()) > 0) {
      const reasons = await invalid.evaluateAll((rows) =>
        rows.map((row) => `${row.textContent?.trim()} — ${row.querySelector('[role="img"]')?.getAttribute('aria-label')}`));
      throw new Error(`files flagged unusable:\n${reasons.join('\n')}`);
    }
    return (await page.locator('.file-row:not(.file-row--invalid) .file-row__duration').count()) === count;
  }, 90_000);
}

/** With TRACKWELD_SHOTS set, keeps a picture of the page there. */
async function shot(page, name) {
  if (process.env.TRACKWELD_SHOTS) await page.screenshot({ path: path.join(process.env.TRACKWELD_SHOTS, `formats-${name}.png`) }).catch(() => {});
}

/** The plan preview, expanded so that its operations and notices show. */
async function expandedPreview(page) {
  const preview = page.getByRole('region', { name: 'Plan preview' });
  // The panel's own head, a button: until a plan is made (and the preview's code has come) a static frame with
  // the same class stands in its place, and a click on that would open nothing.
  const head = preview.locator('button.pp-head');
  await head.waitFor();
  if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
  await patiently('the plan preview open', async () => (await head.getAttribute('aria-expanded')) === 'true');
  return preview;
}

/** The plan preview's counts, warnings and notices (expanded), as the page words them. */
async function planNotes(page) {
  const preview = await expandedPreview(page);
  // Read once every operation has its name: before that the plan is still being made.
  const start = page.getByRole('button', { name: '▶ Start' });
  await patiently('the plan made', async () => !(await start.isDisabled()) && (await preview.getByText(/Waiting for file analysis/).count()) === 0)
    .catch(async (error) => {
      await shot(page, 'plan-not-ready');
      const said = (await preview.locator('.pp-head, .pp-hint-text, .pp-warning-text, .pp-note-text').allTextContents()).join(' | ');
      throw new Error(`${error.message}; the preview says: ${said}`);
    });
  const texts = await preview.locator('.pp-count, .pp-hint-text, .pp-warning-text, .pp-note-text').allTextContents();
  return texts.map((text) => text.trim()).filter(Boolean);
}

async function startAndWait(page) {
  const start = page.getByRole('button', { name: '▶ Start' });
  await patiently('Start enabled', async () => !(await start.isDisabled()));
  await start.click();
  const summary = page.getByRole('dialog', { name: /^(Execution completed|Completed with errors)$/ });
  await summary.waitFor({ timeout: 180_000 });
  const title = (await summary.getByRole('heading').first().textContent().catch(() => '')) ?? '';
  let failures = [];
  if ((await summary.getByRole('button', { name: 'Show failed' }).count()) > 0) {
    await summary.getByRole('button', { name: 'Show failed' }).click();
    const names = await summary.locator('.sum-item-name').allTextContents();
    const logs = await summary.locator('.sum-log').allTextContents();
    failures = names.map((name, i) => `${name}: ${logs[i] ?? ''}`);
  }
  await summary.getByRole('button', { name: 'Close' }).last().click();
  await summary.waitFor({ state: 'detached' });
  return { title, failures };
}

/** Chooses `option` in the batch setting "Output container" (the panels' drop-down list, or a native select). */
async function chooseOutputContainer(page, option) {
  const button = page.getByRole('button', { name: 'Output container', exact: true });
  if ((await button.count()) > 0) {
    await button.click();
    await page.getByRole('option', { name: option, exact: true }).click();
    return;
  }
  await page.getByRole('combobox', { name: 'Output container', exact: true }).selectOption({ label: option });
}

async function publish(name, text) {
  console.log(`\n${text}\n`);
  if (process.env.TRACKWELD_SHOTS) await writeFile(path.join(process.env.TRACKWELD_SHOTS, name), `${text}\n`).catch(() => {});
}

/** The corpus once per run: TRACKWELD_CORPUS_DIR keeps it between runs (the script keeps what is there). */
async function corpusIn(home) {
  const corpus = await makeCorpus(process.env.TRACKWELD_CORPUS_DIR ?? path.join(home, 'corpus'));
  return new Map(corpus.files.map((entry) => [entry.file, entry]));
}

/** Copies the named corpus files into `folder` (outputs are written beside the audio, never into the corpus). */
async function copyInto(folder, files, corpus) {
  await mkdir(folder, { recursive: true });
  await Promise.all(files.map((file) => copyFile(corpus.get(file).path, path.join(folder, file))));
}

async function findOutput(folder, video, audio) {
  const prefix = `${stem(video)}_${stem(audio)}.`;
  return (await readdir(folder)).filter((name) => name.startsWith(prefix)).map((name) => path.join(folder, name));
}

// ---------------------------------------------------------------------------------------------------------------

test('every video format with a spread of audio formats: picture copied, streams kept, one new audio, shortest length', {
  timeout: 420_000,
}, async () => {
  await withServeAndBrowser(async ({ server, browser, home }) => {
    const corpus = await corpusIn(home);
    const videos = path.join(home, 'videos');
    const audios = path.join(home, 'audios');
    await copyInto(videos, TASKS.flatMap((t) => t.videos), corpus);
    await copyInto(audios, [...new Set(TASKS.flatMap((t) => t.audios))], corpus);
    const covered = new Set(TASKS.flatMap((t) => [...t.videos, ...t.audios]).map(extension));
    for (const ext of ['mp4', 'm4v', 'mov', 'mkv', 'webm', 'ts', 'm2ts', 'mts', 'wav', 'w64', 'aif', 'aiff', 'aifc', 'm4a', 'mp3',
      'flac', 'ogg', 'oga', 'opus', 'aac', 'ac3', 'eac3', 'mka', 'caf', 'wv']) {
      assert.ok(covered.has(ext), `the batch has a .${ext}`);
    }

    const { page, problems } = await openEnglishWindow(browser, server);
    const dialogWaits = [];
    for (const [i, task] of TASKS.entries()) {
      if (i > 0) await page.getByRole('button', { name: '+ Add task' }).click();
      dialogWaits.push(await addFiles(page, i + 1, 'video', videos, task.videos));
      dialogWaits.push(await addFiles(page, i + 1, 'audio', audios, task.audios));
    }
    const files = TASKS.reduce((n, t) => n + t.videos.length + t.audios.length, 0);
    await waitForProbes(page, files);
    const operations = TASKS.reduce((n, t) => n + t.videos.length * t.audios.length, 0);
    const count = page.getByRole('region', { name: 'Plan preview' }).getByTestId('plan-count');
    await patiently(`${operations} operations planned`, async () => (await count.textContent()) === String(operations));
    const notes = await planNotes(page);
    const outcome = await startAndWait(page);

    const rows = [];
    const failed = [];
    for (const task of TASKS) {
      for (const videoName of task.videos) {
        for (const audioName of task.audios) {
          const video = corpus.get(videoName);
          const audio = corpus.get(audioName);
          const container = extension(videoName);
          const outputs = await findOutput(audios, videoName, audioName);
          let measured;
          if (outputs.length !== 1) {
            measured = { checks: { output: `${outputs.length} outputs found` }, audioCodec: '-' };
          } else {
            measured = await checkOutput({ output: outputs[0], video, audio, container, expect: keptBy(container, video) });
          }
          const source = audio.audio[0];
          const action = measured.audioCodec === source ? 'copy' : `→ ${measured.audioCodec}`;
          const line = verdict(measured.checks);
          if (line.startsWith('✕')) failed.push(`${videoName} + ${audioName}: ${line}`);
          rows.push([`${container} (${video.muxer})`, `${extension(audioName)} (${source})`, action, line]);
        }
      }
    }
    await publish('formats-matrix.md', [
      `Formats × audio, measured (duration mode: shortest; run: ${outcome.title}${outcome.failures.length ? `; failed: ${outcome.failures.join(' | ')}` : ''})`,
      table(['video (muxer)', 'audio (codec)', 'audio in output', 'checks'], rows),
      `Plan notices: ${notes.join(' | ') || 'none'}`,
      `File dialog opened after (s): ${dialogWaits.map((ms) => (ms / 1000).toFixed(1)).join(', ')}`,
    ].join('\n'));
    assert.deepEqual(outcome.failures, [], 'every operation succeeds');
    assert.deepEqual(failed, [], 'every output passes its checks');
    assert.ok(Math.max(...dialogWaits) <= DIALOG_PATIENCE_MS, `the file dialog opens within ${DIALOG_PATIENCE_MS / 1000} s of "+ Browse"`);
    assert.deepEqual(problems, []);
  });
});

test('one Matroska source as the same container, MP4, MOV and MKV: what is kept, converted and dropped, and said', {
  timeout: 300_000,
}, async () => {
  await withServeAndBrowser(async ({ server, browser, home }) => {
    const corpus = await corpusIn(home);
    const videos = path.join(home, 'videos');
    const audios = path.join(home, 'audios');
    await copyInto(videos, [SWITCH_SOURCE], corpus);
    await copyInto(audios, [SWITCH_AUDIO], corpus);
    const video = corpus.get(SWITCH_SOURCE);
    const audio = corpus.get(SWITCH_AUDIO);
    assert.deepEqual(video.subtitles.map((s) => s.codec), ['subrip', 'ass', 'hdmv_pgs_subtitle']);

    const { page, problems } = await openEnglishWindow(browser, server);
    const firstDialogMs = await addFiles(page, 1, 'video', videos, [SWITCH_SOURCE]);
    await addFiles(page, 1, 'audio', audios, [SWITCH_AUDIO]);
    await waitForProbes(page, 2);

    const rows = [];
    const failed = [];
    const warnings = {};
    for (const { option, container } of SWITCH_CONTAINERS) {
      await chooseOutputContainer(page, option);
      const output = path.join(audios, `${stem(SWITCH_SOURCE)}_${stem(SWITCH_AUDIO)}.${container}`);
      const name = (await expandedPreview(page)).locator('.pp-cell--output');
      await patiently(`the output named .${container}`, async () => (await name.first().textContent().catch(() => ''))?.endsWith(`.${container}`));
      const notes = await planNotes(page);
      warnings[option] = notes;
      const outcome = await startAndWait(page);
      let measured;
      if (outcome.failures.length > 0) measured = { checks: { run: outcome.failures.join('; ') }, audioCodec: '-' };
      else measured = await checkOutput({ output, video, audio, container, expect: keptBy(container, video) });
      const report = outcome.failures.length > 0 ? null : await probeJson(output);
      const subtitleText = report
        ? report.streams.filter((s) => s.codec_type === 'subtitle').map((s) => `${s.codec_name}${s.tags?.language ? `/${s.tags.language}` : ''}`).join(' ')
        : '-';
      const attachmentText = report ? String(report.streams.filter((s) => s.codec_type === 'attachment').length) : '-';
      const line = verdict(measured.checks);
      if (line.startsWith('✕')) failed.push(`${option}: ${line}`);
      rows.push([option, `.${container}`, subtitleText || 'none', attachmentText, report ? report.chapters.length : '-',
        measured.audioCodec === audio.audio[0] ? 'copy' : `→ ${measured.audioCodec}`, notes.join(' / ') || 'none', line]);
      await rm(output, { force: true });
    }
    await publish('container-switch.md', [
      `Output container × ${SWITCH_SOURCE} (SRT, ASS, PGS subtitles; 2 chapters; 1 font attachment; VFR) + ${SWITCH_AUDIO}, measured`,
      table(['Output container', 'file', 'subtitles', 'attachments', 'chapters', 'audio', 'plan notices', 'checks'], rows),
      `First file dialog opened after ${(firstDialogMs / 1000).toFixed(1)} s`,
    ].join('\n'));

    // What the page says: nothing dropped when the container stays Matroska; to MP4/MOV the text subtitles are
    // converted and the bitmap subtitles and the font are named as dropped, with the FLAC transcode.
    for (const option of ['Same as the video', 'MKV']) {
      assert.ok(!warnings[option].some((text) => /drop/i.test(text)), `${option}: nothing said dropped: ${warnings[option]}`);
    }
    for (const option of ['MP4', 'MOV']) {
      const said = warnings[option].join('\n');
      assert.match(said, /hdmv_pgs_subtitle|PGS/i, `${option}: the bitmap subtitles named`);
      assert.match(said, /CorpusSans\.ttf|attachment|font/i, `${option}: the attachment named`);
      assert.match(said, /mov_text|convert/i, `${option}: the conversion said`);
      assert.match(said, /transcode/i, `${option}: the FLAC transcode said`);
    }
    assert.deepEqual(failed, [], 'every container keeps what it can');
    assert.deepEqual(problems, []);
  });
});
