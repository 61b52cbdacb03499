// The browser page's notice that its server cannot be reached: it stays until the server answers again.
import { useTranslation } from 'react-i18next';
import { useAppStore } from '../../state/flows/appStore';
import './ConnectionBanner.css';

export function ConnectionBanner() {
  const { t } = useTranslation();
  const reachable = useAppStore((state) => state.backendReachable);
  if (reachable) return null;
  return (
    <div className="connection-banner" role="alert" data-testid="connection-lost">
      <span className="connection-banner-mark" aria-hidden="true">
        ⚠
      </span>
      <span className="connection-banner-text">
        {t('connection.lost')} <span className="connection-banner-hint">{t('connection.lostHint')}</span>
      </span>
    </div>
  );
}
