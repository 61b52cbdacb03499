// Asks the backend what is already at the outputs of each plan the preview shows (inspect_outputs) and lays the
// answer on that plan: the warning of outputs that would replace files, and the conflict of two outputs that are
// one file. Each new plan is asked once, right after the re-planning made it (so a burst of edits asks once); a
// run's own plan is asked again when the run ends, since it has written its outputs. A late answer for a plan no
// longer shown is dropped; a backend that cannot answer leaves the plan as the planner made it.

import { backendBridge } from '../backend/bridge';
import { inspectionsOf, MAX_INSPECTED_OUTPUTS, outputPathsOf, withInspection, type OutputInspection } from '../rules/planning/existingOutputs';
import type { ExecutionPlan } from '../rules/types';
import type { AppStore } from '../store/store';

/** What is at each of `paths`; null when the backend cannot say (an error, a reply that cannot be read, too many). */
export async function inspectOutputs(paths: readonly string[]): Promise<Map<string, OutputInspection> | null> {
  if (paths.length === 0) return new Map();
  if (paths.length > MAX_INSPECTED_OUTPUTS) return null;
  try {
    return inspectionsOf(await backendBridge.inspectOutputs([...paths]), paths);
  } catch (error) {
    console.debug('inspect_outputs failed', error);
    return null;
  }
}

const isRunningPlan = (plan: ExecutionPlan | null | undefined) => plan?.status === 'running';

/** Keeps the store's plan told of its existing outputs; returns the function that stops it. */
export function startOutputInspection(store: AppStore): () => void {
  let askedPlanId: string | null = null;

  const ask = async (plan: ExecutionPlan) => {
    askedPlanId = plan.id;
    const inspections = await inspectOutputs(outputPathsOf(plan));
    const current = store.getState().currentPlan;
    if (inspections === null || current === null || current.id !== plan.id || isRunningPlan(current)) return;
    const next = withInspection(current, inspections);
    if (next !== current) store.getState().setPlan(next);
  };

  return store.subscribe((state, previous) => {
    const plan = state.currentPlan;
    if (plan === null || plan === previous.currentPlan || isRunningPlan(plan)) return;
    const runEnded = isRunningPlan(previous.currentPlan) && previous.currentPlan?.id === plan.id;
    if (plan.id !== askedPlanId || runEnded) void ask(plan);
  });
}
