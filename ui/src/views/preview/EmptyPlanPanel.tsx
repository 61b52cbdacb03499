// The plan preview's panel while there is no plan: part of the first screen, so it stays in the page's main
// script while the rest of the preview is fetched later. `waiting` leaves out the count and the hint: the frame
// shown in its place if a plan arrives before the preview's code (same height, nothing to contradict).
import { useTranslation } from 'react-i18next';
import './PlanPreview.css';
import './EmptyPlanPanel.css';

export function EmptyPlanPanel({ waiting = false }: { waiting?: boolean }) {
  const { t } = useTranslation();
  return (
    <section className="pp" aria-label={t('planPreview.title')}>
      <div className="pp-head pp-head--static">
        <span className="pp-title">{t('planPreview.title')}</span>
        {!waiting && (
          <>
            <span className="pp-badge pp-badge--grey">0</span>
            <span className="pp-empty-hint">{t('planPreview.emptyHint')}</span>
          </>
        )}
      </div>
    </section>
  );
}
