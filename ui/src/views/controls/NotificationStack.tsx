// The notification stack just below the header: oldest on top, each with its icon, its text and a close button.
// The store marks an item as fading 200 ms before it goes; the item slides out during that time.
import { useTranslation } from 'react-i18next';
import { notificationText, type AppNotification, type NotificationLevel } from '../../state/rules/settings/notifications';
import { getAppStore, useAppStore } from '../../state/flows/appStore';
import { Tooltip } from './Tooltip';
import './NotificationStack.css';

const ICONS: Record<NotificationLevel, string> = { error: '✕', warning: '⚠', info: 'ℹ' };

export function NotificationStack() {
  const notifications = useAppStore((state) => state.notifications);
  return (
    // The accessible name is fixed: assistive technology announces it the same in both languages.
    <section className="notification-stack" aria-live="polite" aria-label="Уведомления">
      {notifications.map((notification) => (
        <NotificationItem key={notification.id} notification={notification} />
      ))}
    </section>
  );
}

function NotificationItem({ notification }: { notification: AppNotification }) {
  const { t } = useTranslation();
  const text = notificationText(notification, (key, values) => t(key, values));
  const level = ICONS[notification.level] ? notification.level : 'info';
  return (
    <div role="alert" className={`notification notification-${level}${notification.fading ? ' notification-leaving' : ''}`}>
      <span className="notification-icon" aria-hidden="true">
        {ICONS[level]}
      </span>
      <span className="notification-text">{text}</span>
      <Tooltip text={t('common.close')} side="bottom">
        <button
          type="button"
          className="icon-btn notification-close"
          aria-label={t('common.close')}
          onClick={() => getAppStore().getState().closeNotification(notification.id)}
        >
          ✕
        </button>
      </Tooltip>
    </div>
  );
}
