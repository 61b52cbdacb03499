// The plan preview's panel while there is no plan: part of the first screen, so it stays in the page's main
// script while the rest of the preview is fetched later. `waiting` leaves out the count and the hint: the frame
// shown in its place if a plan arrives before the preview's code (same height, nothing to contradict).
import { useTranslation } from 'react-i18next';
import { useAppStore } from '../../state/flows/appStore';
import { analysisProgress } from '../../state/rules/intake/tasks';
import './PlanPreview.css';
import './EmptyPlanPanel.css';

export function EmptyPlanPanel({ waiting = false }: { waiting?: boolean }) {
  const { t } = useTranslation();
  // While files are analysed there is no plan yet for a reason the user did not choose: say how far it has come.
  const analysis = useAppStore((state) => analysisProgress(state.tasks));
  return (
    <section className="pp" aria-label={t('planPreview.title')}>
      <div className="pp-head pp-head--static">
        <span className="pp-title">{t('planPreview.title')}</span>
        {!waiting && (
          <>
            <span className="pp-badge pp-badge--grey">0</span>
            <span className="pp-empty-hint" data-testid="plan-empty-hint">
              {analysis === null ? t('planPreview.emptyHint') : t('planPreview.analysing', { done: analysis.done, count: analysis.total })}
            </span>
          </>
        )}
      </div>
    </section>
  );
}
