// The execution summary dialog, shown at the end of every run: the outcome, the counts, the run time and, on
// request, the error text of each failed operation.
import { useId, useMemo, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { showInFileManager } from '../../state/flows/desktop';
import { outputCheckFailureText } from '../../state/rules/delivery/outputCheck';
import { getAppStore, useAppStore } from '../../state/flows/appStore';
import type { ExecutionSummary as Summary, ReplacementOperation } from '../../state/rules/types';
import { runTexts } from '../../texts/runTexts';
import { Modal } from '../controls/Modal';
import { copyAndTell } from './clipboard';
import { failureLogText, runTime, summaryBadges, summaryTitleKey } from './previewModel';
import './ExecutionSummary.css';

export function ExecutionSummary() {
  const open = useAppStore((state) => state.ui.executionSummaryOpen);
  const summary = useAppStore((state) => state.lastExecutionSummary);
  if (!open || summary === null) return null;
  // Keyed by the run, so the failed list starts hidden every time a summary opens.
  return <SummaryDialog key={summary.executionId} summary={summary} />;
}

function close(): void {
  getAppStore().getState().setExecutionSummaryOpen(false);
}

function SummaryDialog({ summary }: { summary: Summary }) {
  const { t } = useTranslation();
  const titleId = useId();
  const plan = useAppStore((state) => state.currentPlan);
  const outputFolder = useAppStore((state) => state.lastOutputFolder);
  const [showFailed, setShowFailed] = useState(false);
  const closeRef = useRef<HTMLButtonElement>(null);
  const failedOperations = useMemo(() => (plan?.operations ?? []).filter((op) => op.status === 'failed'), [plan]);

  const onKey = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return false;
    close();
    return true;
  };

  return (
    // Its backdrop lies under the notifications, as the help's does: a copied log's message must be seen.
    <Modal labelledBy={titleId} onDismiss={close} onKey={onKey} initialFocus={closeRef} backdropLayer="popover" className="sum">
      <header className="sum-head">
        <h2 id={titleId} className={`sum-title sum-title--${summaryTone(summary)}`}>
          {t(summaryTitleKey(summary))}
        </h2>
        <button type="button" className="icon-btn sum-x" aria-label={t('common.close')} onClick={close}>
          ✕
        </button>
      </header>

      <div className="sum-body">
        <div className="sum-badges">
          {summaryBadges(summary).map((badge) => (
            <span key={badge.tone} className={`sum-badge sum-badge--${badge.tone}`} data-testid={`summary-${badge.tone}`}>
              {badge.mark} {badge.count} {t(badge.i18nKey)}
            </span>
          ))}
        </div>
        <p className="sum-duration">{t('summary.duration', { time: runTime(summary.durationMs) })}</p>
        <ReportWritten />

        {summary.failed > 0 && (
          <div className="sum-failed">
            <button type="button" className="sum-toggle" aria-expanded={showFailed} onClick={() => setShowFailed(!showFailed)}>
              <span aria-hidden="true">{showFailed ? '▾' : '▸'}</span> {t(showFailed ? 'summary.hideFailed' : 'summary.showFailed')}
            </button>
            {showFailed && <FailedList operations={failedOperations} />}
          </div>
        )}
      </div>

      <SummaryFooter summary={summary} outputFolder={outputFolder} closeRef={closeRef} />
    </Modal>
  );
}

interface FooterProps {
  summary: Summary;
  outputFolder: string | null;
  closeRef: RefObject<HTMLButtonElement | null>;
}

function SummaryFooter({ summary, outputFolder, closeRef }: FooterProps) {
  const { t } = useTranslation();
  const openOutput = () => {
    if (outputFolder !== null) showInFileManager(outputFolder);
  };
  const clearCompleted = () => {
    const store = getAppStore().getState();
    store.clearCompletedOperations();
    store.setExecutionSummaryOpen(false);
  };
  return (
    <footer className="sum-foot">
      <button type="button" className="btn btn-ghost" onClick={clearCompleted}>
        {t('summary.clearCompleted')}
      </button>
      <span className="sum-foot-gap" />
      <button type="button" ref={closeRef} className="btn" onClick={close}>
        {t('summary.close')}
      </button>
      <button
        type="button"
        className="btn btn-primary"
        disabled={outputFolder === null || summary.success + summary.skipped === 0}
        onClick={openOutput}
      >
        {t('summary.openOutput')}
      </button>
    </footer>
  );
}

function summaryTone(summary: Summary): string {
  if (summary.cancelled > 0) return 'cancelled';
  return summary.failed > 0 ? 'failed' : 'success';
}

function FailedList({ operations }: { operations: ReplacementOperation[] }) {
  const { t, i18n } = useTranslation();
  const texts = runTexts[i18n.language === 'ru' ? 'ru' : 'en'].report;
  // A failed output check is told in the user's language; any other failure is ffmpeg's own words.
  const reasonOf = (operation: ReplacementOperation) =>
    outputCheckFailureText(operation.outputCheck, texts) || operation.errorMessage;
  if (operations.length === 0) return <p className="sum-none">—</p>;
  const labels = { command: t('summary.logCommand'), diagnostics: t('summary.logDiagnostics') };
  const copy = (operation: ReplacementOperation) =>
    copyAndTell(failureLogText(operation, reasonOf(operation), labels), { copied: 'summary.copied', failed: 'summary.copyFailed' });
  return (
    <ul className="sum-list" aria-label={t('summary.failed')}>
      {operations.map((operation) => (
        <li key={operation.id} className="sum-item">
          <div className="sum-item-head">
            <span className="sum-item-name mono" title={operation.output.filename}>{operation.output.filename || '…'}</span>
            {operation.errorMessage !== undefined && (
              <button type="button" className="btn btn-ghost sum-copy" onClick={() => void copy(operation)}>
                {t('summary.copyLog')}
              </button>
            )}
          </div>
          {reasonOf(operation) !== undefined && <pre className="sum-log mono">{reasonOf(operation)}</pre>}
          {operation.failedOutputPath !== undefined && (
            <p className="sum-kept" data-testid="summary-kept">
              {t('summary.keptFailed', { path: operation.failedOutputPath })}
            </p>
          )}
        </li>
      ))}
    </ul>
  );
}

/** Where the delivery report was written and, under a delivery profile, each output's QC verdict with the counts. */
function ReportWritten() {
  const { t } = useTranslation();
  const report = useAppStore((state) => state.lastReport);
  if (report === null) return null;
  const verdictKey = { pass: 'qc.verdictPass', warning: 'qc.verdictWarn', fail: 'qc.verdictFail' } as const;
  return (
    <div className="sum-report" data-testid="summary-report">
      <p className="sum-report-path mono">{t('qc.reportWritten', { path: report.htmlPath ?? report.path })}</p>
      {report.qc !== undefined && (
        <>
          <p data-testid="summary-qc-counts">{t('qc.counts', report.qc.counts)}</p>
          <table className="sum-qc">
            <thead>
              <tr>
                <th>{t('summary.output')}</th>
                <th>{t('qc.column')}</th>
              </tr>
            </thead>
            <tbody>
              {report.qc.outputs.map((output) => (
                <tr key={output.path}>
                  <td className="mono">{output.path.split('/').pop()}</td>
                  <td className={`sum-qc-${output.verdict}`} data-verdict={output.verdict}>
                    {t(verdictKey[output.verdict])}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
    </div>
  );
}
