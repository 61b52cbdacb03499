// The media and the independent measurements of the delivery QC tests: episodes with dubs at different loudness
// (quiet, moderate, loud, quiet with sharp peaks), a FLAC cut off after its header and a silent one, all made with
// ffmpeg; and each output's new track measured by ffmpeg's own filters, not by the product's meter.
import { execFile as execFileCallback, execFileSync } from 'node:child_process';
import { truncateSync, statSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

const execFile = promisify(execFileCallback);
export const SECONDS = 12;

/**
 * ep01–ep06.mkv (H.264, timecode 01:00:00:00, no audio) and their dubs ep0N_ru.flac: ep01 quiet pink noise
 * (about −30 LUFS), ep02 moderate (about −18), ep03 loud and limited near 0 dBTP, ep04 quiet with short bursts
 * peaking near −6 dBTP (its gain meets the ceiling first), ep05 a 30 s FLAC cut off at 7 s, ep06 digital silence.
 */
export function makeQcSeason(folder) {
  const ffmpeg = (args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args], { cwd: folder });
  for (let n = 1; n <= 6; n += 1) {
    ffmpeg([
      '-f', 'lavfi', '-i', `testsrc=size=160x90:rate=25:duration=${SECONDS}`,
      '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '25', '-timecode', '01:00:00:00', `ep0${n}.mkv`,
    ]);
  }
  const pink = (amplitude, seed, seconds = SECONDS) => ['-f', 'lavfi', '-i', `anoisesrc=color=pink:amplitude=${amplitude}:duration=${seconds}:seed=${seed}`];
  ffmpeg([...pink(0.17, 1), '-c:a', 'flac', 'ep01_ru.flac']);
  ffmpeg([...pink(0.6, 2), '-af', 'alimiter=limit=0.7:level=false', '-c:a', 'flac', 'ep02_ru.flac']);
  ffmpeg([...pink(0.9, 3), '-af', 'alimiter=limit=0.97:level=false', '-c:a', 'flac', 'ep03_ru.flac']);
  ffmpeg([
    ...pink(0.03, 4),
    '-f', 'lavfi', '-i', `aevalsrc='0.5*sin(2*PI*997*t)*lt(mod(t\\,3)\\,0.004)':d=${SECONDS}`,
    '-filter_complex', 'amix=inputs=2:normalize=0', '-c:a', 'flac', 'ep04_ru.flac',
  ]);
  ffmpeg([...pink(0.3, 5, 30), '-c:a', 'flac', 'ep05_ru.flac']);
  const whole = path.join(folder, 'ep05_ru.flac');
  truncateSync(whole, Math.floor((statSync(whole).size * 71) / 300));
  ffmpeg(['-f', 'lavfi', '-i', 'anullsrc=r=48000:cl=stereo', '-t', String(SECONDS), '-c:a', 'flac', 'ep06_ru.flac']);
}

/**
 * The output's audio stream `stream` measured by ffmpeg: integrated loudness by its ebur128 filter, and the true
 * peak as the sample peak after resampling to 192 kHz (4× oversampling by ffmpeg's own resampler).
 */
export async function ffmpegLoudness(file, stream) {
  const run = async (filter) =>
    (await execFile('ffmpeg', ['-hide_banner', '-nostats', '-i', file, '-map', `0:a:${stream}`, '-af', filter, '-f', 'null', '-'], { maxBuffer: 64 << 20 })).stderr;
  const ebur = await run('ebur128');
  const integrated = [...ebur.matchAll(/I:\s+(-?[\d.]+) LUFS/g)].pop();
  const stats = await run('aresample=192000:filter_size=64,astats=measure_perchannel=none');
  const peak = [...stats.matchAll(/Peak level dB:\s+(-?[\d.]+|-inf)/g)].pop();
  return { integratedLufs: Number(integrated?.[1]), truePeakDbtp: peak?.[1] === '-inf' ? -Infinity : Number(peak?.[1]) };
}
