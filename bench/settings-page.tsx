// The settings panel as a page script for settings.edit-latency.mjs: the real panel, store and automatic
// re-planning, with tasks of 1,000 operations, and globalThis.settingsBench, which makes one edit through the
// separator's list and reports how long it took until the preview line showed the re-planned name on screen.
import { createRoot } from 'react-dom/client';
import { newUuid } from '../ui/src/state/rules/intake/ids.ts';
import { getAppStore } from '../ui/src/state/flows/appStore.ts';
import '../ui/src/texts/i18n.ts';
import '../ui/src/views/theme.css';
import { SettingsPanel } from '../ui/src/views/settings/SettingsPanel.tsx';
import { makeTasks } from './planner-workload.mjs';

declare global {
  // eslint-disable-next-line no-var
  var settingsBench: { setup(tasks: number): Promise<number>; edit(optionLabel: string, expectedName: string): Promise<number> };
}

const nextPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const preview = () => document.querySelector('[data-testid="formula-preview"]')!;

/** Resolves once `test` holds, checking after every change of the preview line. */
function whenPreview(test: (text: string) => boolean): Promise<void> {
  return new Promise((resolve) => {
    if (test(preview().textContent ?? '')) return resolve();
    const observer = new MutationObserver(() => {
      if (!test(preview().textContent ?? '')) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(preview(), { childList: true, characterData: true, subtree: true });
  });
}

globalThis.settingsBench = {
  async setup(taskCount) {
    const store = getAppStore();
    store.getState().setAppPreference('language', 'en');
    const host = document.createElement('div');
    document.body.append(host);
    createRoot(host).render(<SettingsPanel />);
    await nextPaint();
    store.setState({ tasks: makeTasks(taskCount, newUuid) });
    await whenPreview((text) => !text.startsWith('video name'));
    return store.getState().currentPlan?.operations.length ?? 0;
  },
  async edit(optionLabel, expectedName) {
    const sepCaption = [...document.querySelectorAll<HTMLButtonElement>('.chip-caption')].find((b) => b.textContent?.startsWith('Sep('))!;
    if (!document.querySelector('.token-popover')) sepCaption.click();
    await nextPaint();
    const listButton = document.querySelector<HTMLButtonElement>('.token-popover .select-button')!;
    listButton.click();
    await nextPaint();
    const option = [...document.querySelectorAll('[role="option"]')].find((node) => node.textContent === optionLabel)!;
    const start = performance.now();
    option.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true }));
    await whenPreview((text) => text === expectedName);
    await nextPaint();
    return performance.now() - start;
  },
};
