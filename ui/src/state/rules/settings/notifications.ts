// Notifications: short messages stacked in a corner of the window. At most five are kept (the oldest goes
// first); those with a lifetime leave by themselves, fading out during their last 200 ms.

export type NotificationLevel = 'info' | 'warning' | 'error';

export interface AppNotification {
  id: string;
  /** Milliseconds since the Unix epoch. */
  createdAt: number;
  level: NotificationLevel;
  /** Ready-to-show text; wins over `i18nKey`. */
  text?: string;
  /** Text key looked up in the current language when there is no `text`. */
  i18nKey?: string;
  /** Values for the placeholders of the `i18nKey` text (for example `count`). */
  i18nValues?: Record<string, string | number>;
  /** Lifetime; without it the notification stays until closed. */
  ttlMs?: number;
  /** True while it fades out, just before it is removed. */
  fading?: boolean;
}

/** What a caller hands to `addNotification`: the store gives the id and the time. */
export type NewNotification = Omit<AppNotification, 'id' | 'createdAt' | 'fading'>;

export const MAX_NOTIFICATIONS = 5;
export const NOTIFICATION_FADE_MS = 200;

/** The list with the notification appended and the oldest dropped beyond the limit. */
export function appendNotification(
  list: readonly AppNotification[],
  notification: AppNotification,
): AppNotification[] {
  const next = [...list, notification];
  return next.length > MAX_NOTIFICATIONS ? next.slice(next.length - MAX_NOTIFICATIONS) : next;
}

/** The text shown for a notification. */
export function notificationText(
  notification: AppNotification,
  translate: (key: string, values?: Record<string, string | number>) => string,
): string {
  if (notification.text !== undefined) return notification.text;
  if (notification.i18nKey !== undefined) return translate(notification.i18nKey, notification.i18nValues);
  return '';
}

/**
 * When, counted from nowMs, a notification with a lifetime starts fading and is removed; a time already
 * passed gives 0 (at once). Null for a notification without a lifetime.
 */
export function notificationDelays(
  notification: AppNotification,
  nowMs: number,
): { fadeInMs: number; removeInMs: number } | null {
  if (notification.ttlMs === undefined || !Number.isFinite(notification.ttlMs)) return null;
  const removeAtMs = notification.createdAt + notification.ttlMs;
  return {
    fadeInMs: Math.max(0, removeAtMs - NOTIFICATION_FADE_MS - nowMs),
    removeInMs: Math.max(0, removeAtMs - nowMs),
  };
}
