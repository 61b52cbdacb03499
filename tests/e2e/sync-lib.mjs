// The media and the measurement of the sync tests: a season whose episodes' own mix is a bed of music and effects
// plus English speech, with Russian dubs that share the bed under other speech — one starting later, one earlier,
// one made 25025/24000 faster (a 25 fps master under a 23.976 fps picture) — and a dub of another episode's bed;
// all made here with sox, espeak-ng and ffmpeg. And the measure of the truth: where a track's material lies
// against the kept original's on an output's timeline, by a correlation of their envelopes computed here.
import { execFileSync } from 'node:child_process';
import { execFile as execFileCallback } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';

const execFile = promisify(execFileCallback);
export const EPISODE_SEC = 24;
/** Each dub's truth: where its first sample lands on the picture (ms), and its speed against the picture. */
export const DUBS = {
  ep01: { offsetMs: 700, speed: null },
  ep02: { offsetMs: -1200, speed: null },
  ep03: { offsetMs: 0, speed: '25025/24000' },
};
const LINES = {
  en: ['The harbour was quiet when the ship came in.', 'Nobody on the pier had seen her for ten years.', 'She carried no flag and no name.'],
  ru: ['Гавань была тиха, когда пришёл корабль.', 'Никто на пирсе не видел его десять лет.', 'У него не было ни флага, ни имени.'],
};

/**
 * ep0N.mkv (H.264 at 24000/1001 fps, its own mix in AAC) and ep0N_ru.flac for each of `episodes` (of DUBS: 1 to
 * 3); with `strayFor`, ep0M_en.flac: a dub made on the first episode's bed, which does not belong to episode M.
 */
export function makeSyncSeason(folder, { episodes = [1, 2, 3], strayFor = 2 } = {}) {
  const run = (program, args) => execFileSync(program, args, { cwd: folder, stdio: ['ignore', 'ignore', 'pipe'] });
  const ffmpeg = (args) => run('ffmpeg', ['-v', 'error', '-y', ...args]);
  const speech = (file, voice, lines) => {
    // Lines spread over the episode: a second of quiet, then a line every seven seconds.
    const parts = lines.map((line, n) => {
      const part = `${file}.${n}.wav`;
      run('espeak-ng', ['-v', voice, '-s', '150', '-w', part, line]);
      return part;
    });
    const inputs = parts.flatMap((part) => ['-i', part]);
    const delays = parts.map((_, n) => `[${n}:a]aresample=48000,adelay=delays=${1000 + 7000 * n}:all=1[s${n}]`).join(';');
    const mix = `${delays};${parts.map((_, n) => `[s${n}]`).join('')}amix=inputs=${parts.length}:normalize=0,apad,atrim=end=${EPISODE_SEC},aformat=channel_layouts=mono`;
    ffmpeg([...inputs, '-filter_complex', mix, '-ar', '48000', file]);
  };
  const bed = (n) => {
    // Music and effects: pink noise in bursts that start and stop on an irregular grid, under two tones, each
    // episode with its own noise and its own pattern.
    const file = `bed${n}.wav`;
    const gate = `gt(mod(floor(t*11.3)*${[7919, 104729, 1299709][n - 1]}+${n * 5},13),5)`;
    ffmpeg([
      '-f', 'lavfi', '-i', `anoisesrc=d=${EPISODE_SEC}:c=pink:r=48000:a=0.5:seed=${1000 + n}`,
      '-f', 'lavfi', '-i', `aevalsrc='0.08*sin(2*PI*${180 + 20 * n}*t)+0.05*sin(2*PI*${660 + 40 * n}*t)':s=48000:d=${EPISODE_SEC}`,
      '-filter_complex', `[0:a]volume='${gate}':eval=frame[g];[g][1:a]amix=inputs=2:normalize=0`,
      '-ac', '1', file,
    ]);
    return file;
  };
  const mixOf = (bedFile, speechFile, out) =>
    ffmpeg(['-i', bedFile, '-i', speechFile, '-filter_complex', '[0:a][1:a]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo', '-ar', '48000', out]);

  const beds = new Map();
  for (const n of episodes) {
    const ep = `ep${String(n).padStart(2, '0')}`;
    beds.set(n, bed(n));
    speech(`${ep}_en_speech.wav`, 'en', LINES.en);
    speech(`${ep}_ru_speech.wav`, 'ru', LINES.ru);
    mixOf(beds.get(n), `${ep}_en_speech.wav`, `${ep}_mix.wav`);
    ffmpeg([
      '-f', 'lavfi', '-i', `testsrc=size=160x90:rate=24000/1001:duration=${EPISODE_SEC}`, '-i', `${ep}_mix.wav`,
      '-map', '0:v', '-map', '1:a', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '24', '-c:a', 'aac', '-b:a', '192k',
      '-metadata:s:a:0', 'language=eng', `${ep}.mkv`,
    ]);
    // The dub: the same bed under Russian speech, a little quieter, then placed as its truth says.
    mixOf(beds.get(n), `${ep}_ru_speech.wav`, `${ep}_dubmix.wav`);
    const { offsetMs, speed } = DUBS[ep];
    const dub = `${ep}_ru.flac`;
    if (offsetMs > 0) {
      // Starts later: the dub's first 0.7 s of material is not in it.
      ffmpeg(['-i', `${ep}_dubmix.wav`, '-af', `atrim=start=${offsetMs / 1000},asetpts=N/SR/TB,volume=0.8`, dub]);
    } else if (offsetMs < 0) {
      // Starts earlier: a slate tone and silence before the material.
      ffmpeg([
        '-f', 'lavfi', '-i', `sine=f=1000:d=0.4:r=48000`, '-i', `${ep}_dubmix.wav`,
        '-filter_complex', `[0:a]aformat=channel_layouts=stereo,apad=whole_dur=${-offsetMs / 1000}[slate];[slate][1:a]concat=n=2:v=0:a=1,volume=0.8`,
        dub,
      ]);
    } else {
      run('sox', [`${ep}_dubmix.wav`, `${ep}_fast.wav`, 'speed', '1.04270833333333333']);
      ffmpeg(['-i', `${ep}_fast.wav`, '-af', 'volume=0.8', dub]);
    }
  }
  if (strayFor !== null && strayFor !== episodes[0]) {
    // Another episode's dub under this one's name: the first episode's bed, with this one's speech.
    const ep = `ep${String(strayFor).padStart(2, '0')}`;
    mixOf(beds.get(episodes[0]), `${ep}_ru_speech.wav`, 'stray_mix.wav');
    ffmpeg(['-i', 'stray_mix.wav', `${ep}_en.flac`]);
  }
}

/** One audio stream of a file as 1 ms bins of its level, on the file's timeline from 0 (a later start is silence). */
export async function envelope(file, audioIndex) {
  const { stdout } = await execFile(
    'ffmpeg',
    ['-nostdin', '-v', 'error', '-i', file, '-map', `0:a:${audioIndex}`, '-af', 'aresample=async=1:first_pts=0', '-ac', '1', '-ar', '8000', '-f', 's16le', '-'],
    { encoding: 'buffer', maxBuffer: 256 * 1024 * 1024 },
  );
  const samples = new Int16Array(stdout.buffer, stdout.byteOffset, Math.floor(stdout.length / 2));
  const bins = new Float64Array(Math.floor(samples.length / 8));
  for (let i = 0; i < bins.length * 8; i += 1) bins[i >> 3] += Math.abs(samples[i]);
  return bins;
}

/**
 * Where `track`'s material lies against `reference`'s around `atSec` (a 3 s stretch, lags ±80 ms): the lag in ms
 * (positive: later) and the normalised correlation there.
 */
export function lagAt(reference, track, atSec, searchMs = 80, lengthMs = 3000) {
  const from = Math.round(atSec * 1000);
  let best = { lagMs: 0, score: -1 };
  for (let lag = -searchMs; lag <= searchMs; lag += 1) {
    let dot = 0;
    let a2 = 0;
    let b2 = 0;
    for (let i = from; i < from + lengthMs; i += 1) {
      const j = i - lag;
      if (i >= track.length || j < 0 || j >= reference.length) continue;
      dot += track[i] * reference[j];
      a2 += track[i] * track[i];
      b2 += reference[j] * reference[j];
    }
    const score = a2 > 0 && b2 > 0 ? dot / Math.sqrt(a2 * b2) : 0;
    if (score > best.score) best = { lagMs: lag, score };
  }
  return best;
}

/** The lags of an output's new track `index` against its kept original (the last audio stream) at its start, middle and end. */
export async function trackLags(output, index, originalIndex, endSec = EPISODE_SEC) {
  const [reference, track] = [await envelope(output, originalIndex), await envelope(output, index)];
  return [2, endSec / 2 - 1.5, endSec - 4].map((at) => ({ at, ...lagAt(reference, track, at) }));
}

export const mediaPath = (folder, name) => path.join(folder, name);
