// Helpers of the whole-journey tests: a loopback HTTPS server with a certificate authority made by the test,
// the archive it serves (a plain ZIP written here), the media of the journey made with ffmpeg at test time,
// and readers of stream hashes and report files.
import { execFile } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdir, writeFile } from 'node:fs/promises';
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
 * "Connecting..." meanwhile); `mode` "unavailable" answers 503, "ok" sends the archive in 64 KiB pieces with a
 * pause before each.
 */
export async function startArchiveServer({ certFile, keyFile, archive, delayMs = 1200, pauseMs = 25 }) {
  const { readFile } = await import('node:fs/promises');
  const state = { mode: 'unavailable', requests: 0 };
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

/** A folder for screenshots that outlives the test, so they can be looked at afterwards. */
export async function shotsFolder() {
  const { mkdtemp } = await import('node:fs/promises');
  const { tmpdir } = await import('node:os');
  return mkdtemp(path.join(process.env.TRACKWELD_SHOTS ?? tmpdir(), 'trackweld-journey-'));
}

/**
 * Whether the build answers the page's own file dialog (the browser's way to pick files): its folder listing
 * is the command that dialog is built on.
 */
export async function hasPageFileDialog(binary, home) {
  try {
    await run(binary, ['invoke', 'list_folder', JSON.stringify({ args: { path: '/' } })], { env: { ...process.env, HOME: home }, timeout: 30_000 });
    return true;
  } catch {
    return false;
  }
}
