// @vitest-environment jsdom
// Which dialogs let the notifications show over their dimmed backdrop: those that report through them while they
// are open. The layers are read from the style sheets the window uses, as the engine would resolve them.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../state/backend/bridge';
import { getAppStore } from '../../state/flows/appStore';
import { initialInterfaceState } from '../../state/store/store';
import { FakeBackend } from '../../state/testkit/fakeBackend';
import { loadHelpTexts } from '../../texts/helpTexts';
import { i18n } from '../../texts/i18n';
import { PresetSaveDialog } from '../presets/PresetSaveDialog';
import { ExecutionSummary } from '../preview/ExecutionSummary';
import { ConfirmDialog } from './ConfirmDialog';
import { HelpView } from './HelpView';

// The style sheets as files: the test runner hands CSS modules over empty.
interface FileReader {
  readFileSync(path: URL, encoding: 'utf8'): string;
}
const node = (globalThis as unknown as { process: { getBuiltinModule(name: string): unknown } }).process;
const fs = node.getBuiltinModule('node:fs') as FileReader;
const sheets = ['../theme.css', '../controls/Modal.css', '../controls/NotificationStack.css']
  .map((path) => fs.readFileSync(new URL(path, import.meta.url), 'utf8'))
  .join('\n')
  .replace(/\/\*[\s\S]*?\*\//g, '');

/** The declarations of the rule whose selector list holds exactly `selector`. */
function declarations(selector: string): Map<string, string> {
  for (const match of sheets.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    if (!match[1]!.split(',').some((part) => part.trim() === selector)) continue;
    return new Map(
      match[2]!
        .split(';')
        .map((line) => line.split(':').map((part) => part.trim()))
        .filter((pair): pair is [string, string] => pair.length === 2 && pair[0] !== ''),
    );
  }
  throw new Error(`no rule for ${selector}`);
}

/** A z-index as the engine computes it: custom properties of :root, and calc() of a sum. */
function resolve(value: string): number {
  const root = declarations(':root');
  const text = value.replace(/var\((--[\w-]+)\)/g, (_, name: string) => {
    const found = root.get(name);
    if (found === undefined) throw new Error(`${name} is not defined`);
    return found;
  });
  const sum = /^calc\((.*)\)$/.exec(text)?.[1] ?? text;
  return sum.split('+').reduce((total, term) => total + Number(term.trim()), 0);
}

const zIndexOf = (element: Element): number => {
  const values = [...element.classList].map((name) => declarations(`.${name}`).get('z-index')).filter((value) => value !== undefined);
  expect(values, element.className).toHaveLength(1);
  return resolve(values[0]!);
};

beforeAll(loadHelpTexts);
beforeEach(() => {
  void i18n.changeLanguage('en');
  setTransport(new FakeBackend());
  act(() =>
    getAppStore().setState({
      ui: initialInterfaceState,
      lastExecutionSummary: { executionId: 'run-1', success: 1, failed: 0, cancelled: 0, skipped: 0, durationMs: 1000 },
    }),
  );
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

const store = () => getAppStore().getState();

describe('dialog layers', () => {
  it.each([
    ['the summary', 'under', () => store().setExecutionSummaryOpen(true)],
    ['the help', 'under', () => store().setHelpOpen(true)],
    ['the preset save dialog', 'under', () => store().setPresetSaveDialogOpen(true)],
    ['a confirmation', 'over', () => store().showConfirmDialog({ title: 'Sure?', body: '', onConfirm: () => {} })],
  ] as const)('%s: its backdrop lies %s the notifications, its box over them', async (_, backdrop, open) => {
    render(
      <>
        <ExecutionSummary />
        <HelpView />
        <PresetSaveDialog />
        <ConfirmDialog />
      </>,
    );
    act(open);
    const box = await screen.findByRole('dialog');
    const notifications = resolve(declarations('.notification-stack').get('z-index')!);
    const backdropZ = zIndexOf(screen.getByTestId('modal-backdrop'));
    expect(backdropZ < notifications ? 'under' : 'over').toBe(backdrop);
    // The box sits in its placing layer, which is over the notifications and over its own backdrop.
    const boxZ = zIndexOf(box.parentElement!);
    expect(boxZ).toBeGreaterThan(notifications);
    expect(boxZ).toBeGreaterThan(backdropZ);
  });
});
