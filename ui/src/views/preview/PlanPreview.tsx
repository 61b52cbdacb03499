// The plan preview panel above the status bar: the plan's size and problems at a glance, quick fixes for name
// conflicts, and, expanded, every operation with its notes and totals. During a run it follows the progress.
import { memo, useDeferredValue, useEffect, useMemo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import { conflictHint, overwriteHint, validationText, type ConflictHint } from '../../state/rules/validation';
import { formatBytes } from '../../state/rules/sizeEstimate';
import { useAppStore, getAppStore } from '../../state/flows/appStore';
import type { ExecutionPlan, ReplacementOperation } from '../../state/rules/types';
import { Tooltip } from '../shell/Tooltip';
import { EmptyPlanPanel } from './EmptyPlanPanel';
import { copyText } from './clipboard';
import {
  durationText,
  estimateText,
  middleTruncate,
  mmss,
  operationBarPercent,
  operationEstimate,
  planAsText,
  planHeader,
  runProgress,
  STATUS_MARK,
  totalEstimate,
  type NoteRow,
  type PlanHeader,
} from './previewModel';
import './PlanPreview.css';

const ROW_HEIGHT = 26;
const LIST_MAX_HEIGHT = 8 * ROW_HEIGHT + ROW_HEIGHT / 2; // half a row peeks out: there is more below
const rowHeight = () => ROW_HEIGHT;
const NOT_YET: ReplacementOperation[] = [];

/**
 * Scrolls the list, except to where it already is: the list scrolls itself to its start when it opens, and that
 * scroll would lay the whole window out again inside the click that opened it.
 */
function scrollListTo(offset: number, { adjustments = 0, behavior }: { adjustments?: number; behavior?: ScrollBehavior }, instance: Virtualizer<HTMLDivElement, Element>) {
  const top = offset + adjustments;
  if (top === (instance.scrollOffset ?? 0)) return;
  instance.scrollElement?.scrollTo({ top, behavior });
}
const VIEWPORT = { width: 0, height: LIST_MAX_HEIGHT };
const STEM_CHARS = 24;
const OUTPUT_CHARS = 44;
const COPIED_MS = 2000;
const COPY_FAILED_MS = 4000;

export function PlanPreview() {
  const plan = useAppStore((state) => state.currentPlan);
  const expanded = useAppStore((state) => state.ui.planPreviewExpanded);
  const header = useMemo(() => planHeader(plan), [plan]);
  useWarmEstimates(expanded ? null : plan);

  if (plan === null || header === null) return <EmptyPlanPanel />;
  return <Panel plan={plan} header={header} expanded={expanded} />;
}

/**
 * Works the size estimates out while the browser is idle and the list is closed, so that opening a long list does
 * not have to do it in the same task (they are remembered per operation).
 */
function useWarmEstimates(plan: ExecutionPlan | null) {
  const operations = plan?.operations;
  useEffect(() => {
    if (!operations || operations.length === 0) return;
    const idle = window.requestIdleCallback ?? ((run: () => void) => window.setTimeout(run, 50));
    const cancel = window.cancelIdleCallback ?? window.clearTimeout;
    const handle = idle(() => totalEstimate(operations));
    return () => cancel(handle);
  }, [operations]);
}

function Panel({ plan, header, expanded }: { plan: ExecutionPlan; header: PlanHeader; expanded: boolean }) {
  const { t } = useTranslation();
  const toggle = () => getAppStore().getState().setPlanPreviewExpanded(!expanded);
  return (
    <section className={`pp${expanded ? ' pp--expanded' : ''}`} aria-label={t('planPreview.title')}>
      <button type="button" className="pp-head" aria-expanded={expanded} onClick={toggle}>
        <span className="pp-title">{t('planPreview.title')}</span>
        <span className={`pp-badge pp-badge--${header.tone}`} data-testid="plan-count">
          {header.operations}
        </span>
        <span className="pp-spacer" />
        {header.errors > 0 && <span className="pp-count pp-count--error">✕ {t('planPreview.errorsBlock', { count: header.errors })}</span>}
        {header.warnings > 0 && (
          <span className="pp-count pp-count--warning">⚠ {t('planPreview.warningsBlock', { count: header.warnings })}</span>
        )}
        {header.notes > 0 && <span className="pp-count pp-count--note">ℹ {t('planPreview.noticesBlock', { count: header.notes })}</span>}
        {header.awaitingNames > 0 && (
          <span className="pp-count pp-count--pending" data-testid="plan-awaiting">
            ◌ {t('planPreview.awaitingBlock', { count: header.awaitingNames })}
          </span>
        )}
        <span className="pp-toggle">
          {t(expanded ? 'planPreview.collapseHint' : 'planPreview.expandHint')}
          <span className="pp-chevron" aria-hidden="true">
            {expanded ? '▲' : '▼'}
          </span>
        </span>
      </button>
      <ProgressStrip plan={plan} />
      {(header.conflict || header.overwritten !== null) && <ConflictHints conflict={header.conflict} overwritten={header.overwritten} />}
      {expanded && (
        <div className="pp-body">
          {header.noteRows.length > 0 && <Notes rows={header.noteRows} />}
          <OperationList operations={plan.operations} />
          <Totals plan={plan} />
        </div>
      )}
    </section>
  );
}

function ProgressStrip({ plan }: { plan: ExecutionPlan }) {
  const { t } = useTranslation();
  const progress = runProgress(plan);
  if (progress === null) return null;
  const label = t('progress.opOf', { current: progress.current, total: progress.total });
  return (
    <div className="pp-progress">
      <div className="pp-progress-line mono">
        <span className="pp-progress-label" data-testid="run-progress-label">
          {label}
          {progress.runningName !== undefined && (
            <>
              <span className="pp-progress-sep"> · </span>
              <span className="pp-progress-name">{progress.runningName}</span>
            </>
          )}
        </span>
        <span className="pp-progress-percent" aria-hidden="true">
          {progress.percent}%
        </span>
      </div>
      <div
        className="pp-bar"
        role="progressbar"
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={progress.percent}
      >
        <div className="pp-bar-fill" style={{ width: `${progress.percent}%` }} />
      </div>
    </div>
  );
}

function ConflictHints({ conflict, overwritten }: { conflict: boolean; overwritten: string | null }) {
  const { t } = useTranslation();
  // The conflict belongs to the plan on screen, so the hint reads the settings that plan was made from. Right
  // after an edit the next plan is still being made: the fix offered may already be out of date, so it waits.
  const current = useAppStore((state) => state.settings);
  const planned = useAppStore((state) => state.currentPlan?.settingsSnapshot);
  const basis = planned ?? current;
  const hints: ConflictHint[] = [];
  if (conflict) hints.push(conflictHint(basis.formula, basis.tokenSettings));
  if (overwritten !== null) hints.push(overwriteHint(basis.formula, overwritten));
  const replanPending = planned !== undefined && planned !== current;
  const fix = (hint: ConflictHint) => {
    const store = getAppStore().getState();
    if (hint.fix === 'addCounter') store.addFormulaToken('counter');
    else if (hint.fix === 'switchToPerPlan') store.updateTokenSettings('counter', { scope: 'per-plan' });
  };
  return hints.map((hint, index) => {
    // One button per fix: a counter added for a conflict also renames the output that would overwrite a file.
    const offered = hint.fix !== null && hint.fixI18nKey !== undefined && !hints.slice(0, index).some((earlier) => earlier.fix === hint.fix);
    return (
      <div className="pp-hint" role="note" key={hint.i18nKey}>
        <span className="pp-hint-mark" aria-hidden="true">
          ✕
        </span>
        <span className="pp-hint-text">{t(hint.i18nKey, hint.params)}</span>
        {offered && (
          <button type="button" className="btn pp-hint-fix" onClick={() => fix(hint)} disabled={replanPending}>
            {t(hint.fixI18nKey!)}
          </button>
        )}
      </div>
    );
  });
}

function Notes({ rows }: { rows: NoteRow[] }) {
  const { t } = useTranslation();
  const openHelp = (section: string) => getAppStore().getState().setHelpOpen(true, section);
  return (
    <ul className="pp-notes" aria-label={t('planPreview.noticesBlock', { count: rows.length })}>
      {rows.map((row) => (
        <li key={row.code} className="pp-note">
          <span className="pp-note-mark" aria-hidden="true">
            ℹ
          </span>
          <span className="pp-note-text">
            {validationText(row.entry, t)}
            {row.count > 1 && <span className="pp-note-count"> — {t('planPreview.noticeOps', { count: row.count })}</span>}
          </span>
          <button type="button" className="pp-link" onClick={() => openHelp(row.helpSection)}>
            {t('planPreview.noticeWhy')}
          </button>
        </li>
      ))}
    </ul>
  );
}

function OperationList({ operations: current }: { operations: ReplacementOperation[] }) {
  const { t } = useTranslation();
  const scroller = useRef<HTMLDivElement>(null);
  // The rows follow in a render of their own that React may split up: the click that opens a long list paints
  // the panel at once, and a burst of progress events never holds up the frame.
  const operations = useDeferredValue(current, NOT_YET);
  // eslint-disable-next-line react-hooks/incompatible-library -- the window is not built with the React Compiler, which this warns about
  const virtualizer = useVirtualizer({
    count: operations.length,
    getScrollElement: () => scroller.current,
    estimateSize: rowHeight,
    overscan: 6,
    // Rows are keyed by position (the default): a key function that changed with every progress event would make
    // the list lay out all of its rows again each time.
    // The list's viewport is never taller than LIST_MAX_HEIGHT, so the rows to draw are known without
    // measuring the element (and without a resize observer per list).
    initialRect: VIEWPORT,
    observeElementRect: (_instance, report) => {
      report(VIEWPORT);
      return () => {};
    },
    scrollToFn: scrollListTo,
  });
  if (current.length === 0) {
    return <div className="pp-no-ops">{t('planPreview.noOps')}</div>;
  }
  const height = Math.min(current.length * ROW_HEIGHT, LIST_MAX_HEIGHT);
  return (
    <div className="pp-list" ref={scroller} style={{ height }} data-testid="plan-operations">
      <div role="list" aria-label={t('planPreview.title')} className="pp-list-inner" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const operation = operations[item.index]!;
          return <OperationRow key={item.key} operation={operation} position={item.index} setSize={operations.length} top={item.start} />;
        })}
      </div>
    </div>
  );
}

interface RowProps {
  operation: ReplacementOperation;
  position: number;
  setSize: number;
  top: number;
}

const OperationRow = memo(function OperationRow({ operation, position, setSize, top }: RowProps) {
  const { video, audio } = operation.source;
  const bar = operationBarPercent(operation);
  const name = operation.output.filename;
  return (
    <div
      role="listitem"
      aria-posinset={position + 1}
      aria-setsize={setSize}
      data-status={operation.status}
      className={`pp-row pp-row--${operation.status}`}
      style={{ transform: `translateY(${top}px)` }}
    >
      <span className="pp-row-mark" aria-label={operation.status}>
        {STATUS_MARK[operation.status] ?? '·'}
      </span>
      <Tooltip text={video.filename} className="pp-cell pp-cell--video">
        <span className="mono">{middleTruncate(video.stem, STEM_CHARS)}</span>
      </Tooltip>
      <span className="pp-row-sym" aria-hidden="true">
        +
      </span>
      <Tooltip text={audio.filename} className="pp-cell pp-cell--audio">
        <span className="mono">{middleTruncate(audio.stem, STEM_CHARS)}</span>
      </Tooltip>
      <span className="pp-row-sym" aria-hidden="true">
        →
      </span>
      <Tooltip text={operation.output.fullPath} className="pp-cell pp-cell--output">
        <span className="mono">{name === '' ? '…' : middleTruncate(name, OUTPUT_CHARS)}</span>
      </Tooltip>
      <span className="pp-row-num mono">{durationText(operation.effectiveDurationSec)}</span>
      <span className="pp-row-num pp-row-size mono">{estimateText(operationEstimate(operation))}</span>
      <span className="pp-row-bar" aria-hidden={bar === null}>
        {bar !== null && <span className="pp-row-bar-fill" style={{ width: `${bar}%` }} />}
      </span>
    </div>
  );
});

function Totals({ plan }: { plan: ExecutionPlan }) {
  const { t } = useTranslation();
  const operations = plan.operations;
  // The counts stay those of the whole plan after finished operations are cleared from the list.
  const size = useMemo(() => totalEstimate(operations), [operations]);
  const line = t('planPreview.totalLine', {
    count: plan.totals.operations,
    duration: mmss(plan.totals.estTotalDurationSec),
    size: size === null ? '…' : formatBytes(size),
  });
  const copy = async () => {
    const copied = await copyText(planAsText(operations));
    getAppStore()
      .getState()
      .addNotification(
        copied
          ? { level: 'info', i18nKey: 'planPreview.copied', ttlMs: COPIED_MS }
          : { level: 'error', i18nKey: 'planPreview.copyFailed', ttlMs: COPY_FAILED_MS },
      );
  };
  return (
    <div className="pp-totals">
      <span className="pp-totals-line mono" data-testid="plan-totals">
        {line}
      </span>
      <button type="button" className="btn btn-ghost pp-copy" onClick={() => void copy()}>
        {t('planPreview.copyPlan')}
      </button>
    </div>
  );
}
