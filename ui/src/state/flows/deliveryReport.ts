// Writing the delivery report of a finished run: each output's timecode is taken from its check or probed again,
// the version is asked for when not known yet, and the text built by rules/report is written next to the outputs.

import { backendBridge } from '../backend/bridge';
import { buildDeliveryReport, reportFileName, type TimecodeCheck } from '../rules/delivery/report';
import { joinPath } from '../rules/naming/paths';
import type { ReportTexts } from '../rules/delivery/reportTexts';
import type { ExecutionPlan, VideoProbe } from '../rules/types';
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

/**
 * Writes the report of a finished run into its output folder. Resolves once the version is known and every
 * output has been checked; the write itself goes on behind and reports a failure as a warning.
 */
export async function makeDeliveryReport(
  plan: ExecutionPlan,
  outputFolder: string,
  context: ReportContext,
): Promise<void> {
  const time = context.now();
  const probes = context.probes ?? createLimiter(() => 1);
  const [version, checks] = await Promise.all([reportVersion(context.appVersion), timecodeChecks(plan, probes)]);
  const text = buildDeliveryReport(plan, context.texts, version, time, checks);
  const path = joinPath(outputFolder, reportFileName(time));
  backendBridge.writeTextFile(path, text).catch(() => context.warn('report.writeError', REPORT_WARNING_MS));
}

export const REPORT_WARNING_MS = 5000;
