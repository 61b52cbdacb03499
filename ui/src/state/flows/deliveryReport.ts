// Writing the delivery report of a finished run: each output's timecode is taken from its check or probed again,
// the version is asked for when not known yet, and the text built by rules/report is written next to the outputs.

import { backendBridge } from '../backend/bridge';
import { buildDeliveryReport, reportFileName, type TimecodeCheck } from '../rules/delivery/report';
import { buildQcReport, qcReportJson, type OutputReading, type QcAnalysis, type WrittenReport } from '../rules/delivery/qcReport';
import { buildQcHtml } from '../rules/delivery/qcReportHtml';
import { deliveryProfileOf } from '../rules/planning/loudness';
import { joinPath } from '../rules/naming/paths';
import type { ReportTexts } from '../rules/delivery/reportTexts';
import type { ExecutionPlan, ReplacementOperation, VideoProbe } from '../rules/types';
import { createLimiter, type Limiter } from './probeLimiter';

/** What making a report needs from the rest of the UI; the backend is reached through backendBridge. */
export interface ReportContext {
  /** The current time (local time is taken from it). */
  now: () => Date;
  /** The store's `appVersion` at the end of the run ("" when not known yet). */
  appVersion: string;
  /** The report's language. */
  texts: ReportTexts;
  /** Shows the write failure. */
  warn: (i18nKey: string, ttlMs: number) => void;
  /** The store's probe limiter (fileIntake's probeLimiterOf); without it the outputs are probed one at a time. */
  probes?: Limiter;
}

/**
 * What the report tells of each delivered output's timecode. Only an output whose source has one needs telling; the
 * check made at the end of its operation has read it already: the facts of its operation-completed event say
 * whether the output holds one and, where the source has one, its value. Only outputs whose facts do not say (an
 * event from an older backend, an output never checked) are probed, through the one probe limiter, so a report of
 * hundreds of outputs never starts more probes at once than the file analysis does.
 */
async function timecodeChecks(plan: ExecutionPlan, probes: Limiter): Promise<Record<string, TimecodeCheck>> {
  // An output kept as already complete is read as a written one is: the report tells of what was delivered.
  const delivered = plan.operations.filter((operation) => operation.status === 'success' || operation.status === 'skipped');
  const checks: Record<string, TimecodeCheck> = {};
  const probing: Promise<void>[] = [];
  for (const operation of delivered) {
    if (operation.source.video.probe?.timecode === undefined) continue;
    const facts = operation.outputCheck?.facts;
    if (facts !== undefined && (!facts.hasTimecode || facts.timecode !== undefined)) {
      checks[operation.id] = facts.timecode === undefined ? { checked: true } : { checked: true, timecode: facts.timecode };
      continue;
    }
    probing.push(
      probes
        .run(() => backendBridge.probeVideo<VideoProbe>(operation.output.fullPath))
        .then(
          (probe) => {
            if (typeof probe !== 'object' || probe === null) {
              checks[operation.id] = { checked: false };
              return;
            }
            const timecode = probe.timecode;
            checks[operation.id] = typeof timecode === 'string' && timecode !== '' ? { checked: true, timecode } : { checked: true };
          },
          () => {
            checks[operation.id] = { checked: false };
          },
        ),
    );
  }
  await Promise.all(probing);
  return checks;
}

async function reportVersion(known: string): Promise<string> {
  if (known !== '') return known;
  try {
    const version = await backendBridge.getAppVersion();
    return typeof version === 'string' ? version : '';
  } catch {
    return '';
  }
}


const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** The figures the report reads of an analyze_audio answer; null when the answer cannot be read. */
export function qcAnalysisOf(reply: unknown): QcAnalysis | null {
  if (typeof reply !== 'object' || reply === null) return null;
  const r = reply as Record<string, unknown>;
  if (!finite(r.durationSec) || !finite(r.channels) || !finite(r.sampleRate)) return null;
  const num = (value: unknown) => (finite(value) ? value : null);
  const list = <T>(value: unknown, keep: (item: Record<string, unknown>) => T | null): T[] =>
    Array.isArray(value) ? value.flatMap((item) => (typeof item === 'object' && item !== null ? [keep(item as Record<string, unknown>)].filter((x): x is T => x !== null) : [])) : [];
  const span = (item: Record<string, unknown>) => (finite(item.startSec) && finite(item.endSec) ? { startSec: item.startSec, endSec: item.endSec } : null);
  return {
    integratedLufs: num(r.integratedLufs),
    loudnessRangeLu: num(r.loudnessRangeLu),
    truePeakDbtp: num(r.truePeakDbtp),
    samplePeakDbfs: num(r.samplePeakDbfs),
    channels: r.channels,
    sampleRate: r.sampleRate,
    durationSec: r.durationSec,
    silent: r.silent === true,
    tooShortToGate: r.tooShortToGate === true,
    clippedRunCount: finite(r.clippedRunCount) ? r.clippedRunCount : 0,
    clippedRuns: list(r.clippedRuns, (item) => {
      const s = span(item);
      return s === null ? null : { ...s, channel: finite(item.channel) ? item.channel : 0 };
    }),
    silenceCount: finite(r.silenceCount) ? r.silenceCount : 0,
    silences: list(r.silences, span),
    shortTerm: Array.isArray(r.shortTerm) ? r.shortTerm.map((value) => (finite(value) ? value : null)) : [],
    shortTermStepSec: finite(r.shortTermStepSec) && r.shortTermStepSec > 0 ? r.shortTermStepSec : 0.1,
    perChannel: list(r.perChannel, (item) => ({ position: typeof item.position === 'string' ? item.position : '?', truePeakDbtp: num(item.truePeakDbtp) })),
  };
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : typeof error === 'object' && error !== null && 'message' in error ? String((error as { message: unknown }).message) : String(error));

// Outputs read as soon as their operation ended, while the rest of the run goes on, by operation id and path.
const early = new Map<string, Promise<OutputReading>>();
const earlyKey = (operation: ReplacementOperation) => `${operation.id}\n${operation.output.fullPath}`;

/**
 * Starts reading one output for its QC the moment its operation succeeded (under a delivery profile), so the
 * measurements run beside the batch's other operations instead of after all of them; the report takes it up.
 */
export function readOutputEarly(plan: ExecutionPlan, operation: ReplacementOperation, probes: Limiter): void {
  if (deliveryProfileOf(plan.settingsSnapshot) === null || early.has(earlyKey(operation))) return;
  if (early.size > 10000) early.clear();
  early.set(earlyKey(operation), readOutput(operation, probes));
}

/**
 * The output's picture: from the facts its check read at the end of its operation (its size, rate and timecode,
 * read one way whatever the container), else probed again.
 */
async function pictureOf(operation: ReplacementOperation, probes: Limiter): Promise<OutputReading['picture']> {
  const facts = operation.outputCheck?.facts;
  const held = facts?.streams?.find((stream) => stream.kind === 'video' && stream.coverArt !== true);
  if (facts !== undefined && held?.codec !== undefined && held.width !== undefined && held.height !== undefined && held.frameRate !== undefined) {
    // A timecode the check knows is there but could not name is asked of the probe.
    if (!facts.hasTimecode || facts.timecode !== undefined) {
      return { codec: held.codec, width: held.width, height: held.height, fps: held.frameRate, ...(facts.timecode === undefined ? {} : { timecode: facts.timecode }) };
    }
  }
  return probes.run(() => backendBridge.probeVideo<VideoProbe>(operation.output.fullPath)).then(
    (probe) => {
      if (typeof probe !== 'object' || probe === null) return null;
      const timecode = probe.timecode ?? facts?.timecode;
      return { codec: probe.videoCodec, width: probe.width, height: probe.height, fps: probe.fps, ...(timecode ? { timecode } : {}) };
    },
    () => null,
  );
}

async function readOutput(operation: ReplacementOperation, probes: Limiter): Promise<OutputReading> {
  const path = operation.output.fullPath;
  const trackCount = operation.audioTracks?.length ?? 1;
  const [digest, picture, ...tracks] = await Promise.all([
    probes.run(() => backendBridge.fileDigest(path)).then((d) => (finite(d?.sizeBytes) && typeof d.sha256 === 'string' ? d : null), () => null),
    pictureOf(operation, probes),
    ...Array.from({ length: trackCount }, (_, k) =>
      probes.run(() => backendBridge.analyzeAudio(path, k)).then(
        (reply) => {
          const analysis = qcAnalysisOf(reply);
          return analysis === null ? { error: 'unreadable answer' } : { analysis };
        },
        (error: unknown) => ({ error: messageOf(error) }),
      ),
    ),
  ]);
  return { digest, picture, tracks: tracks as OutputReading['tracks'] };
}

/**
 * Each delivered output read again for its QC: its size and SHA-256, its picture, and each new track measured
 * from the file as delivered (the output's audio stream k is its k-th new track). All through the one limiter;
 * an output already read while the run went on is not read twice.
 */
async function readOutputs(plan: ExecutionPlan, probes: Limiter): Promise<Record<string, OutputReading>> {
  const readings: Record<string, OutputReading> = {};
  const delivered = plan.operations.filter((operation) => operation.status === 'success' || operation.status === 'skipped');
  await Promise.all(
    delivered.map(async (operation) => {
      const key = earlyKey(operation);
      const reading = early.get(key) ?? readOutput(operation, probes);
      early.delete(key);
      readings[operation.id] = await reading;
    }),
  );
  return readings;
}

async function ffmpegVersion(): Promise<string> {
  try {
    const status = await backendBridge.getFfmpegStatus();
    return typeof status?.version === 'string' ? status.version : '';
  } catch {
    return '';
  }
}

/**
 * Writes the report of a finished run into its output folder. Resolves once the version is known and every
 * output has been checked (under a delivery profile: measured and hashed too); the writes themselves go on behind
 * and report a failure as a warning. Under a profile the HTML page and its JSON twin go beside the text.
 */
export async function makeDeliveryReport(
  plan: ExecutionPlan,
  outputFolder: string,
  context: ReportContext,
): Promise<WrittenReport> {
  const time = context.now();
  const probes = context.probes ?? createLimiter(() => 1);
  const withQc = deliveryProfileOf(plan.settingsSnapshot) !== null;
  const [version, checks, readings, ffmpeg] = await Promise.all([
    reportVersion(context.appVersion),
    timecodeChecks(plan, probes),
    withQc ? readOutputs(plan, probes) : Promise.resolve({}),
    withQc ? ffmpegVersion() : Promise.resolve(''),
  ]);
  const qc = withQc ? buildQcReport(plan, readings, ffmpeg) : null;
  const text = buildDeliveryReport(plan, context.texts, version, time, checks, qc);
  const name = reportFileName(time);
  const path = joinPath(outputFolder, name);
  const failed = () => context.warn('report.writeError', REPORT_WARNING_MS);
  backendBridge.writeTextFile(path, text).catch(failed);
  if (qc === null) return { path };
  const stem = name.replace(/\.txt$/, '');
  const htmlPath = joinPath(outputFolder, `${stem}.html`);
  const jsonPath = joinPath(outputFolder, `${stem}.json`);
  const meta = { version, createdAt: time.toISOString() };
  backendBridge.writeTextFile(htmlPath, buildQcHtml(qc, context.texts.qc, meta)).catch(failed);
  backendBridge.writeTextFile(jsonPath, qcReportJson(qc, meta)).catch(failed);
  return { path, htmlPath, jsonPath, qc: { counts: qc.counts, outputs: qc.outputs.map((output) => ({ path: output.path, verdict: output.verdict })) } };
}

export const REPORT_WARNING_MS = 5000;
