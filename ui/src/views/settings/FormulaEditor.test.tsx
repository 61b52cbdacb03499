// @vitest-environment jsdom
import '../../texts/i18n';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { getAppStore } from '../../state/flows/appStore';
import type { ExecutionPlan } from '../../state/rules/types';
import { FormulaEditor } from './FormulaEditor';

const store = getAppStore();
const initial = store.getState();
beforeEach(() => store.setState(initial, true));
afterEach(cleanup);

const state = () => store.getState();
const setFormula = (...ids: string[]) => act(() => state().setFormula(ids.map((id, i) => ({ id, uid: `u${i}` }))));
const caption = (name: string | RegExp) => screen.getByRole('button', { name });
const popovers = () => screen.queryAllByRole('dialog');
const preview = () => screen.getByTestId('formula-preview').textContent;

describe('add menu', () => {
  it('offers only tokens that may still be added, by category, and closes after a choice', () => {
    setFormula('video', 'separator', 'audio', 'counter');
    render(<FormulaEditor />);
    fireEvent.click(screen.getByRole('button', { name: '+ Add token' }));
    const menu = screen.getByRole('menu');
    const groups = within(menu)
      .getAllByRole('group')
      .map((group) => `${group.getAttribute('aria-labelledby') && within(group).getAllByRole('menuitem').map((item) => item.textContent).join(',')}`);
    const titles = within(menu).getAllByRole('group').map((group) => group.firstChild?.textContent);
    expect(titles).toEqual(['Source', 'Layout', 'Date', 'Metadata', 'Project', 'Text']);
    expect(groups).toEqual(['Language', 'Sep', 'Today', 'Duration,FPS', 'prjName', 'CUSTOM 1,CUSTOM 2']);
    fireEvent.click(within(menu).getByRole('menuitem', { name: 'Today' }));
    expect(state().settings.formula.map((item) => item.id)).toEqual(['video', 'separator', 'audio', 'counter', 'today']);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('closes with Escape, returning the focus to its button', () => {
    render(<FormulaEditor />);
    const button = screen.getByRole('button', { name: '+ Add token' });
    fireEvent.click(button);
    fireEvent.keyDown(screen.getAllByRole('menuitem')[0]!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(button);
  });
});

describe('chips and pop-overs', () => {
  it('keeps at most one pop-over open, toggled by its caption, closed with its chip', () => {
    setFormula('video', 'separator', 'counter', 'oldToken');
    render(<FormulaEditor />);
    expect(screen.getByText('tokens.oldToken')).toBeTruthy(); // unknown ids are plain labels
    fireEvent.click(caption('Video*'));
    expect(popovers().map((p) => p.getAttribute('aria-label'))).toEqual(['Video']);
    fireEvent.click(caption('001…'));
    expect(popovers().map((p) => p.getAttribute('aria-label'))).toEqual(['Counter']);
    fireEvent.click(caption('001…'));
    expect(popovers()).toEqual([]);

    fireEvent.click(caption('Sep(_)'));
    const sepChip = caption('Sep(_)').closest('.chip') as HTMLElement;
    fireEvent.click(within(sepChip).getByRole('button', { name: 'Remove token' }));
    expect(popovers()).toEqual([]);
    expect(state().settings.formula.map((item) => item.id)).toEqual(['video', 'counter', 'oldToken']);
  });

  it('closes the pop-over with Escape and its close button, focusing the caption again', () => {
    render(<FormulaEditor />);
    fireEvent.click(caption('Video*'));
    fireEvent.keyDown(screen.getByRole('checkbox', { name: 'Wrap in parens' }), { key: 'Escape' });
    expect(popovers()).toEqual([]);
    expect(document.activeElement).toBe(caption('Video*'));
    fireEvent.click(caption('Video*'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Close' }));
    expect(popovers()).toEqual([]);
  });

  it('counter steppers clamp what is typed and stepped', () => {
    setFormula('counter');
    act(() => state().updateTokenSettings('counter', { start: 0 }));
    render(<FormulaEditor />);
    fireEvent.click(caption('000…'));
    const padding = screen.getByRole('textbox', { name: 'Padding (width)' });
    fireEvent.change(padding, { target: { value: '12' } });
    expect(state().settings.tokenSettings.counter.padding).toBe(9);
    fireEvent.change(padding, { target: { value: '' } });
    expect(state().settings.tokenSettings.counter.padding).toBe(1);
    const startRow = screen.getByRole('textbox', { name: 'Start' }).parentElement!;
    fireEvent.click(within(startRow).getByRole('button', { name: 'Decrement' }));
    expect(state().settings.tokenSettings.counter.start).toBe(0);
    expect(state().settings.tokenSettings.counter).toEqual({ start: 0, step: 1, padding: 1, scope: 'per-task' });
  });

  it('writes the replacement of a name group whole, keeping a missing "enabled" missing, and resets the group', () => {
    setFormula('audio');
    act(() => state().updateTokenSettings('audio', { replace: { from: '_', to: ' ' } }));
    render(<FormulaEditor />);
    fireEvent.click(caption('Audio'));
    const find = screen.getByRole('textbox', { name: 'find' });
    expect(find).toHaveProperty('disabled', true); // without "enabled" the replacement is off
    fireEvent.click(screen.getByRole('checkbox', { name: 'Replace' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'with' }), { target: { value: '-' } });
    expect(state().settings.tokenSettings.audio.replace).toEqual({ enabled: true, from: '_', to: '-' });
    fireEvent.click(screen.getByRole('button', { name: 'Reset' }));
    expect(state().settings.tokenSettings.audio).toEqual({ wrapInParens: false, replaceSpaces: ' ', replace: { enabled: true, from: '_', to: ' ' } });
  });

  it('shows the fields that depend on another field only when they apply, keeping their values', () => {
    setFormula('today', 'prjName');
    act(() => state().updateTokenSettings('today', { customFormat: 'DD.MM' }));
    render(<FormulaEditor />);
    fireEvent.click(caption('Today'));
    expect(screen.queryByRole('textbox', { name: 'Template (YYYY, MM, DD)' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Date format' }));
    fireEvent.pointerDown(screen.getByRole('option', { name: 'Custom format…' }));
    expect(screen.getByRole('textbox', { name: 'Template (YYYY, MM, DD)' })).toHaveProperty('value', 'DD.MM');
    fireEvent.click(screen.getByRole('button', { name: 'Date format' }));
    fireEvent.pointerDown(screen.getByRole('option', { name: '20260510' }));
    expect(screen.queryByRole('textbox', { name: 'Template (YYYY, MM, DD)' })).toBeNull();
    expect(state().settings.tokenSettings.today).toEqual({ format: 'YYYYMMDD', customFormat: 'DD.MM' });

    fireEvent.click(caption('NAME'));
    expect(screen.queryByRole('button', { name: 'Path source' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Mode' }));
    fireEvent.pointerDown(screen.getByRole('option', { name: 'One level up' }));
    expect(screen.getByRole('button', { name: 'Path source' })).toBeTruthy();
    expect(caption('prjName')).toBeTruthy();
  });
});

describe('preview line', () => {
  it('shows the first planned name while a plan has operations, else the sample name', () => {
    render(<FormulaEditor />);
    expect(preview()).toBe('video name_audio name.mp4');
    act(() => state().updateTokenSettings('separator', { char: '-' }));
    expect(preview()).toBe('video name-audio name.mp4');
    const plan = { operations: [{ output: { filename: 'Promo Final_mix ru.mov' } }] } as unknown as ExecutionPlan;
    act(() => state().setPlan(plan));
    expect(preview()).toBe('Promo Final_mix ru.mov');
    act(() => state().setPlan({ ...plan, operations: [] }));
    expect(preview()).toBe('video name-audio name.mp4');
  });
});
