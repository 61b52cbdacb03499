// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { getAppStore } from '../../state/flows/appStore';
import { initialInterfaceState } from '../../state/store/store';
import { loadHelpTexts } from '../../texts/helpTexts';
import { i18n } from '../../texts/i18n';
import { HelpView } from './HelpView';

const store = () => getAppStore().getState();
const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, values);

beforeAll(loadHelpTexts);
beforeEach(() => {
  void i18n.changeLanguage('en');
  act(() => getAppStore().setState({ ui: initialInterfaceState, appVersion: '1.5.0' }));
});
afterEach(cleanup);

function openHelp(anchor?: string) {
  render(<HelpView />);
  act(() => store().setHelpOpen(true, anchor));
  return screen.getByRole('dialog', { name: t('help.title') });
}

const currentEntry = () => screen.getByRole('navigation').querySelector('[aria-current="true"]')?.textContent;
const press = (key: string) => fireEvent.keyDown(document.activeElement ?? document.body, { key });

describe('help view', () => {
  it('opens at the section asked for, with the version in the footer and the about line', () => {
    const dialog = openHelp('duration');
    expect(currentEntry()).toBe('Duration & video extension');
    expect(dialog.textContent).toContain(t('help.docsHint', { version: '1.5.0' }));
    expect(dialog.textContent).toContain('TrackWeld 1.5.0');
    // the tokens heading is plain text, the sub-entries are buttons
    const nav = screen.getByRole('navigation');
    expect(within(nav).queryByRole('button', { name: t('help.sections.tokens.title') })).toBeNull();
    expect(within(nav).getByText(t('help.sections.tokens.title'))).toBeTruthy();
    expect(within(nav).getByRole('button', { name: t('help.tokenSections.counter.title') })).toBeTruthy();
  });

  it('walks the sections with the arrow keys, skipping the tokens heading and stopping at the ends', () => {
    openHelp('faq');
    press('ArrowDown');
    expect(currentEntry()).toBe(t('help.sections.faq.title'));

    fireEvent.click(screen.getByRole('button', { name: t('help.tokenSections.video.title') }));
    press('ArrowUp');
    expect(currentEntry()).toBe(t('help.sections.naming.title'));
    press('ArrowDown');
    expect(currentEntry()).toBe(t('help.tokenSections.video.title'));
  });

  it('shows the hotkeys with key caps and closes on Escape', () => {
    const dialog = openHelp('hotkeys');
    const startRow = within(dialog).getByText(t('controls.start'), { selector: 'td' }).closest('tr')!;
    expect(startRow.querySelector('.help-hotkey-keys')!.textContent).toBe('Ctrl+Enter');
    const helpRow = within(dialog).getByText(t('controls.help'), { selector: 'td' }).closest('tr')!;
    expect(helpRow.querySelector('.help-hotkey-keys')!.textContent).toBe('Ctrl+?/F1');
    press('Escape');
    expect(store().ui.helpOpen).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
