// The QC report as one self-contained HTML page: no script, no external resource (styles inline, plots as inline
// SVG), readable offline and printable. Per output: its verdict, the checks with value against limit, the tracks,
// the short-term loudness over the programme with the target band, true peak per channel, silences and clipped
// runs marked on the time axis (labelled with the picture's timecode where it has one), and the file's facts.

import { levelText } from '../planning/loudness';
import { timecodeAt, type QcOutput, type QcReport, type QcStream, type QcTrack, type QcVerdict } from './qcReport';

export interface QcReportTexts {
  title: string;
  profile: string;
  loudnessMode: string;
  measure: string;
  normalise: string;
  ffmpeg: string;
  summary: string;
  verdict: Record<QcVerdict, string>;
  checks: Record<'measurement' | 'loudness' | 'truePeak' | 'clipping' | 'silence' | 'length', string>;
  check: string;
  value: string;
  limit: string;
  output: string;
  size: string;
  sha256: string;
  picture: string;
  tracks: string;
  streams: string;
  streamKind: Record<QcStream['kind'], string>;
  newTrack: string;
  originalTrack: string;
  fromPlan: string;
  track: string;
  language: string;
  layout: string;
  rate: string;
  depth: string;
  offset: string;
  speed: string;
  gain: string;
  length: string;
  truePeakPerChannel: string;
  curve: string;
  silences: string;
  clipped: string;
  subtitles: string;
  chapters: string;
  attachments: string;
  kept: string;
  dropped: string;
  converted: string;
  none: string;
  command: string;
  failedOutputs: string;
  keptAt: string;
  unused: string;
  counts: string;
}

const escape = (text: string): string =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');

const fill = (text: string, values: Record<string, string | number>): string =>
  text.replace(/\{\{(\w+)\}\}/g, (whole, key: string) => (key in values ? String(values[key]) : whole));

const COLOURS: Record<QcVerdict, string> = { pass: '#1f7a3a', warning: '#a86a00', fail: '#b3261e' };

function badge(verdict: QcVerdict, texts: QcReportTexts): string {
  return `<span class="v v-${verdict}">${escape(texts.verdict[verdict])}</span>`;
}

function clock(sec: number): string {
  const s = Math.max(0, Math.round(sec));
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(s / 3600))}:${pad(Math.floor(s / 60) % 60)}:${pad(s % 60)}`;
}

/** The short-term curve with the target band, silences (grey) and clipped runs (red) on the programme's time axis. */
export function loudnessPlot(track: QcTrack, output: QcOutput, target: number, tolerance: number): string {
  const analysis = track.analysis;
  if (analysis === null) return '';
  const width = 760;
  const height = 200;
  const left = 44;
  const right = 10;
  const top = 8;
  const bottom = 34;
  const plotW = width - left - right;
  const plotH = height - top - bottom;
  const duration = Math.max(analysis.durationSec, output.pictureSec, 0.1);
  const yMax = 0;
  const yMin = Math.min(-60, target - 30);
  const x = (sec: number) => left + (Math.min(Math.max(sec, 0), duration) / duration) * plotW;
  const y = (lufs: number) => top + ((yMax - Math.min(Math.max(lufs, yMin), yMax)) / (yMax - yMin)) * plotH;
  const parts: string[] = [];
  parts.push(`<rect x="${left}" y="${top}" width="${plotW}" height="${plotH}" fill="#fafafa" stroke="#999" stroke-width="0.5"/>`);
  for (const span of analysis.silences) {
    parts.push(`<rect x="${x(span.startSec).toFixed(1)}" y="${top}" width="${Math.max(1, x(span.endSec) - x(span.startSec)).toFixed(1)}" height="${plotH}" fill="#d9d9d9"><title>silence ${clock(span.startSec)}–${clock(span.endSec)}</title></rect>`);
  }
  parts.push(`<rect x="${left}" y="${y(target + tolerance).toFixed(1)}" width="${plotW}" height="${Math.max(1, y(target - tolerance) - y(target + tolerance)).toFixed(1)}" fill="#2e7d32" fill-opacity="0.18"/>`);
  parts.push(`<line x1="${left}" x2="${left + plotW}" y1="${y(target).toFixed(1)}" y2="${y(target).toFixed(1)}" stroke="#2e7d32" stroke-width="1" stroke-dasharray="4 3"/>`);
  for (let level = Math.ceil(yMin / 10) * 10; level <= yMax; level += 10) {
    parts.push(`<text x="${left - 4}" y="${(y(level) + 3).toFixed(1)}" font-size="9" text-anchor="end" fill="#555">${escape(levelText(level).replace('.0', ''))}</text>`);
  }
  const step = analysis.shortTermStepSec > 0 ? analysis.shortTermStepSec : 0.1;
  let path = '';
  let pen = false;
  analysis.shortTerm.forEach((value, index) => {
    if (value === null) {
      pen = false;
      return;
    }
    path += `${pen ? 'L' : 'M'}${x((index + 1) * step).toFixed(1)} ${y(value).toFixed(1)} `;
    pen = true;
  });
  if (path !== '') parts.push(`<path d="${path.trim()}" fill="none" stroke="#1a4f9c" stroke-width="1.2"/>`);
  for (const run of analysis.clippedRuns) {
    parts.push(`<line x1="${x(run.startSec).toFixed(1)}" x2="${x(run.startSec).toFixed(1)}" y1="${top}" y2="${top + plotH}" stroke="#b3261e" stroke-width="1.5"><title>clipped ${clock(run.startSec)}, channel ${run.channel + 1}</title></line>`);
  }
  const ticks = 6;
  for (let i = 0; i <= ticks; i += 1) {
    const sec = (duration * i) / ticks;
    const tc = timecodeAt(output.picture?.timecode, output.picture?.fps ?? 0, sec);
    const tx = x(sec).toFixed(1);
    parts.push(`<line x1="${tx}" x2="${tx}" y1="${top + plotH}" y2="${top + plotH + 4}" stroke="#555"/>`);
    parts.push(`<text x="${tx}" y="${top + plotH + 15}" font-size="9" text-anchor="middle" fill="#333">${escape(clock(sec))}</text>`);
    if (tc !== null) parts.push(`<text x="${tx}" y="${top + plotH + 27}" font-size="9" text-anchor="middle" fill="#777">${escape(tc)}</text>`);
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} ${height}" width="100%" role="img" aria-label="short-term loudness">${parts.join('')}</svg>`;
}

function trackSection(track: QcTrack, output: QcOutput, report: QcReport, texts: QcReportTexts): string {
  const analysis = track.analysis;
  const rows = track.checks
    .map((check) => `<tr><td>${escape(texts.checks[check.check])}</td><td>${badge(check.verdict, texts)}</td><td>${escape(check.value)}</td><td>${escape(check.limit)}</td></tr>`)
    .join('');
  const facts = [
    [texts.language, track.language],
    [texts.layout, track.channels === null ? '—' : String(track.channels)],
    [texts.rate, track.sampleRate === null ? '—' : `${track.sampleRate} Hz`],
    [texts.depth, track.bitDepth === null ? '—' : `${track.bitDepth} bit`],
    [texts.offset, `${track.offsetMs} ms`],
    [texts.speed, track.speed ?? '1'],
    [texts.gain, track.gainDb === undefined ? '—' : `${track.gainDb > 0 ? '+' : ''}${track.gainDb.toFixed(2)} dB`],
    [texts.length, `${track.durationSec === null ? '—' : track.durationSec.toFixed(2)} s / ${output.pictureSec.toFixed(2)} s`],
  ]
    .map(([label, value]) => `<span class="f"><b>${escape(label!)}</b> ${escape(value!)}</span>`)
    .join(' ');
  const peaks =
    analysis === null
      ? ''
      : `<p><b>${escape(texts.truePeakPerChannel)}:</b> ${analysis.perChannel
          .map((channel) => `${escape(channel.position)} ${channel.truePeakDbtp === null ? '—' : escape(levelText(channel.truePeakDbtp))} dBTP`)
          .join(' · ')}</p>`;
  const spans =
    analysis === null
      ? ''
      : `<p><b>${escape(texts.silences)}:</b> ${analysis.silences.length === 0 ? '0' : analysis.silences.map((s) => `${clock(s.startSec)}–${clock(s.endSec)}`).join(', ')} · <b>${escape(texts.clipped)}:</b> ${analysis.clippedRunCount}</p>`;
  return `<section class="track"><h3>${escape(fill(texts.track, { number: track.position }))} ${badge(track.verdict, texts)} <span class="file">${escape(track.file)}</span></h3>
<p>${facts}</p>
<table><thead><tr><th>${escape(texts.check)}</th><th></th><th>${escape(texts.value)}</th><th>${escape(texts.limit)}</th></tr></thead><tbody>${rows}</tbody></table>
${analysis === null ? '' : `<figure><figcaption>${escape(texts.curve)}</figcaption>${loudnessPlot(track, output, report.profile.targetLufs, report.profile.toleranceLu)}</figure>`}
${peaks}${spans}</section>`;
}

/** A stream's details as a line: "aac · 48000 Hz · 2 ch (stereo) · 24 bit · ger", "h264 · 1920×1080 · 25 fps". */
export function streamDetails(stream: QcStream): string {
  const parts = [stream.codec ?? '?'];
  if (stream.width !== undefined && stream.height !== undefined) parts.push(`${stream.width}×${stream.height}`);
  if (stream.frameRate !== undefined) parts.push(`${Number(stream.frameRate.toFixed(3))} fps`);
  if (stream.sampleRate !== undefined) parts.push(`${stream.sampleRate} Hz`);
  if (stream.channels !== undefined) parts.push(`${stream.channels} ch${stream.channelLayout === undefined ? '' : ` (${stream.channelLayout})`}`);
  if (stream.bitDepth !== undefined) parts.push(`${stream.bitDepth} bit`);
  if (stream.language !== undefined) parts.push(stream.language);
  return parts.join(' · ');
}

function streamRows(output: QcOutput, texts: QcReportTexts): string {
  const role = (stream: QcStream) => (stream.role === 'new' ? texts.newTrack : stream.role === 'original' ? texts.originalTrack : '');
  const rows = output.streams.map(
    (stream, at) =>
      `<tr><td>${stream.index ?? at}</td><td>${escape(texts.streamKind[stream.kind])}</td><td>${escape(streamDetails(stream))}</td><td>${escape(role(stream))}${stream.from === 'plan' ? ` <span class="small">(${escape(texts.fromPlan)})</span>` : ''}</td></tr>`,
  );
  return `<table class="streams"><tbody>${rows.join('')}</tbody></table>`;
}

function outputSection(output: QcOutput, report: QcReport, texts: QcReportTexts): string {
  const picture = output.picture;
  const subtitles =
    output.subtitles.length === 0
      ? texts.none
      : output.subtitles
          .map((s) => `#${s.index + 1} ${s.action === 'convert' ? `${texts.converted} → ${s.codec ?? ''}` : s.action === 'drop' ? texts.dropped : texts.kept}`)
          .join(', ');
  const word = (state: 'kept' | 'dropped' | 'none') => (state === 'kept' ? texts.kept : state === 'dropped' ? texts.dropped : texts.none);
  return `<section class="output"><h2>${badge(output.verdict, texts)} ${escape(output.path)}</h2>
<table class="facts"><tbody>
<tr><th>${escape(texts.size)}</th><td>${output.sizeBytes === null ? '—' : `${output.sizeBytes.toLocaleString('en-US')} B`}</td></tr>
<tr><th>${escape(texts.sha256)}</th><td class="mono">${escape(output.sha256 ?? '—')}</td></tr>
<tr><th>${escape(texts.picture)}</th><td>${picture === null ? '—' : escape(`${picture.codec} ${picture.width}×${picture.height} ${picture.fps.toFixed(3)} fps${picture.timecode === undefined ? '' : `, TC ${picture.timecode}`}`)}</td></tr>
<tr><th>${escape(texts.streams)}</th><td>${streamRows(output, texts)}</td></tr>
<tr><th>${escape(texts.subtitles)}</th><td>${escape(subtitles)}</td></tr>
<tr><th>${escape(texts.chapters)}</th><td>${escape(word(output.chapters))}</td></tr>
<tr><th>${escape(texts.attachments)}</th><td>${escape(word(output.attachments))}</td></tr>
${output.ffmpegArgs === undefined ? '' : `<tr><th>${escape(texts.command)}</th><td class="mono small">${escape(output.ffmpegArgs.join(' '))}</td></tr>`}
</tbody></table>
${output.tracks.map((track) => trackSection(track, output, report, texts)).join('\n')}</section>`;
}

const STYLE = `body{font:13px/1.45 system-ui,sans-serif;color:#111;margin:24px auto;max-width:820px;padding:0 12px}
h1{font-size:20px;margin:0 0 4px}h2{font-size:15px;margin:18px 0 6px;word-break:break-all}h3{font-size:13px;margin:12px 0 4px}
table{border-collapse:collapse;margin:4px 0;width:100%}td,th{border:1px solid #ccc;padding:3px 6px;text-align:left;vertical-align:top}
.facts th{width:130px;background:#f3f3f3}.mono{font-family:ui-monospace,monospace;word-break:break-all}.small{font-size:11px}
.v{display:inline-block;padding:0 6px;border-radius:3px;color:#fff;font-size:11px;font-weight:600}
${(Object.keys(COLOURS) as QcVerdict[]).map((v) => `.v-${v}{background:${COLOURS[v]}}`).join('')}
.f{margin-right:10px;white-space:nowrap}.file{font-weight:normal;color:#555;word-break:break-all}
figure{margin:6px 0}figcaption{font-size:11px;color:#555}section.output{border-top:2px solid #333;margin-top:18px;page-break-inside:avoid}
@media print{body{margin:0;max-width:none}section.track{page-break-inside:avoid}}`;

/** The whole page. */
export function buildQcHtml(report: QcReport, texts: QcReportTexts, meta: { version: string; createdAt: string }): string {
  const profile = report.profile;
  const profileText = `${texts.profile}: ${profile.id} — ${levelText(profile.targetLufs)} LUFS ±${profile.toleranceLu.toFixed(1)} LU, ≤ ${levelText(profile.truePeakCeilingDbtp)} dBTP`;
  const failed =
    report.failed.length === 0
      ? ''
      : `<h2>${escape(texts.failedOutputs)}</h2><ul>${report.failed.map((f) => `<li>${escape(f.path)}${f.keptAt === undefined ? '' : ` — ${escape(texts.keptAt)} ${escape(f.keptAt)}`}${f.error === undefined ? '' : `<br><span class="small">${escape(f.error)}</span>`}</li>`).join('')}</ul>`;
  const unused = report.unused.length === 0 ? '' : `<h2>${escape(texts.unused)}</h2><ul>${report.unused.map((file) => `<li>${escape(file)}</li>`).join('')}</ul>`;
  return `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1">
<title>${escape(texts.title)}</title><style>${STYLE}</style></head><body>
<h1>${escape(texts.title)}</h1>
<p>TrackWeld ${escape(meta.version)} · ${escape(meta.createdAt)} · ${escape(texts.ffmpeg)} ${escape(report.ffmpegVersion || '—')}</p>
<p><b>${escape(profileText)}</b> · ${escape(texts.loudnessMode)}: ${escape(report.loudness === 'normalise' ? texts.normalise : texts.measure)}</p>
<p>${escape(fill(texts.counts, report.counts))}</p>
${report.outputs.map((output) => outputSection(output, report, texts)).join('\n')}
${failed}${unused}
</body></html>
`;
}
