// The planner benchmarks' workload, shared by the Node run (planner.bench.mjs) and the browser-engine run
// (planner.engines.mjs): tasks of 10 videos x 10 audios with every file probed, and the settings they are planned
// with. Plain JavaScript with no Node or browser API, so the same file runs in either.

const videoProbe = (i) => ({
  durationSec: 90 + (i % 7), videoCodec: 'h264', fps: 25, width: 1920, height: 1080, pixelFormat: 'yuv420p',
  hasSubtitles: false, hasChapters: false, attachedPics: 0, hasDataStreams: false, nonTimecodeDataStreams: 0,
  attachmentStreams: 0,
});
const audioProbe = (i) => ({ durationSec: 88 + (i % 5), codec: i % 2 ? 'pcm_s24le' : 'aac', sampleRate: 48000, bitDepth: 24, channels: 2 });

function entry(newId, path, probe) {
  const filename = path.split('/').pop();
  const dot = filename.lastIndexOf('.');
  return { id: newId(), path, filename, stem: filename.slice(0, dot), ext: filename.slice(dot + 1), status: 'ok', addedAtMs: 0, enabled: true, probe };
}

/** `taskCount` tasks of 10 videos x 10 audios: 100 operations each. */
export function makeTasks(taskCount, newId) {
  return Array.from({ length: taskCount }, (_, t) => ({
    id: newId(), index: t, enabled: true,
    videos: Array.from({ length: 10 }, (_, v) => entry(newId, `/Volumes/Work/Job ${t}/video/Reel_${t}_${v}.${v % 2 ? 'mp4' : 'mov'}`, videoProbe(v))),
    audios: Array.from({ length: 10 }, (_, a) => entry(newId, `/Volumes/Work/Job ${t}/audio/mix_${t}_${a}.wav`, audioProbe(a))),
    pairingStrategy: 'cross_product', expectedOutputCount: 100, status: 'ready',
  }));
}

const replace = { enabled: true, from: '_', to: ' ' };

/** A formula that exercises every kind of work: names with replacements, a counter by source file, date, duration. */
export const settings = {
  schemaVersion: '1.0',
  formula: ['video', 'separator', 'audio', 'separator', 'counter', 'separator', 'today', 'separator', 'duration'].map((id, i) => ({ id, uid: `u${i}` })),
  tokenSettings: {
    separator: { char: '_' }, counter: { start: 1, step: 1, padding: 3, scope: 'per-source-video' },
    today: { format: 'YYyMMmDDd', customFormat: '' }, duration: { format: 'hms', source: 'effective' },
    fps: { format: 'with_suffix', source: 'video' }, prjName: { mode: 'custom', customText: 'NAME', sourceFile: 'video' },
    customText1: { text: '' }, customText2: { text: '' },
    video: { wrapInParens: false, replaceSpaces: ' ', replace }, audio: { wrapInParens: false, replaceSpaces: ' ', replace },
  },
  outputMode: 'near_audio', customOutputPath: '', durationMode: 'longest', longestExtensionMode: 'natural',
  audioPolicy: 'auto', forcedTranscodeBitrateKbps: 256, forcedTranscodeCodec: 'aac', conflictPolicy: 'block',
};

/** The settings a new user starts with: Video _ Audio, shortest (no duration notes). */
export const defaultsLike = {
  ...settings,
  formula: ['video', 'separator', 'audio'].map((id, i) => ({ id, uid: `d${i}` })),
  tokenSettings: { ...settings.tokenSettings, counter: { ...settings.tokenSettings.counter, scope: 'per-task' } },
  durationMode: 'shortest',
};

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}
