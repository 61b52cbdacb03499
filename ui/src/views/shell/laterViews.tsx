// The views nobody sees on the first screen (the plan's full panel, the help, the run's summary, the dialogs) are
// separate chunks of the page's script, so the page evaluates less before its first screen. Each slot draws its
// view the first time the store asks for it and keeps it mounted from then on (the views draw nothing while
// closed). Once the first screen is drawn, every chunk is fetched while the page is idle, so that opening a view
// normally finds its code already there; one opened sooner shows up a moment later, with nothing in its place
// meanwhile (the dialogs float above the window, so nothing moves).
import { lazy, Suspense, useState, type ComponentType, type LazyExoticComponent } from 'react';
import { useAppStore, type AppState } from '../../state/store';
import { loadHelpTexts } from '../../texts/helpTexts';
import { EmptyPlanPanel } from '../preview/EmptyPlanPanel';

interface LaterView {
  load(): Promise<{ default: ComponentType }>;
  view: LazyExoticComponent<ComponentType>;
}

function laterView(fetch: () => Promise<ComponentType>): LaterView {
  let loading: Promise<{ default: ComponentType }> | null = null;
  const load = () => {
    loading ??= fetch().then(
      (component) => ({ default: component }),
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
    return loading;
  };
  return { load, view: lazy(load) };
}

const planPreview = laterView(() => import('../preview/PlanPreview').then((m) => m.PlanPreview));
const executionSummary = laterView(() => import('../preview/ExecutionSummary').then((m) => m.ExecutionSummary));
const help = laterView(() => Promise.all([import('./HelpView'), loadHelpTexts()]).then(([m]) => m.HelpView));
const confirmDialog = laterView(() => import('./ConfirmDialog').then((m) => m.ConfirmDialog));
const presetSaveDialog = laterView(() => import('../presets/PresetSaveDialog').then((m) => m.PresetSaveDialog));

// The page's own file dialog box too: only browser mode shows it, and there on a click like the others.
const PRELOADS: (() => Promise<unknown>)[] = [
  ...[planPreview, help, executionSummary, confirmDialog, presetSaveDialog].map((entry) => entry.load),
  () => import('./FileDialogBox'),
];

let preloadStarted = false;

/** Fetches every later view's chunk when the page is next idle (once per page; a failed fetch is retried on use). */
export function preloadLaterViews(): void {
  if (preloadStarted || typeof window === 'undefined') return;
  preloadStarted = true;
  const fetchAll = () => {
    for (const load of PRELOADS) load().catch(() => {});
  };
  if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(fetchAll, { timeout: 1000 });
  else window.setTimeout(fetchAll, 50);
}

/** True from the first render in which `wanted` holds, for the rest of the component's life. */
function useOnceWanted(wanted: boolean): boolean {
  const [latched, setLatched] = useState(false);
  if (wanted && !latched) setLatched(true);
  return latched || wanted;
}

function slot(entry: LaterView, wanted: (state: AppState) => boolean) {
  const View = entry.view;
  return function LaterSlot() {
    const show = useOnceWanted(useAppStore(wanted));
    if (!show) return null;
    return (
      <Suspense fallback={null}>
        <View />
      </Suspense>
    );
  };
}

export const HelpSlot = slot(help, (state) => state.ui.helpOpen);
export const ExecutionSummarySlot = slot(
  executionSummary,
  (state) => state.ui.executionSummaryOpen && state.lastExecutionSummary !== null,
);
export const ConfirmDialogSlot = slot(confirmDialog, (state) => state.ui.confirmDialog !== null);
export const PresetSaveDialogSlot = slot(presetSaveDialog, (state) => state.ui.presetSaveDialogOpen);

/** The plan preview: the empty panel (first screen) until there is a plan, then the full preview. */
export function PlanPreviewSlot() {
  const show = useOnceWanted(useAppStore((state) => state.currentPlan !== null));
  const View = planPreview.view;
  if (!show) return <EmptyPlanPanel />;
  return (
    <Suspense fallback={<EmptyPlanPanel waiting />}>
      <View />
    </Suspense>
  );
}
