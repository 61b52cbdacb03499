// The media and the measures of the channel tests: stems where each channel carries its own tone, made with ffmpeg,
// and each output channel's tone levels read by a Goertzel filter over the decoded samples.
import { execFileSync } from 'node:child_process';

export const RATE = 48000;
export const SECONDS = 3;
/** Each stem's channel and tone (Hz). */
export const STEM_TONES = [['L', 200], ['R', 300], ['C', 400], ['LFE', 50], ['Ls', 500], ['Rs', 600]];

const ffmpeg = (folder, args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args], { cwd: folder });
const sine = (hz, seconds = SECONDS, rate = RATE) => `sine=frequency=${hz}:sample_rate=${rate}:duration=${seconds}`;

export function makeVideo(folder, name) {
  ffmpeg(folder, ['-f', 'lavfi', '-i', `testsrc=size=160x90:rate=25:duration=${SECONDS}`, '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '25', name]);
}

/** Mono WAV stems `<base>_<channel>.wav` of the given channels; `odd` gives one of them another rate. */
export function makeStems(folder, base, channels = STEM_TONES.map(([name]) => name), odd = {}) {
  for (const [name, hz] of STEM_TONES) {
    if (!channels.includes(name)) continue;
    const rate = odd[name] ?? RATE;
    ffmpeg(folder, ['-f', 'lavfi', '-i', sine(hz, SECONDS, rate), '-af', 'volume=2', '-c:a', 'pcm_s16le', `${base}_${name}.wav`]);
  }
}

/** An 8-channel WAV whose channel N (from 1) holds 100·N Hz. */
export function makeEightChannels(folder, name) {
  const inputs = [];
  let merge = '';
  for (let c = 0; c < 8; c += 1) {
    inputs.push('-f', 'lavfi', '-i', sine(100 * (c + 1)));
    merge += `[${c}:a]`;
  }
  ffmpeg(folder, [...inputs, '-filter_complex', `${merge}amerge=inputs=8`, '-c:a', 'pcm_s16le', name]);
}

export function makeMono(folder, name, hz) {
  ffmpeg(folder, ['-f', 'lavfi', '-i', sine(hz), '-af', 'volume=2', '-c:a', 'pcm_s16le', name]);
}

/** The audio stream `index` of a file, decoded to float, one array per channel. */
export function decodeChannels(file, index, channels) {
  const pcm = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-map', `0:a:${index}`, '-f', 'f32le', '-ar', String(RATE), '-'], { maxBuffer: 256 * 1024 * 1024 });
  const samples = new Float32Array(pcm.buffer, pcm.byteOffset, Math.floor(pcm.byteLength / 4));
  const frames = Math.floor(samples.length / channels);
  return Array.from({ length: channels }, (_, c) => {
    const out = new Float32Array(frames);
    for (let i = 0; i < frames; i += 1) out[i] = samples[i * channels + c];
    return out;
  });
}

/** The amplitude of the `hz` tone over one second from the middle of a channel (every tone: whole cycles). */
export function toneAmplitude(samples, hz) {
  const from = Math.floor(samples.length / 3);
  const length = RATE;
  if (samples.length < from + length) return 0;
  const coeff = 2 * Math.cos((2 * Math.PI * hz) / RATE);
  let s1 = 0;
  let s2 = 0;
  for (let i = 0; i < length; i += 1) {
    const s0 = samples[from + i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (2 * Math.sqrt(Math.max(0, s1 * s1 + s2 * s2 - coeff * s1 * s2))) / length;
}

export const db = (ratio) => 20 * Math.log10(ratio);

/** The BS.775 left of a 5.1 downmix: L + 0.7071 C + 0.7071 Ls, as level ratios to L (in dB). */
export const BS775_SIDE_DB = 20 * Math.log10(Math.SQRT1_2);
