// @vitest-environment jsdom
import '../../texts/i18n';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../state/backend/bridge';
import { defaultSettings } from '../../state/rules/settings/settings';
import { getAppStore } from '../../state/flows/appStore';
import { type Preset } from '../../state/store/store';
import { FakeBackend } from '../../state/testkit/fakeBackend';
import type { BatchSettings } from '../../state/rules/types';
import { PresetSaveDialog } from './PresetSaveDialog';
import { PresetToolbar } from './PresetToolbar';
import { PRESETS_FOLDER_FAILURE } from '../../state/flows/presetActions';

const store = getAppStore();
const initial = store.getState();
let backend: FakeBackend;

const preset = (name: string, settings: unknown, description?: string): Preset => ({
  schemaVersion: '1.0',
  trackweldVersion: '0.1.0',
  name,
  ...(description === undefined ? {} : { description }),
  createdAt: '2026-05-10T00:00:00Z',
  settings,
  tasksTemplate: [{ enabled: true }],
});
// As served: the name groups' replacement carries no "enabled"; this one also leaves out the duration mode and
// changes what the replacement writes.
const { durationMode: _left, ...withoutDurationMode } = defaultSettings;
const defaultPreset = preset(
  'default',
  {
    ...withoutDurationMode,
    formula: [{ id: 'video', uid: 'p-default-1' }],
    tokenSettings: { ...defaultSettings.tokenSettings, video: { wrapInParens: true, replaceSpaces: ' ', replace: { from: '_', to: '-' } } },
  },
  'Базовый пресет',
);
const withCounter = preset('with-counter', { ...defaultSettings, formula: [{ id: 'counter', uid: 'p-cnt-5' }] }, 'Counter - Video - Audio');
const mine = preset('mine', { ...defaultSettings, outputMode: 'near_video' }, 'my own');

beforeEach(() => {
  store.setState(initial, true);
  const state = store.getState();
  state.setAppPreference('language', 'en');
  state.setBundledPresets([defaultPreset, withCounter]);
  state.setUserPresets([mine]);
  state.setAppVersion('1.5.0');
  backend = new FakeBackend({ save_user_preset: () => null, delete_user_preset: () => null });
  setTransport(backend);
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

const state = () => store.getState();
const ui = () =>
  render(
    <>
      <PresetToolbar />
      <PresetSaveDialog />
    </>,
  );
const listButton = () => screen.getByRole('button', { name: 'Load preset' });
const saveButton = () => screen.getByRole('button', { name: 'Save the current formula and settings as a preset' });
const restoreButton = () => screen.getByRole('button', { name: 'Restore preset (revert changes)' });
const deleteButton = () => screen.getByRole('button', { name: 'Delete the selected preset (user presets only)' });
const nameField = () => screen.getByRole('textbox', { name: 'Enter preset name' });
const dialogSave = () => screen.getByRole('button', { name: /^(Save|Overwrite)$/ });
const saves = () => backend.calls.filter((call) => call.command === 'save_user_preset').map((call) => call.args.args as { preset: Preset; overwrite: boolean });

describe('preset list', () => {
  it('lists both groups with descriptions, loads with the defaults filling what the preset leaves out, and reports it', () => {
    act(() => state().updateSettings({ durationMode: 'longest' }));
    ui();
    expect(listButton().textContent).toBe('Preset▾');
    fireEvent.click(listButton());
    expect(state().ui.presetDropdownOpen).toBe(true);
    expect(screen.getByRole('listbox').textContent).toBe('BundleddefaultБазовый пресетwith-counterCounter - Video - AudioMy presetsminemy own');
    fireEvent.pointerDown(screen.getByRole('option', { name: /^default/ }));
    expect(state().ui.presetDropdownOpen).toBe(false);
    expect(state().lastLoadedName).toBe('default');
    expect(state().settings.formula).toEqual([{ id: 'video', uid: 'p-default-1' }]);
    expect(state().settings.tokenSettings.video).toEqual({ wrapInParens: true, replaceSpaces: ' ', replace: { enabled: true, from: '_', to: '-' } });
    expect(state().settings.durationMode).toBe('shortest');
    expect(state().notifications.map((n) => [n.level, n.text, n.ttlMs])).toEqual([['info', 'Load: default', 3000]]);
    expect(listButton().textContent).toBe('default▾');
  });

  it('follows the store flag (the keyboard shortcut) and says when there are no presets', () => {
    act(() => {
      state().setBundledPresets([]);
      state().setUserPresets([]);
    });
    ui();
    act(() => state().setPresetDropdownOpen(true));
    expect(screen.getByRole('listbox').textContent).toBe('No presets');
    expect(document.activeElement).toBe(listButton()); // so the keys reach the list
    fireEvent.keyDown(listButton(), { key: 'Escape' });
    expect(state().ui.presetDropdownOpen).toBe(false);
  });
});

describe('restore and delete', () => {
  it('are disabled without an active preset; delete also for a built-in one; restore re-applies', () => {
    ui();
    expect([restoreButton(), deleteButton()].map((b) => b.hasAttribute('disabled'))).toEqual([true, true]);
    act(() => {
      state().setLastLoadedName('with-counter');
      state().setFormula([]);
    });
    expect([restoreButton(), deleteButton()].map((b) => b.hasAttribute('disabled'))).toEqual([false, true]);
    fireEvent.click(restoreButton());
    expect(state().settings.formula).toEqual([{ id: 'counter', uid: 'p-cnt-5' }]);
    expect(state().lastLoadedName).toBe('with-counter');
    expect(state().notifications.at(-1)?.text).toBe('Preset restored: with-counter');
  });

  it('deletes the active user preset after a danger confirmation, clearing the active name', async () => {
    act(() => state().setLastLoadedName('mine'));
    ui();
    fireEvent.click(deleteButton());
    const dialog = state().ui.confirmDialog!;
    expect(dialog).toMatchObject({ title: 'Delete preset?', body: 'Preset "mine" will be deleted permanently.', confirmLabel: 'Delete', tone: 'danger' });
    act(() => dialog.onConfirm());
    await waitFor(() => expect(state().userPresets).toEqual([]));
    expect(backend.calls).toEqual([{ command: 'delete_user_preset', args: { args: { name: 'mine' } } }]);
    expect(state().lastLoadedName).toBeNull();
    expect(listButton().textContent).toBe('Preset▾');
    expect([restoreButton(), deleteButton()].map((b) => b.hasAttribute('disabled'))).toEqual([true, true]);
  });

  it('a failed delete is reported and changes nothing', async () => {
    backend.on('delete_user_preset', () => {
      throw { kind: 'Io', message: 'permission denied' };
    });
    act(() => state().setLastLoadedName('mine'));
    ui();
    fireEvent.click(deleteButton());
    act(() => state().ui.confirmDialog!.onConfirm());
    await waitFor(() => expect(state().notifications.at(-1)).toMatchObject({ level: 'error', text: 'permission denied' }));
    expect(state().userPresets).toEqual([mine]);
    expect(state().lastLoadedName).toBe('mine');
  });

  it('opens the presets folder, with a fixed English notice when that fails', async () => {
    backend.on('get_user_presets_dir', () => '/home/me/presets').on('open_in_file_manager', () => {
      throw { kind: 'Shell', message: 'no file manager' };
    });
    ui();
    fireEvent.click(screen.getByRole('button', { name: 'Open presets folder' }));
    await waitFor(() => expect(state().notifications).toHaveLength(1));
    expect(backend.calls[1]).toEqual({ command: 'open_in_file_manager', args: { args: { path: '/home/me/presets' } } });
    expect(state().notifications[0]).toMatchObject({ level: 'error', text: PRESETS_FOLDER_FAILURE, ttlMs: 4000 });
  });
});

describe('save dialog', () => {
  it('opens on the store flag, which stays up until it closes; a new name is saved with the current settings', async () => {
    ui();
    act(() => state().setPresetSaveDialogOpen(true));
    expect(screen.getByRole('dialog', { name: 'Save preset' })).toBeTruthy();
    expect(state().ui.presetSaveDialogOpen).toBe(true);
    expect(document.activeElement).toBe(nameField());
    expect(dialogSave().hasAttribute('disabled')).toBe(true);
    fireEvent.change(nameField(), { target: { value: '  Evening  ' } });
    fireEvent.change(screen.getByRole('textbox', { name: 'Description (optional)' }), { target: { value: '   ' } });
    fireEvent.keyDown(nameField(), { key: 'Enter' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(state().ui.presetSaveDialogOpen).toBe(false);
    const [{ preset: saved, overwrite }] = saves() as [{ preset: Preset; overwrite: boolean }];
    expect(overwrite).toBe(false);
    expect(saved).toMatchObject({ schemaVersion: '1.0', trackweldVersion: '1.5.0', name: 'Evening', tasksTemplate: [{ enabled: true }] });
    expect('description' in saved).toBe(false);
    expect(saved.settings).toBe(state().settings);
    expect(saved.createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(state().userPresets.map((p) => p.name)).toEqual(['mine', 'Evening']);
    expect(state().lastLoadedName).toBe('Evening');
    expect(state().notifications.at(-1)).toMatchObject({ level: 'info', text: 'Save: Evening', ttlMs: 3000 });
  });

  it('refuses a built-in name in any letter case without asking the backend; typing clears the error', () => {
    ui();
    fireEvent.click(saveButton());
    fireEvent.change(nameField(), { target: { value: 'DEFAULT' } });
    fireEvent.click(dialogSave());
    expect(screen.getByRole('alert').textContent).toBe('Name "DEFAULT" is taken by a built-in preset');
    expect(nameField().getAttribute('aria-invalid')).toBe('true');
    expect(saves()).toEqual([]);
    fireEvent.change(nameField(), { target: { value: 'DEFAULTS' } });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('with a built-in preset active, offers a new one prefilled with its name, refused unchanged', () => {
    act(() => state().setLastLoadedName('with-counter'));
    ui();
    fireEvent.click(saveButton());
    expect(screen.getByText('Built-in presets cannot be modified. Save as a new one?')).toBeTruthy();
    expect(nameField()).toHaveProperty('value', 'with-counter');
    expect(screen.getByRole('textbox', { name: 'Description (optional)' })).toHaveProperty('value', 'Counter - Video - Audio');
    fireEvent.click(dialogSave());
    expect(screen.getByRole('alert').textContent).toBe('Name "with-counter" is taken by a built-in preset');
    expect(saves()).toEqual([]);
  });

  it('with a user preset active, overwrites it without fields, keeping its description', async () => {
    act(() => state().setLastLoadedName('mine'));
    ui();
    fireEvent.click(saveButton());
    expect(screen.getByText('Overwrite preset "mine"?')).toBeTruthy();
    expect(screen.queryByRole('textbox')).toBeNull();
    fireEvent.click(dialogSave());
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const [{ preset: saved, overwrite }] = saves() as [{ preset: Preset; overwrite: boolean }];
    expect(overwrite).toBe(true);
    expect(saved.description).toBe('my own');
    expect(saved.createdAt).not.toBe(mine.createdAt);
    expect((saved.settings as BatchSettings).outputMode).toBe('near_audio'); // the current settings, not the old ones
    expect(state().userPresets).toHaveLength(1);
  });

  it('"save as new" keeps the name but does not overwrite; the refusal shows under the field', async () => {
    backend.on('save_user_preset', () => {
      throw { kind: 'Preset', message: "preset 'mine' already exists" };
    });
    act(() => state().setLastLoadedName('mine'));
    ui();
    fireEvent.click(saveButton());
    fireEvent.click(screen.getByRole('button', { name: 'Save as new preset…' }));
    expect(nameField()).toHaveProperty('value', 'mine');
    fireEvent.click(dialogSave());
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe("preset 'mine' already exists"));
    expect(saves().map((s) => s.overwrite)).toEqual([false]);
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(dialogSave().hasAttribute('disabled')).toBe(false);
  });

  it('other failures become an error notice and the dialog stays; Escape closes it', async () => {
    backend.on('save_user_preset', () => {
      throw { kind: 'Io', message: 'disk full' };
    });
    ui();
    fireEvent.click(saveButton());
    fireEvent.change(nameField(), { target: { value: 'x' } });
    fireEvent.click(dialogSave());
    await waitFor(() => expect(state().notifications.at(-1)).toMatchObject({ level: 'error', text: 'disk full' }));
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.keyDown(nameField(), { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(state().userPresets).toEqual([mine]);
  });
});
