// What the user chose for the application itself (kept between launches by the store), and the notifications it
// shows them: each one fades and goes by itself after its delay, or at once when closed by hand.

import { appendNotification, notificationDelays, NOTIFICATION_FADE_MS, type AppNotification, type NewNotification } from '../../rules/settings/notifications';
import { defaultPreferences, type AppPreferences, type PreferenceKey } from '../../rules/settings/preferences';
import type { SliceCreator, SliceDeps } from './slice';

export interface PreferencesSlice {
  appPreferences: AppPreferences;
  setAppPreference<K extends PreferenceKey>(key: K, value: AppPreferences[K]): void;
}

export interface NotificationsSlice {
  notifications: AppNotification[];
  addNotification(notification: NewNotification): void;
  dismissNotification(id: string): void;
  /** Closing by hand: the notification fades for 200 ms, then goes. */
  closeNotification(id: string): void;
}

export const createPreferencesSlice =
  ({ now, newId, timers }: SliceDeps): SliceCreator<PreferencesSlice & NotificationsSlice> =>
  (set, get) => {
    const markFading = (id: string) => {
      const list = get().notifications;
      if (!list.some((n) => n.id === id && !n.fading)) return;
      set({ notifications: list.map((n) => (n.id === id ? { ...n, fading: true } : n)) });
    };
    const dismiss = (id: string) => {
      const list = get().notifications;
      if (list.some((n) => n.id === id)) set({ notifications: list.filter((n) => n.id !== id) });
    };

    return {
      appPreferences: defaultPreferences,
      setAppPreference: (key, value) => set({ appPreferences: { ...get().appPreferences, [key]: value } }),

      notifications: [],
      addNotification: (notification) => {
        const created: AppNotification = { ...notification, id: newId(), createdAt: now().getTime() };
        set({ notifications: appendNotification(get().notifications, created) });
        const delays = notificationDelays(created, now().getTime());
        if (delays === null) return;
        timers.setTimeout(() => markFading(created.id), delays.fadeInMs);
        timers.setTimeout(() => dismiss(created.id), delays.removeInMs);
      },
      dismissNotification: dismiss,
      closeNotification: (id) => {
        markFading(id);
        timers.setTimeout(() => dismiss(id), NOTIFICATION_FADE_MS);
      },
    };
  };
