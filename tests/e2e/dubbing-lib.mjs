// The media and the checks of the dubbing tests: a season of episodes with their dubs, generated with ffmpeg, and
// what ffprobe reads back of an output's audio tracks and picture packets.
import { execFile as execFileCallback, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';

const execFile = promisify(execFileCallback);
export const ffprobe = process.env.FFPROBE_BIN ?? '/usr/bin/ffprobe';
export const SECONDS = 4;

/** ep01–ep03.mov (H.264 with their own AAC track tagged Japanese) and ep0N_ru/ep0N_en.wav, plus a stray ep04_ru.wav. */
export function makeSeason(folder, episodes = 3) {
  const ffmpeg = (args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args], { cwd: folder });
  for (let n = 1; n <= episodes; n += 1) {
    const ep = `ep${String(n).padStart(2, '0')}`;
    ffmpeg([
      '-f', 'lavfi', '-i', `testsrc=size=160x90:rate=25:duration=${SECONDS}`,
      '-f', 'lavfi', '-i', `sine=frequency=${200 + 50 * n}:duration=${SECONDS}`,
      '-map', '0:v', '-map', '1:a', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '25', '-c:a', 'aac',
      '-metadata:s:a:0', 'language=jpn', '-metadata:s:a:0', 'title=Original', `${ep}.mov`,
    ]);
    for (const [language, frequency] of [['ru', 500], ['en', 700]]) {
      ffmpeg(['-f', 'lavfi', '-i', `sine=frequency=${frequency + n}:duration=${SECONDS}`, '-c:a', 'pcm_s16le', `${ep}_${language}.wav`]);
    }
  }
  ffmpeg(['-f', 'lavfi', '-i', `sine=frequency=900:duration=${SECONDS}`, '-c:a', 'pcm_s16le', `ep${String(episodes + 1).padStart(2, '0')}_ru.wav`]);
}

export async function probeStreams(file) {
  const { stdout } = await execFile(ffprobe, ['-v', 'error', '-show_streams', '-of', 'json', file]);
  return JSON.parse(stdout).streams;
}

export async function videoPacketHashes(file) {
  const { stdout } = await execFile(
    ffprobe,
    ['-v', 'error', '-select_streams', 'v:0', '-show_data_hash', 'md5', '-show_entries', 'packet=data_hash', '-of', 'json', file],
    { maxBuffer: 64 * 1024 * 1024 },
  );
  return (JSON.parse(stdout).packets ?? []).map((packet) => packet.data_hash);
}

/** What a reader checks of an output's audio streams: language, title, default, start. */
export function audioLayout(streams) {
  return streams
    .filter((stream) => stream.codec_type === 'audio')
    .map((stream) => ({
      language: stream.tags?.language ?? null,
      // MP4 and MOV keep a track's name as its handler's name.
      title: stream.tags?.title ?? stream.tags?.handler_name ?? null,
      default: stream.disposition?.default ?? 0,
      start: Math.round(Number(stream.start_time ?? 0) * 10) / 10,
    }));
}

