// The plan preview panel above the status bar: the plan's size and problems at a glance, quick fixes for name
// conflicts, and, expanded, every operation with its notes and totals. During a run it follows the progress.
import { useEffect, useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { formatBytes } from '../../state/rules/planning/sizeEstimate';
import { useAppStore, getAppStore } from '../../state/flows/appStore';
import type { ExecutionPlan } from '../../state/rules/types';
import { EmptyPlanPanel } from './EmptyPlanPanel';
import { copyAndTell } from './clipboard';
import { OperationList } from './OperationList';
import { ConflictHints, ErrorRows, ExistingOutputs, Notes, WarningRows } from './PlanHints';
import { loudnessWarningsByFile, mmss, NAMED_RUNNING, planAsText, planHeader, runProgress, totalEstimate, type PlanHeader } from './previewModel';
import './PlanPreview.css';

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
  const warnings = plan.warnings;
  const loudnessWarnings = useMemo(() => loudnessWarningsByFile({ warnings }), [warnings]);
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
        {header.awaitingSync > 0 && (
          <span className="pp-count pp-count--pending" data-testid="plan-awaiting-sync">
            ◌ {t('sync.awaitingBlock', { count: header.awaitingSync })}
          </span>
        )}
        {header.awaitingLoudness > 0 && (
          <span className="pp-count pp-count--pending" data-testid="plan-awaiting-loudness">
            ◌ {t('qc.awaitingBlock', { count: header.awaitingLoudness })}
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
      {header.errorRows.length > 0 && <ErrorRows rows={header.errorRows} />}
      {header.warningRows.length > 0 && <WarningRows rows={header.warningRows} expanded={expanded} />}
      {/* Told before a run; during one the question has been answered and the rows say what becomes of each. */}
      {header.existing !== null && plan.status !== 'running' && <ExistingOutputs row={header.existing} />}
      {expanded && (
        <div className="pp-body">
          {header.noteRows.length > 0 && <Notes rows={header.noteRows} />}
          <OperationList operations={plan.operations} loudnessWarnings={loudnessWarnings} />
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
  // Operations of unknown state (the page lost its server) are no progress to show: the strip says so instead.
  const unknown = progress.unknown > 0;
  const label = unknown
    ? t('connection.progressUnknown', { count: progress.unknown, done: progress.done, total: progress.total })
    : progress.oneAtATime
      ? t('progress.opOf', { current: progress.current, total: progress.total })
      : t(progress.running > 0 ? 'progress.batch' : 'progress.batchDone', { done: progress.done, total: progress.total, running: progress.running });
  const named = progress.oneAtATime ? progress.runningNames.slice(0, 1) : progress.runningNames.slice(0, NAMED_RUNNING);
  const more = progress.oneAtATime ? 0 : progress.running - named.length;
  return (
    <div className="pp-progress">
      <div className="pp-progress-line mono">
        <span className="pp-progress-label" data-testid="run-progress-label">
          {label}
          {named.length > 0 && (
            <>
              <span className="pp-progress-sep"> · </span>
              <span className="pp-progress-name">{named.join(', ')}</span>
              {more > 0 && <span className="pp-progress-more"> {t('progress.more', { count: more })}</span>}
            </>
          )}
        </span>
        <span className="pp-progress-percent" aria-hidden="true">
          {unknown ? '?' : `${progress.percent}%`}
        </span>
      </div>
      <div
        className="pp-bar"
        role="progressbar"
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={unknown ? undefined : progress.percent}
      >
        <div className="pp-bar-fill" style={{ width: `${progress.percent}%` }} />
      </div>
    </div>
  );
}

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
  const copy = () => copyAndTell(planAsText(operations), { copied: 'planPreview.copied', failed: 'planPreview.copyFailed' });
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
