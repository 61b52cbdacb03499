// The running UI's one run control: the application's store, its re-planning, and the delivery report written in
// the interface language of the moment (the text tables are read here, above the flows).
import { cancelPendingReplan, getAppStore } from '../state/flows/appStore';
import { createRunControl, type RunControl } from '../state/flows/runControl';
import { runTexts } from '../texts/runTexts';

let appRunControl: RunControl | null = null;

/** Run control of the application's store. */
export function getRunControl(): RunControl {
  appRunControl ??= createRunControl(getAppStore(), {
    cancelPendingReplan,
    reportTexts: (language) => runTexts[language].report,
  });
  return appRunControl;
}

/** What the views use to start and stop runs of the application's store. */
export const runControl = {
  canStart: () => getRunControl().canStart(),
  isRunning: () => getRunControl().isRunning(),
  start: () => getRunControl().start(),
  stop: () => getRunControl().stop(),
};

/** Subscribes the application to the four execution events, once, for the UI's lifetime. */
export function executionEventListener(): Promise<void> {
  return getRunControl().listen();
}
