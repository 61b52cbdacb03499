// Writing the delivery report of a finished run: the outputs are probed again for their timecode, the version is
// asked for when not known yet, and the text built by rules/report is written next to the outputs.

import { backendBridge } from '../backend/bridge';
import { buildDeliveryReport, reportFileName, type TimecodeCheck } from '../rules/report';
import { joinPath } from '../rules/paths';
import type { ReportTexts } from '../rules/reportTexts';
import type { ExecutionPlan, VideoProbe } from '../rules/types';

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
}

async function probeTimecodes(plan: ExecutionPlan): Promise<Record<string, TimecodeCheck>> {
  // An output kept as already complete is read as a written one is: the report tells of what was delivered.
  const successes = plan.operations.filter((operation) => operation.status === 'success' || operation.status === 'skipped');
  const results = await Promise.allSettled(
    successes.map((operation) => backendBridge.probeVideo<VideoProbe>(operation.output.fullPath)),
  );
  const checks: Record<string, TimecodeCheck> = {};
  results.forEach((result, index) => {
    const id = successes[index]!.id;
    if (result.status === 'rejected' || typeof result.value !== 'object' || result.value === null) {
      checks[id] = { checked: false };
      return;
    }
    const timecode = result.value.timecode;
    checks[id] = typeof timecode === 'string' && timecode !== '' ? { checked: true, timecode } : { checked: true };
  });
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
  const [version, checks] = await Promise.all([reportVersion(context.appVersion), probeTimecodes(plan)]);
  const text = buildDeliveryReport(plan, context.texts, version, time, checks);
  const path = joinPath(outputFolder, reportFileName(time));
  backendBridge.writeTextFile(path, text).catch(() => context.warn('report.writeError', REPORT_WARNING_MS));
}

export const REPORT_WARNING_MS = 5000;
