// @vitest-environment jsdom
import '../../texts/i18n';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../state/backend/bridge';
import { getAppStore } from '../../state/flows/appStore';
import { FakeBackend } from '../../state/testkit/fakeBackend';
import { FOLDER_DIALOG_FAILURE } from './BatchControls';
import { SettingsPanel } from './SettingsPanel';

const store = getAppStore();
const initial = store.getState();
let backend: FakeBackend;
beforeEach(() => {
  store.setState(initial, true);
  store.getState().setAppPreference('language', 'en');
  backend = new FakeBackend();
  setTransport(backend);
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

const state = () => store.getState();
const choose = (select: string, option: string) => {
  fireEvent.click(screen.getByRole('button', { name: select }));
  fireEvent.pointerDown(screen.getByRole('option', { name: option }));
};
const pathField = () => screen.queryByRole('textbox', { name: 'Custom path' });

describe('settings panel', () => {
  it('collapses to its header row and expands again', () => {
    render(<SettingsPanel />);
    const header = screen.getByRole('button', { name: /Settings/ });
    expect(header.textContent).toBe('Settings▲');
    fireEvent.click(header);
    expect(header.textContent).toBe('Settings▼');
    expect(screen.queryByRole('button', { name: 'Output folder' })).toBeNull();
    expect(state().ui.globalSettingsExpanded).toBe(false);
    fireEvent.click(header);
    expect(screen.getByRole('button', { name: 'Output folder' })).toBeTruthy();
  });

  it('unfolds when the preset list is asked for while collapsed', () => {
    act(() => state().setGlobalSettingsExpanded(false));
    render(<SettingsPanel />);
    act(() => state().setPresetDropdownOpen(true));
    expect(state().ui.globalSettingsExpanded).toBe(true);
    expect(screen.getByRole('listbox', { name: 'Load preset' })).toBeTruthy();
  });

  it('sets how many operations run at once; "Auto" says what it comes to on this machine', () => {
    render(<SettingsPanel />);
    const button = () => screen.getByRole('button', { name: 'Simultaneous operations' });
    expect(button().textContent).toContain('At once: Auto');
    act(() => state().setCores(12));
    fireEvent.click(button());
    expect(screen.getByRole('option', { name: /^Auto/ }).textContent).toContain('(here: 4)');
    expect(screen.getAllByRole('option').map((option) => option.textContent?.slice(0, 1))).toEqual(['A', '1', '2', '3', '4', '5', '6', '7', '8']);
    fireEvent.pointerDown(screen.getByRole('option', { name: /^3/ }));
    expect(state().settings.simultaneousOperations).toBe(3);
    expect(button().textContent).toContain('At once: 3');
    fireEvent.click(button());
    fireEvent.pointerDown(screen.getByRole('option', { name: /^Auto/ }));
    expect(state().settings.simultaneousOperations).toBe('auto');
  });

  it('chooses what Start does with existing outputs: Ask by default, then Replace or Skip when complete', () => {
    render(<SettingsPanel />);
    const button = () => screen.getByRole('button', { name: 'Existing outputs' });
    expect(button().textContent).toContain('Existing: Ask');
    fireEvent.click(button());
    expect(screen.getAllByRole('option').map((option) => option.textContent)).toEqual([
      'AskStart asks once when outputs are already there',
      'ReplaceNew outputs take their place once whole and checked',
      'Skip when completeAn output that passes its check is kept; the rest are made',
    ]);
    fireEvent.pointerDown(screen.getByRole('option', { name: /^Skip when complete/ }));
    expect(state().settings.existingOutputs).toBe('skipComplete');
    expect(button().textContent).toContain('Existing: Skip when complete');
  });

  it('shows the custom path only in custom mode and keeps the typed path when hidden', () => {
    render(<SettingsPanel />);
    expect(pathField()).toBeNull();
    choose('Output folder', 'Custom path');
    fireEvent.change(pathField()!, { target: { value: '/out/here' } });
    choose('Output folder', 'Near video');
    expect(pathField()).toBeNull();
    expect(state().settings).toMatchObject({ outputMode: 'near_video', customOutputPath: '/out/here' });
  });

  it('shows the extension choice only in "longest" mode', () => {
    render(<SettingsPanel />);
    expect(screen.queryByRole('radiogroup')).toBeNull();
    choose('Duration mode', 'Longest — keep longest');
    const group = screen.getByRole('radiogroup', { name: 'When audio is longer than video' });
    fireEvent.click(screen.getByRole('radio', { name: 'Black frame ⚠ re-encode' }));
    expect(state().settings.longestExtensionMode).toBe('black_frame');
    expect(group).toBeTruthy();
  });

  it('browses for the custom folder from the typed one; cancel keeps, failure notifies', async () => {
    act(() => state().updateSettings({ outputMode: 'custom', customOutputPath: '/start' }));
    const answers: unknown[] = [null, '/chosen'];
    backend.on('select_folder', () => {
      const next = answers.shift();
      if (next === undefined) throw { kind: 'Shell', message: 'no dialog' };
      return next;
    });
    render(<SettingsPanel />);
    const browse = screen.getByRole('button', { name: '+ Browse' });

    fireEvent.click(browse);
    await waitFor(() => expect(backend.calls).toHaveLength(1));
    expect(backend.calls[0]).toEqual({ command: 'select_folder', args: { args: { initialDir: '/start' } } });
    expect(state().settings.customOutputPath).toBe('/start');

    fireEvent.click(browse);
    await waitFor(() => expect(state().settings.customOutputPath).toBe('/chosen'));

    fireEvent.click(browse);
    await waitFor(() => expect(state().notifications).toHaveLength(1));
    expect(state().notifications[0]).toMatchObject({ level: 'error', text: FOLDER_DIALOG_FAILURE, ttlMs: 4000 });
    expect(state().settings.customOutputPath).toBe('/chosen');
  });

  it('browsing with an empty path asks with no start folder and switches to the custom mode', async () => {
    backend.on('select_folder', () => '/picked');
    act(() => state().updateSettings({ outputMode: 'custom' }));
    render(<SettingsPanel />);
    fireEvent.click(screen.getByRole('button', { name: '+ Browse' }));
    await waitFor(() => expect(state().settings.customOutputPath).toBe('/picked'));
    expect(backend.calls[0]!.args).toEqual({ args: {} });
  });

  it('toggles the end-of-run preferences; the sound preview shows only while the beep is on', () => {
    render(<SettingsPanel />);
    expect(screen.queryByRole('button', { name: 'Preview sound' })).toBeNull();
    const beep = screen.getByRole('button', { name: 'Beep on finish' });
    fireEvent.click(beep);
    expect(beep.getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: 'Preview sound' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Open output folder on finish' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Delivery report' }));
    expect(state().appPreferences).toMatchObject({ beepOnFinish: true, openOutputAfterFinish: true, deliveryReport: true });
  });
});
