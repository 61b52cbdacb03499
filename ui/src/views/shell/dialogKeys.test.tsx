// @vitest-environment jsdom
// The keyboard in every dialog of the window: Enter acts on the focused button (or on the dialog's default action
// from anywhere else in it), and the window's shortcuts never act behind an open dialog.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { audio, sequentialIds, task, video } from '../../state/rules/__fixtures__/media';
import { BACKEND_EVENTS, setTransport, type FolderEntry } from '../../state/backend/bridge';
import { buildPlan } from '../../state/rules/planning/planner';
import { createRunControl, type RunControl } from '../../state/flows/runControl';
import { defaultSettings } from '../../state/rules/settings/settings';
import { installShortcuts } from '../../state/flows/shortcuts';
import { cancelPendingReplan, getAppStore } from '../../state/flows/appStore';
import { initialInterfaceState, type Preset } from '../../state/store/store';
import { FakeBackend } from '../../state/testkit/fakeBackend';
import { loadHelpTexts } from '../../texts/helpTexts';
import { i18n } from '../../texts/i18n';
import { PresetSaveDialog } from '../presets/PresetSaveDialog';
import { ExecutionSummary } from '../preview/ExecutionSummary';
import { ConfirmDialog } from './ConfirmDialog';
import { HelpView } from './HelpView';
import { PageFileDialog } from './PageFileDialog';
import { runTexts } from '../../texts/runTexts';

const t = (key: string) => i18n.t(key);
const store = () => getAppStore().getState();

const entry = (name: string, isFolder: boolean): FolderEntry => ({ name, isFolder, size: 1000, modified: '2026-12-01T10:00:00Z' });
const folders: Record<string, FolderEntry[]> = { '/': [entry('media', true)], '/media': [entry('a.mp4', false)] };

const mine: Preset = {
  schemaVersion: '1.0',
  trackweldVersion: '1.5.0',
  name: 'mine',
  description: 'my own',
  createdAt: '2026-05-10T00:00:00Z',
  settings: defaultSettings,
  tasksTemplate: [{ enabled: true }],
};

let backend: FakeBackend;
let runControl: RunControl;
let stopShortcuts: () => void;
const confirmed = vi.fn();

const commands = (name: string) => backend.calls.filter((call) => call.command === name).map((call) => call.args.args);

beforeAll(loadHelpTexts);
beforeEach(() => {
  void i18n.changeLanguage('en');
  confirmed.mockClear();
  backend = new FakeBackend({
    execute_plan: () => ({ executionId: 'run-1' }),
    save_user_preset: () => null,
    open_in_file_manager: () => null,
    list_folder: (args) => folders[(args.args as { path: string }).path] ?? [],
    answer_dialog: () => null,
  });
  setTransport(backend);
  // One task that is ready to run, so that a Ctrl+Enter that gets through is seen.
  const tasks = [task('t1', 0, [video('/m/Promo.mov')], [audio('/m/mix.wav')])];
  act(() =>
    getAppStore().setState({
      tasks,
      settings: defaultSettings,
      currentPlan: buildPlan(tasks, defaultSettings, new Date(), sequentialIds('op')),
      lastExecutionSummary: { executionId: 'run-0', success: 1, failed: 1, cancelled: 0, skipped: 0, durationMs: 1000 },
      lastOutputFolder: '/m',
      bundledPresets: [],
      userPresets: [mine],
      lastLoadedName: null,
      notifications: [],
      ui: initialInterfaceState,
    }),
  );
  cancelPendingReplan(); // the plan above stays the one shown
  runControl = createRunControl(getAppStore(), { reportTexts: (language) => runTexts[language].report });
  stopShortcuts = installShortcuts(getAppStore(), runControl);
  render(
    <>
      <ConfirmDialog />
      <PresetSaveDialog />
      <ExecutionSummary />
      <HelpView />
      <PageFileDialog />
    </>,
  );
});
afterEach(() => {
  stopShortcuts();
  runControl.unlisten();
  cleanup();
  setTransport(null);
});

const openers: Record<string, () => Promise<void>> = {
  confirmation: async () => act(() => store().showConfirmDialog({ title: 'Remove it?', body: 'Gone.', confirmLabel: 'Remove', onConfirm: confirmed })),
  'preset save': async () => act(() => store().setPresetSaveDialogOpen(true)),
  'user preset overwrite': async () => {
    act(() => store().setLastLoadedName('mine'));
    await openers['preset save']!();
  },
  summary: async () => act(() => store().setExecutionSummaryOpen(true)),
  help: async () => act(() => store().setHelpOpen(true, 'about')),
  'file': async () => {
    await act(async () => backend.emit(BACKEND_EVENTS.dialogRequest, { id: 'd1', kind: 'open', title: 'Add videos', multiple: false, startFolder: '/media' }));
    const dialog = await screen.findByRole('dialog', { name: 'Add videos' });
    await waitFor(() => expect(within(dialog).getAllByRole('option')).toHaveLength(1));
  },
};

async function openDialog(name: string): Promise<HTMLElement> {
  await openers[name]!();
  return screen.findByRole('dialog');
}

/** Enter as a person presses it: on whatever has the focus. */
async function enterOn(element: HTMLElement): Promise<void> {
  element.focus();
  expect(document.activeElement).toBe(element);
  await act(async () => {
    fireEvent.keyDown(element, { key: 'Enter' });
    fireEvent.keyUp(element, { key: 'Enter' });
  });
}

function pressShortcuts(target: Element): void {
  fireEvent.keyDown(target, { key: 'Enter', ctrlKey: true });
  fireEvent.keyDown(target, { key: 'n', ctrlKey: true });
}

describe('shortcuts behind a dialog', () => {
  it('act when no dialog is open', async () => {
    pressShortcuts(document.body);
    expect(store().tasks).toHaveLength(2);
    await waitFor(() => expect(commands('execute_plan')).toHaveLength(1));
  });

  it.each(['confirmation', 'preset save', 'user preset overwrite', 'summary', 'help', 'file'])(
    'do nothing behind the %s dialog, wherever the focus is',
    async (name) => {
      const dialog = await openDialog(name);
      for (const button of within(dialog).getAllByRole('button')) {
        button.focus();
        pressShortcuts(button);
      }
      pressShortcuts(document.body);
      expect(store().tasks).toHaveLength(1);
      expect(screen.getByRole('dialog')).toBe(dialog);
      await act(async () => {}); // a start that got through would have called the backend by now
      expect(commands('execute_plan')).toEqual([]);
    },
  );
});

type Check = (dialog: HTMLElement) => void | Promise<void>;
const closed = () => expect(screen.queryByRole('dialog')).toBeNull();
const savedWith = (overwrite: boolean): Check => async () => {
  await waitFor(closed);
  expect(commands('save_user_preset').map((args) => (args as { overwrite: boolean }).overwrite)).toEqual([overwrite]);
};
const notSaved = () => expect(commands('save_user_preset')).toEqual([]);

describe('Enter in a dialog', () => {
  // [dialog, what has the focus (a button's name, or a field), what follows]
  const cases: [string, string, Check][] = [
    ['confirmation', 'Cancel', () => (closed(), expect(confirmed).not.toHaveBeenCalled())],
    ['confirmation', 'Remove', () => (closed(), expect(confirmed).toHaveBeenCalledTimes(1))],
    ['confirmation', 'the box', () => expect(confirmed).toHaveBeenCalledTimes(1)],
    ['preset save', 'Cancel', () => (closed(), notSaved())],
    ['preset save', 'Save', savedWith(false)],
    ['preset save', 'the name field', savedWith(false)],
    ['preset save', 'the description field', savedWith(false)],
    ['user preset overwrite', 'Cancel', () => (closed(), notSaved())],
    [
      'user preset overwrite',
      'Save as new preset…',
      (dialog) => {
        notSaved();
        expect(within(dialog).getByRole('textbox', { name: t('presets.namePlaceholder') })).toHaveProperty('value', 'mine');
      },
    ],
    ['user preset overwrite', 'Overwrite', savedWith(true)],
    ['summary', 'Close', closed],
    ['summary', '✕', closed],
    ['summary', 'Clear completed', () => (closed(), expect(store().currentPlan!.operations).toHaveLength(1))],
    ['summary', 'Open folder', () => expect(commands('open_in_file_manager')).toEqual([{ path: '/m' }])],
    ['summary', 'Show failed', (dialog) => expect(within(dialog).getByRole('button', { name: /Hide failed/ })).toBeTruthy()],
    ['help', '✕', closed],
    ['help', 'Hotkeys', (dialog) => expect(within(dialog).getByRole('button', { name: 'Hotkeys' }).getAttribute('aria-current')).toBe('true')],
    ['file', 'Cancel', async () => await waitFor(() => expect(commands('answer_dialog')).toEqual([{ id: 'd1' }]))],
    ['file', 'Up', async (dialog) => await waitFor(() => expect(within(dialog).getByRole('option').textContent).toContain('media'))],
  ];

  it.each(cases)('%s dialog, on %s', async (name, focusOn, check) => {
    const dialog = await openDialog(name);
    if (name === 'preset save') fireEvent.change(within(dialog).getByRole('textbox', { name: t('presets.namePlaceholder') }), { target: { value: 'Evening' } });
    const fields: Record<string, () => HTMLElement> = {
      'the box': () => dialog,
      '✕': () => within(dialog).getAllByRole('button', { name: t('common.close') })[0]!,
      'the name field': () => within(dialog).getByRole('textbox', { name: t('presets.namePlaceholder') }),
      'the description field': () => within(dialog).getByRole('textbox', { name: t('presets.descriptionLabel') }),
    };
    const target = fields[focusOn]?.() ?? within(dialog).getAllByRole('button', { name: new RegExp(`^\\W*${focusOn}`) }).at(-1)!;
    await enterOn(target);
    await check(dialog);
  });

  it('in the file dialog, chooses the file on the focused line and leaves the page untouched', async () => {
    const dialog = await openDialog('file');
    const list = within(dialog).getByRole('listbox');
    list.focus();
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    const open = within(dialog).getByRole('button', { name: t('fileDialog.open') });
    await enterOn(open);
    await waitFor(() => expect(commands('answer_dialog')).toEqual([{ id: 'd1', paths: ['/media/a.mp4'] }]));
    expect(store().tasks).toHaveLength(1);
  });
});
