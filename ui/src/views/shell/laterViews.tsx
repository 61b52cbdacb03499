// The views nobody sees on the first screen (the plan's full panel, the help, the run's summary, the dialogs) are
// separate chunks of the page's script, so the page evaluates less before its first screen. Each slot draws its
// view the first time the store asks for it and keeps it mounted from then on (the views draw nothing while
// closed). Once the first screen is drawn, every chunk is fetched while the page is idle, so that opening a view
// finds its code already there and draws it in the same render; one opened sooner shows up once its chunk is in,
// with nothing in its place meanwhile (the dialogs float above the window, so nothing moves).
// No React.lazy/Suspense here: React holds a boundary's content back for up to 300 ms after its fallback was
// shown, and a lazy component suspends on its first render even when its chunk is long loaded.
import { useEffect, useState, type ComponentType } from 'react';
import { useAppStore } from '../../state/flows/appStore';
import { type AppState } from '../../state/store/store';
import { loadHelpTexts } from '../../texts/helpTexts';
import { EmptyPlanPanel } from '../preview/EmptyPlanPanel';
import type { FileDialogBoxProps } from './FileDialogBox';

export interface LaterView<P extends object> {
  load(): Promise<ComponentType<P>>;
  /** The component once its chunk is in. */
  loaded: ComponentType<P> | null;
}

function laterView<P extends object = Record<string, never>>(fetch: () => Promise<ComponentType<P>>): LaterView<P> {
  let loading: Promise<ComponentType<P>> | null = null;
  const entry: LaterView<P> = {
    loaded: null,
    load: () => {
      loading ??= fetch().then(
        (component) => (entry.loaded = component),
        (error: unknown) => {
          loading = null; // tried again the next time the view is wanted
          throw error;
        },
      );
      return loading;
    },
  };
  return entry;
}

const planPreview = laterView(() => import('../preview/PlanPreview').then((m) => m.PlanPreview));
const executionSummary = laterView(() => import('../preview/ExecutionSummary').then((m) => m.ExecutionSummary));
const help = laterView(() => Promise.all([import('./HelpView'), loadHelpTexts()]).then(([m]) => m.HelpView));
const confirmDialog = laterView(() => import('./ConfirmDialog').then((m) => m.ConfirmDialog));
const presetSaveDialog = laterView(() => import('../presets/PresetSaveDialog').then((m) => m.PresetSaveDialog));
/** The page's own file dialog box: only browser mode shows it, and there on a click like the others. */
export const fileDialogBox = laterView<FileDialogBoxProps>(() => import('./FileDialogBox').then((m) => m.FileDialogBox));

const PRELOADS: (() => Promise<unknown>)[] = [planPreview, help, executionSummary, confirmDialog, presetSaveDialog, fileDialogBox].map(
  (entry) => entry.load,
);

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

/** The view's component while `wanted` holds and its chunk is in; asks for the chunk when it is not. */
export function useLaterView<P extends object>(entry: LaterView<P>, wanted: boolean): ComponentType<P> | null {
  const [, setArrived] = useState(0);
  useEffect(() => {
    if (!wanted || entry.loaded !== null) return;
    let live = true;
    entry.load().then(
      () => live && setArrived((count) => count + 1),
      (error: unknown) => console.error('a view of the window could not be loaded', error),
    );
    return () => {
      live = false;
    };
  }, [entry, wanted]);
  return wanted ? entry.loaded : null;
}

/** True from the first render in which `wanted` holds, for the rest of the component's life. */
function useOnceWanted(wanted: boolean): boolean {
  const [latched, setLatched] = useState(false);
  if (wanted && !latched) setLatched(true);
  return latched || wanted;
}

function slot(entry: LaterView<Record<string, never>>, wanted: (state: AppState) => boolean) {
  return function LaterSlot() {
    const View = useLaterView(entry, useOnceWanted(useAppStore(wanted)));
    return View === null ? null : <View />;
  };
}

export const HelpSlot = slot(help, (state) => state.ui.helpOpen);
export const ExecutionSummarySlot = slot(
  executionSummary,
  (state) => state.ui.executionSummaryOpen && state.lastExecutionSummary !== null,
);
export const ConfirmDialogSlot = slot(confirmDialog, (state) => state.ui.confirmDialog !== null);
export const PresetSaveDialogSlot = slot(presetSaveDialog, (state) => state.ui.presetSaveDialogOpen);

/**
 * The plan preview: the empty panel (first screen) until the plan has an operation, then the full preview. Until
 * its chunk is in, the empty panel's frame without the count and the hint stands in (same height).
 */
export function PlanPreviewSlot() {
  const show = useOnceWanted(useAppStore((state) => (state.currentPlan?.totals.operations ?? 0) > 0));
  const View = useLaterView(planPreview, show);
  if (!show) return <EmptyPlanPanel />;
  // eslint-disable-next-line react-hooks/static-components -- the chunk's own export: the same component every render
  return View === null ? <EmptyPlanPanel waiting /> : <View />;
}
