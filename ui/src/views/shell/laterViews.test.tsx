// @vitest-environment jsdom
// The views loaded after the first screen, through their real chunks' modules: each appears when the store asks
// for it, the help with its texts registered in both languages, and the plan preview never leaves a gap.
import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { audio, task, video } from '../../state/rules/__fixtures__/media';
import { defaultSettings } from '../../state/rules/settings/settings';
import { getAppStore } from '../../state/flows/appStore';
import { setTransport } from '../../state/backend/bridge';
import { FakeBackend } from '../../state/testkit/fakeBackend';
import { initialInterfaceState } from '../../state/store/store';
import { i18n } from '../../texts/i18n';
import { ConfirmDialogSlot, ExecutionSummarySlot, HelpSlot, PlanPreviewSlot, PresetSaveDialogSlot } from './laterViews';

const store = () => getAppStore().getState();
const t = (key: string) => i18n.t(key);

beforeEach(() => {
  // The page asks the backend on its own (what is at the plan's outputs): the test backend answers.
  setTransport(new FakeBackend());
  void i18n.changeLanguage('en');
  act(() => getAppStore().setState({ tasks: [], currentPlan: null, lastExecutionSummary: null, ui: initialInterfaceState, notifications: [] }));
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

describe('views loaded later', () => {
  it('shows the empty plan panel at once, the full preview once the plan has an operation, and the empty one again after', async () => {
    // A plan without operations (one empty task, as at every start) is still the first screen's empty panel.
    act(() => getAppStore().setState({ tasks: [task('t1', 0, [], [])], settings: defaultSettings }));
    await waitFor(() => expect(store().currentPlan).not.toBeNull(), { timeout: 3000 });
    render(<PlanPreviewSlot />);
    const empty = screen.getByRole('region', { name: t('planPreview.title') });
    expect(empty.textContent).toBe(`${t('planPreview.title')}0${t('planPreview.emptyHint')}`);

    // The store plans what it holds; a plan of one operation arrives.
    act(() => getAppStore().setState({ tasks: [task('t1', 0, [video('/m/Promo.mov')], [audio('/m/ru.wav')])], settings: defaultSettings }));
    expect((await screen.findByTestId('plan-count', {}, { timeout: 3000 })).textContent).toBe('1');
    const panel = screen.getByRole('region', { name: t('planPreview.title') });
    expect(within(panel).getByRole('button', { expanded: false })).toBeTruthy();

    act(() => getAppStore().setState({ currentPlan: null }));
    expect(screen.getByRole('region', { name: t('planPreview.title') }).textContent).toContain(t('planPreview.emptyHint'));
  });

  const floating: [string, () => void, () => string | RegExp][] = [
    ['help', () => store().setHelpOpen(true), () => 'Help'],
    ['confirmation', () => store().showConfirmDialog({ title: 'Remove all tasks?', body: 'Really?', onConfirm: () => {} }), () => 'Remove all tasks?'],
    [
      'execution summary',
      () => {
        store().setLastExecutionSummary({ executionId: 'run-1', success: 2, failed: 0, cancelled: 0, skipped: 0, durationMs: 1000 });
        store().setExecutionSummaryOpen(true);
      },
      () => /./,
    ],
    ['preset save dialog', () => store().setPresetSaveDialogOpen(true), () => t('presets.saveDialogTitle')],
  ];

  it.each(floating)('draws nothing until the %s is asked for, then shows it', async (_name, open, title) => {
    render(
      <>
        <HelpSlot />
        <ExecutionSummarySlot />
        <PresetSaveDialogSlot />
        <ConfirmDialogSlot />
      </>,
    );
    expect(document.body.textContent).toBe('');
    act(open);
    expect(await screen.findByRole('dialog', { name: title() })).toBeTruthy();
  });

  it('opens the help with its texts in English and in Russian', async () => {
    render(<HelpSlot />);
    act(() => store().setHelpOpen(true, 'about'));
    const english = await screen.findByRole('dialog', { name: 'Help' });
    expect(within(english).getByRole('navigation').textContent).toContain('Quick start');

    await act(() => i18n.changeLanguage('ru'));
    const russian = screen.getByRole('dialog', { name: i18n.t('help.title') });
    expect(i18n.t('help.title')).not.toBe('Help');
    expect(within(russian).getByRole('navigation').textContent).toContain(i18n.t('help.sections.quickStart.title'));
    expect(within(russian).getByRole('navigation').textContent).not.toContain('Quick start');

    // Its chunk in, the help opens in the very render that asks for it (a new window's slot included).
    cleanup();
    act(() => store().setHelpOpen(false));
    render(<HelpSlot />);
    act(() => store().setHelpOpen(true));
    expect(screen.getByRole('dialog', { name: i18n.t('help.title') })).toBeTruthy();
  });
});
