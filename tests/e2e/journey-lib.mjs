// Helpers of the whole-journey tests: a loopback HTTPS server with a certificate authority made by the test,
// the archive it serves (a plain ZIP written here), the media of the journey made with ffmpeg at test time,
// and readers of stream hashes and report files.
import { execFile } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdir, readdir, writeFile } from 'node:fs/promises';
import { createServer } from 'node:https';
import path from 'node:path';
import { promisify } from 'node:util';
import { crc32 } from 'node:zlib';

const run = promisify(execFile);
const ffmpeg = process.env.FFMPEG_BIN ?? '/usr/bin/ffmpeg';
const ffprobe = process.env.FFPROBE_BIN ?? '/usr/bin/ffprobe';

// ---------------------------------------------------------------------------------------------------------------
// The archive

/** A ZIP without compression holding `entries` ({ name, data, mode }), in order. */
export function zipArchive(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const { name, data, mode = 0o644 } of entries) {
    const nameBytes = Buffer.from(name, 'utf8');
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4); // version needed
    local.writeUInt16LE(0x0800, 6); // UTF-8 names
    local.writeUInt16LE(0, 8); // stored
    local.writeUInt32LE(0, 10); // time and date
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    local.writeUInt16LE(0, 28);
    locals.push(local, nameBytes, data);

    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE((3 << 8) | 20, 4); // made by: unix
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(0, 10);
    central.writeUInt32LE(0, 12);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(((0o100000 | mode) << 16) >>> 0, 38);
    central.writeUInt32LE(offset, 42);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

/**
 * The archive the set-up view installs: ffmpeg and ffprobe as small programs handing over to the system's
 * tools, behind a few megabytes of licence text the installer skips (so the transfer shows progress).
 */
export function toolsArchive() {
  const handOver = (tool) => Buffer.from(`#!/bin/sh\nexec ${tool} "$@"\n`);
  const archive = zipArchive([
    { name: 'licenses/THIRD-PARTY.bin', data: randomBytes(3 * 1024 * 1024) },
    { name: 'bin/ffmpeg', data: handOver(ffmpeg), mode: 0o755 },
    { name: 'bin/ffprobe', data: handOver(ffprobe), mode: 0o755 },
  ]);
  return { archive, sha256: createHash('sha256').update(archive).digest('hex'), size: archive.length };
}

// ---------------------------------------------------------------------------------------------------------------
// The HTTPS server

/** A fresh CA and a server certificate for 127.0.0.1 signed by it, made with the openssl program. */
export async function makeCertificates(folder) {
  await mkdir(folder, { recursive: true });
  const file = (name) => path.join(folder, name);
  await writeFile(
    file('server.ext'),
    'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n',
  );
  const openssl = (args) => run('/usr/bin/openssl', args);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  await openssl(['req', '-x509', ...ec, '-keyout', file('ca.key'), '-out', file('ca.pem'), '-days', '2', '-subj',
    '/CN=TrackWeld Journey Test CA', '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  await openssl(['req', ...ec, '-keyout', file('server.key'), '-out', file('server.csr'), '-subj', '/CN=127.0.0.1']);
  await openssl(['x509', '-req', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'), '-CAcreateserial',
    '-out', file('server.pem'), '-days', '2', '-extfile', file('server.ext')]);
  return { caFile: file('ca.pem'), certFile: file('server.pem'), keyFile: file('server.key') };
}

/**
 * Serves `archive` at /sidecars.zip on 127.0.0.1. Each answer waits `delayMs` first (the set-up view shows
 * "Connecting..." meanwhile); `state.mode` "unavailable" answers 503, "ok" sends the archive in 64 KiB pieces with
 * a pause before each. The transfer holds once `state.holdAt` bytes are sent, until the test raises it (so a
 * picture of the download in progress shows still numbers).
 */
export async function startArchiveServer({ certFile, keyFile, archive, delayMs = 1200, pauseMs = 25 }) {
  const { readFile } = await import('node:fs/promises');
  const state = { mode: 'unavailable', requests: 0, holdAt: Infinity };
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const server = createServer({ cert: await readFile(certFile), key: await readFile(keyFile) }, async (request, response) => {
    state.requests += 1;
    await sleep(delayMs);
    if (request.url !== '/sidecars.zip') {
      response.writeHead(404).end();
      return;
    }
    if (state.mode === 'unavailable') {
      response.writeHead(503, { 'Content-Type': 'text/plain' }).end('busy\n');
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': archive.length });
    for (let at = 0; at < archive.length && !response.destroyed; at += 65536) {
      await sleep(pauseMs);
      while (at >= state.holdAt && !response.destroyed) await sleep(50);
      response.write(archive.subarray(at, at + 65536));
    }
    response.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `https://127.0.0.1:${server.address().port}/sidecars.zip`,
    state,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// ---------------------------------------------------------------------------------------------------------------
// Media

function make(args) {
  return run(ffmpeg, ['-v', 'error', '-y', ...args], { timeout: 120_000 });
}

/** An H.264 test pattern of `seconds` at `size` and 25 frames a second, without sound. */
export function makeVideo(file, seconds, size = '320x180') {
  return make(['-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=25:duration=${seconds}`, '-c:v', 'libx264', '-preset', 'ultrafast',
    '-pix_fmt', 'yuv420p', file]);
}

/** A mono 16-bit WAV tone of `seconds`. */
export function makeAudio(file, seconds, frequency = 440) {
  return make(['-f', 'lavfi', '-i', `sine=frequency=${frequency}:duration=${seconds}`, '-ar', '8000', '-ac', '1', '-c:a', 'pcm_s16le', file]);
}

/**
 * The journey's media under `home`: two videos named alike in two folders (4 s, and 2 s at 720p so that its
 * re-encode takes a while), three audios (Voice 4 s, Music 3 s, Wide 60 s) and a text file that is no media.
 * The plan's order is the order the files are added in: Voice before Music in the first task, Voice before Wide in
 * the second, so the default names clash (Interview_Voice) and a counter that restarts in each task clashes too.
 */
export async function makeJourneyMedia(home) {
  const media = path.join(home, 'media');
  const other = path.join(media, 'b');
  await mkdir(other, { recursive: true });
  await Promise.all([
    makeVideo(path.join(media, 'Interview.mp4'), 4),
    makeVideo(path.join(other, 'Interview.mp4'), 2, '1280x720'),
    makeAudio(path.join(media, 'Voice.wav'), 4, 330),
    makeAudio(path.join(media, 'Music.wav'), 3, 550),
    makeAudio(path.join(media, 'Wide.wav'), 60, 660),
  ]);
  const notes = path.join(media, 'notes.txt');
  await writeFile(notes, 'not media\n');
  return { media, other, notes };
}

/** SHA-256 over the packets of the file's first video stream, as ffmpeg's hash muxer writes it. */
export async function videoPacketHash(file) {
  const { stdout } = await run(ffmpeg, ['-v', 'error', '-i', file, '-map', '0:v:0', '-c', 'copy', '-f', 'hash', '-hash', 'sha256', '-']);
  return stdout.trim();
}

/** Codec name, channels, sample rate and duration of the file's first audio stream. */
export async function audioStream(file) {
  const { stdout } = await run(ffprobe, ['-v', 'error', '-select_streams', 'a:0', '-show_entries',
    'stream=codec_name,channels,sample_rate:format=duration', '-of', 'json', file]);
  const report = JSON.parse(stdout);
  const stream = report.streams?.[0] ?? {};
  return { codec: stream.codec_name, channels: stream.channels, sampleRate: Number(stream.sample_rate), duration: Number(report.format?.duration) };
}

// ---------------------------------------------------------------------------------------------------------------
// The delivery report

/**
 * The delivery report expected for the four operations the journey plans from `makeJourneyMedia`'s files, in one
 * language's texts (REPORT_EN or REPORT_RU); `outputs` are the output names in plan order, `statuses` their ends.
 */
export function expectedReport({ texts, date, folder, outputs, statuses }) {
  const pad = (label, width) => `${label}:${' '.repeat(Math.max(1, width - label.length - 1))}`;
  const header = (label, value) => `${pad(label, 20)}${value}`;
  const line = (label, value) => `    ${pad(label, 16)}${value}`;
  const ops = [
    { video: 'Interview.mp4', audio: 'Voice.wav', reencode: false, duration: '00:04' },
    { video: 'Interview.mp4', audio: 'Music.wav', reencode: false, duration: '00:04' },
    { video: 'Interview.mp4', audio: 'Voice.wav', reencode: true, duration: '00:04' },
    { video: 'Interview.mp4', audio: 'Wide.wav', reencode: true, duration: '01:00' },
  ];
  const statusText = { success: texts.statusSuccess, failed: texts.statusFailed, cancelled: texts.statusCancelled };
  const count = (status) => statuses.filter((s) => s === status).length;
  const rule = '─'.repeat(58);
  return [
    `TrackWeld 1.5.0 — ${texts.title}`,
    '═'.repeat(58),
    '',
    header(texts.date, date),
    header(texts.durationMode, texts.durationModeLongest),
    header(texts.outputFolder, folder),
    '',
    rule,
    ...ops.flatMap((op, i) => [
      '',
      `${String(i + 1).padStart(2)}.  ${op.video} + ${op.audio}`,
      `    → ${outputs[i]}`,
      line(texts.video, op.reencode ? `${texts.videoReEncode} (${texts.videoReasonBlackFrame})` : texts.videoCopy),
      line(texts.audio, `${texts.audioTranscode} AAC 256 kbps`),
      line(texts.duration, op.duration),
      line(texts.status, statusText[statuses[i]]),
      // Every output written is checked; a failure here is ffmpeg's own, before any check.
      ...(statuses[i] === 'success' ? [line(texts.checkLabel, texts.checkPassed)] : []),
    ]),
    '',
    rule,
    '',
    `${texts.totals}:  4 ${texts.totalOperations} — ${count('success')} ${texts.totalSuccess}, ${count('failed')} ${texts.totalFailed}, ` +
      `${count('cancelled')} ${texts.totalCancelled}`,
    '',
    rule,
    '',
    texts.signature,
    'https://korvane.dev/trackweld',
    '',
  ].join('\n');
}

export const REPORT_EN = {
  title: 'Delivery report', date: 'Date', durationMode: 'Duration mode', outputFolder: 'Output folder',
  durationModeLongest: 'Longest — extend to the longest', video: 'Video', audio: 'Audio', duration: 'Duration', status: 'Status',
  videoCopy: 'copy, no transcoding', videoReEncode: 'transcoded', videoReasonBlackFrame: 'black frame', audioTranscode: 'transcoded to',
  statusSuccess: 'success', statusFailed: 'failed', statusCancelled: 'cancelled', totals: 'Total', totalOperations: 'operations',
  totalSuccess: 'success', totalFailed: 'failed', totalCancelled: 'cancelled', checkLabel: 'Output check', checkPassed: 'passed',
  signature: 'The report was generated in the TrackWeld program (KORVANE TOOLS)',
};
export const REPORT_RU = {
  title: 'Delivery report', date: 'Дата', durationMode: 'Режим длительности', outputFolder: 'Папка вывода',
  durationModeLongest: 'Longest — дополнить по наибольшему', video: 'Видео', audio: 'Аудио', duration: 'Длительность', status: 'Статус',
  videoCopy: 'copy, без перекодирования', videoReEncode: 'перекодировано', videoReasonBlackFrame: 'black frame',
  audioTranscode: 'перекодировано в', statusSuccess: 'успешно', statusFailed: 'ошибка', statusCancelled: 'отменено', totals: 'Итого',
  totalOperations: 'операции', totalSuccess: 'успешно', totalFailed: 'с ошибкой', totalCancelled: 'отменено',
  checkLabel: 'Проверка результата', checkPassed: 'пройдена',
  signature: 'Отчёт сформирован в программе TrackWeld (KORVANE TOOLS)',
};

/** The delivery reports in a folder, oldest first (their names carry the time). */
export async function reportsIn(folder) {
  return (await readdir(folder)).filter((name) => /^TrackWeld_report_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.txt$/.test(name)).sort();
}

/** "TrackWeld_report_2026-05-10_14-03-09.txt" → "2026-05-10 14:03:09". */
export function reportDate(name) {
  const [, day, time] = /^TrackWeld_report_(\d{4}-\d\d-\d\d)_(\d\d-\d\d-\d\d)\.txt$/.exec(name);
  return `${day} ${time.replaceAll('-', ':')}`;
}

// ---------------------------------------------------------------------------------------------------------------
// Screenshots and the page dialog

/** A folder for screenshots that outlives the test, so they can be looked at afterwards. */
export async function shotsFolder() {
  const { mkdtemp } = await import('node:fs/promises');
  const { tmpdir } = await import('node:os');
  return mkdtemp(path.join(process.env.TRACKWELD_SHOTS ?? tmpdir(), 'trackweld-journey-'));
}
