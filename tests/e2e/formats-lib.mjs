// The checks of the format tests (formats.test.mjs) on an output and its sources, with ffprobe and ffmpeg: the
// picture's packets, the kept streams, the one new audio and the length; and the table the tests print.
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const ffmpeg = process.env.FFMPEG_BIN ?? '/usr/bin/ffmpeg';
const ffprobe = process.env.FFPROBE_BIN ?? '/usr/bin/ffprobe';
const catalogue = JSON.parse(await readFile(new URL('../../ui/src/state/rules/media/containers.json', import.meta.url), 'utf8'));
const audioTable = Object.fromEntries(catalogue.containers.filter((row) => row.audio).map((row) => [row.name, row.audio]));
// What this machine's ffmpeg (5.1) refuses to copy without -strict, and the planner assumes until it is asked.
const REFUSED = { mp4: ['flac'], m4v: ['flac'], mov: ['flac'] };
const TEXT_SUBTITLES = new Set(['subrip', 'ass', 'ssa', 'webvtt', 'mov_text', 'text']);

export const stem = (file) => file.replace(/\.[^.]+$/, '');
export const extension = (file) => path.extname(file).slice(1).toLowerCase();

/** The codec an audio of `codec` has in an output of `container`: its own when copied, else the target. */
export function expectedAudioCodec(container, codec) {
  const row = audioTable[container];
  if (row.copy.includes(codec) && !(REFUSED[container] ?? []).includes(codec)) return codec;
  if (codec.startsWith('pcm_') && row.pcmTranscodeTo) return row.pcmTranscodeTo;
  return row.transcodeTo;
}

// Sources are read once however many outputs are made from them.
const sourceFacts = new Map();
function once(key, read) {
  if (!sourceFacts.has(key)) sourceFacts.set(key, read());
  return sourceFacts.get(key);
}

export async function probeJson(file) {
  const { stdout } = await run(ffprobe, ['-v', 'error', '-show_format', '-show_streams', '-show_chapters', '-of', 'json', file]);
  return JSON.parse(stdout);
}

/** The first video stream's packets in decoding order: time (seconds), size and MD5 of the bytes. */
async function videoPackets(file) {
  const { stdout } = await run(ffprobe, ['-v', 'error', '-select_streams', 'v:0', '-show_data_hash', 'md5', '-show_entries',
    'packet=pts_time,size,data_hash', '-of', 'json', file], { maxBuffer: 64 * 1024 * 1024 });
  const packets = JSON.parse(stdout).packets ?? [];
  return packets.map((p) => ({ pts: Number(p.pts_time), size: Number(p.size), hash: p.data_hash }));
}

/** Problems with the copied picture: the output's packets must be the source's first packets, bytes and times. */
function comparePackets(source, output, seconds) {
  const problems = [];
  // Frames of the copied span: a 25 fps picture cut at `seconds` keeps at least seconds × 25 − 2 of them.
  const least = Math.floor(seconds * 20) - 2;
  if (output.length < least) problems.push(`${output.length} video packets, at least ${least} expected`);
  if (output.length > source.length) problems.push(`${output.length} video packets, the source has ${source.length}`);
  const origin = (list) => Math.min(...list.slice(0, 8).map((p) => p.pts).filter(Number.isFinite));
  const [s0, o0] = [origin(source), origin(output)];
  for (let i = 0; i < Math.min(output.length, source.length); i += 1) {
    const [s, o] = [source[i], output[i]];
    if (s.size !== o.size || s.hash !== o.hash) {
      problems.push(`video packet ${i} differs (${o.size} bytes, source ${s.size})`);
      break;
    }
    if (Number.isFinite(s.pts) && Math.abs(s.pts - s0 - (o.pts - o0)) > 0.002) {
      problems.push(`video packet ${i} at ${(o.pts - o0).toFixed(3)} s, source ${(s.pts - s0).toFixed(3)} s`);
      break;
    }
  }
  return problems;
}

async function audioDecodeErrors(file) {
  try {
    const { stderr } = await run(ffmpeg, ['-nostdin', '-v', 'error', '-i', file, '-map', '0:a', '-f', 'null', '-']);
    return stderr.trim();
  } catch (error) {
    return (error.stderr || String(error)).trim();
  }
}

/** A stream's length: its duration, or the DURATION tag Matroska writes per stream. */
function streamSeconds(stream) {
  if (stream.duration !== undefined) return Number(stream.duration);
  const tag = /^(\d+):(\d\d):(\d\d(?:\.\d+)?)$/.exec(stream.tags?.DURATION ?? '');
  return tag ? Number(tag[1]) * 3600 + Number(tag[2]) * 60 + Number(tag[3]) : NaN;
}

const timecodeOf = (report) =>
  report.streams.map((s) => s.tags?.timecode).find(Boolean) ?? report.format.tags?.timecode ?? null;

/**
 * Checks one output against its sources. `expect` says what the output's container keeps: subtitles (the codecs
 * in order), attachments (file names), chapters (count), timecode (true when the source's must be kept).
 * Returns { checks: { name: true | message }, audioCodec }.
 */
export async function checkOutput({ output, video, audio, container, expect }) {
  const checks = {};
  const report = await probeJson(output);
  const source = await once(`probe ${video.path}`, () => probeJson(video.path));
  const streams = (type) => report.streams.filter((s) => s.codec_type === type);
  const seconds = Math.min(video.seconds, audio.seconds);

  const packetProblems = comparePackets(await once(`packets ${video.path}`, () => videoPackets(video.path)), await videoPackets(output), seconds);
  checks.video = packetProblems.length === 0 || packetProblems.join('; ');

  const audios = streams('audio');
  const wanted = expectedAudioCodec(container, audio.audio[0]);
  const decodeErrors = await audioDecodeErrors(output);
  if (audios.length !== 1) checks.audio = `${audios.length} audio tracks`;
  else if (audios[0].codec_name !== wanted) checks.audio = `audio ${audios[0].codec_name}, ${wanted} expected`;
  else if (decodeErrors) checks.audio = `audio decode: ${decodeErrors.split('\n')[0]}`;
  else checks.audio = true;

  // The picture and the sound set the length; a subtitle shown past the cut does not. A copied picture ends on a
  // frame of its own: with B-frames ffmpeg keeps a frame or two decoded before the cut but shown after it.
  const length = Math.max(...[...streams('video'), ...audios].map(streamSeconds).filter(Number.isFinite));
  checks.length = Math.abs(length - seconds) <= 0.2 || `${length.toFixed(3)} s, ${seconds} s expected (shortest)`;

  // Kept and converted subtitles keep their language (and, in Matroska, their title) in the source's order.
  const subtitles = streams('subtitle');
  const codecs = subtitles.map((s) => s.codec_name);
  const wantedCodecs = expect.subtitles.map((s) => s.codec);
  if (JSON.stringify(codecs) !== JSON.stringify(wantedCodecs)) {
    checks.subtitles = `subtitles [${codecs}], [${wantedCodecs}] expected`;
  } else {
    const sourceSubtitles = source.streams.filter((s) => s.codec_type === 'subtitle');
    const lost = expect.subtitles.flatMap(({ from }, i) => {
      const [was, now] = [sourceSubtitles[from].tags ?? {}, subtitles[i].tags ?? {}];
      const wrong = [];
      if ((now.language ?? 'und') !== (was.language ?? 'und')) wrong.push(`#${i} language ${now.language}, ${was.language} expected`);
      if (container === 'mkv' && now.title !== was.title) wrong.push(`#${i} title ${now.title}, ${was.title} expected`);
      return wrong;
    });
    checks.subtitles = lost.length === 0 || lost.join(', ');
  }
  const attachments = streams('attachment').map((s) => s.tags?.filename);
  checks.attachments = JSON.stringify(attachments) === JSON.stringify(expect.attachments) ||
    `attachments [${attachments}], [${expect.attachments}] expected`;
  checks.chapters = report.chapters.length === expect.chapters || `${report.chapters.length} chapters, ${expect.chapters} expected`;
  if (expect.timecode) {
    const timecode = timecodeOf(report);
    checks.timecode = timecode === timecodeOf(source) || `timecode ${timecode}, ${timecodeOf(source)} expected`;
  }
  return { checks, audioCodec: audios[0]?.codec_name ?? '-' };
}

/** What an output of `container` keeps of `video` (a manifest entry), as `checkOutput` expects it. */
export function keptBy(container, video) {
  const mp4like = ['mp4', 'm4v', 'mov'].includes(container);
  const same = container === extension(video.file);
  const subtitles = (video.subtitles ?? []).flatMap(({ codec }, from) => {
    if (same || container === 'mkv') return [{ from, codec }];
    if (mp4like && TEXT_SUBTITLES.has(codec)) return [{ from, codec: 'mov_text' }];
    return [];
  });
  const attachments = container === 'mkv' ? (video.attachments ?? []).map((a) => a.filename) : [];
  const chapters = ['ts', 'm2ts', 'mts'].includes(container) || !video.chapters ? 0 : 2;
  return { subtitles, attachments, chapters, timecode: Boolean(video.timecode) && ['mov', 'mp4'].includes(container) };
}

export function table(header, rows) {
  const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => String(r[i]).length)));
  const line = (cells) => `| ${cells.map((c, i) => String(c).padEnd(widths[i])).join(' | ')} |`;
  return [line(header), `|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`, ...rows.map(line)].join('\n');
}

export const verdict = (checks) => {
  const failed = Object.entries(checks).filter(([, v]) => v !== true);
  return failed.length === 0 ? `✓ ${Object.keys(checks).join(' ')}` : `✕ ${failed.map(([k, v]) => `${k}: ${v}`).join('; ')}`;
};

