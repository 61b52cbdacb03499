// Writing text to the system clipboard from the plan preview and the summary. The asynchronous clipboard API is
// missing where the page is not a secure context (the window's own scheme may not count as one), so the older
// copy command on a hidden text area stands in for it there.
import { getAppStore } from '../../state/flows/appStore';

const COPIED_MS = 2000;
const COPY_FAILED_MS = 4000;

/** Copies the text and tells the user so, or, when the clipboard did not take it, that it failed. */
export async function copyAndTell(text: string, keys: { copied: string; failed: string }): Promise<void> {
  const copied = await copyText(text);
  getAppStore()
    .getState()
    .addNotification(
      copied
        ? { level: 'info', i18nKey: keys.copied, ttlMs: COPIED_MS }
        : { level: 'error', i18nKey: keys.failed, ttlMs: COPY_FAILED_MS },
    );
}

export async function copyText(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // fall through to the copy command
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.cssText = 'position:fixed;left:-9999px;top:0;opacity:0';
  const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  document.body.append(area);
  area.select();
  let copied: boolean;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  } finally {
    area.remove();
    focused?.focus({ preventScroll: true });
  }
  return copied;
}
