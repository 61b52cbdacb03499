// @vitest-environment jsdom
// The file lists' keyboard: one Tab stop per list, arrows between rows and along a row's controls, and the offset
// field's steps (1 ms, Shift 100 ms, Alt one frame of the paired video).
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { audio, video } from '../../state/rules/__fixtures__/media';
import { getAppStore } from '../../state/flows/appStore';
import type { AudioAsset } from '../../state/rules/types';
import '../../texts/i18n';
import { TaskBoard } from './TaskBoard';

const store = () => getAppStore().getState();
const grid = (name: 'VIDEOS' | 'AUDIOS') => screen.getByRole('grid', { name });
const row = (name: string) => screen.getByRole('row', { name });
const focused = () => document.activeElement as HTMLElement;
const press = (key: string, init: object = {}) => fireEvent.keyDown(focused(), { key, ...init });
const offsetOf = (index: number) => (store().tasks[0]!.audios[index] as AudioAsset).offsetMs ?? 0;

beforeEach(() => {
  store().clearAllTasks();
  store().updateSettings({ pairing: 'by_name', outputFiles: 'per_pair', keepOriginalAudio: false });
  store().setAppPreference('language', 'en');
  const taskId = store().tasks[0]!.id;
  store().addVideos(taskId, [video('/s/ep01.mov', { fps: 25 }), video('/s/ep02.mov', { fps: 24000 / 1001 }), video('/s/ep03.mov')]);
  store().addAudios(taskId, [audio('/d/ep01_ru.wav'), audio('/d/ep02_ru.wav'), audio('/d/ep09_ru.wav')]);
});
afterEach(cleanup);

describe('file lists', () => {
  it('are one Tab stop each, their rows and controls reached with the arrows, in grid roles', () => {
    render(<TaskBoard />);
    for (const name of ['VIDEOS', 'AUDIOS'] as const) {
      const list = grid(name);
      const rows = within(list).getAllByRole('row');
      expect(rows).toHaveLength(3);
      // Only the current row is tabbable; no control inside a list is.
      const tabbable = [...list.querySelectorAll<HTMLElement>('[tabindex], button, input')].filter((element) => element.tabIndex >= 0);
      expect(tabbable).toEqual([rows[0]]);
      for (const each of rows) expect(within(each).getAllByRole('gridcell').length).toBeGreaterThan(0);
    }

    row('ep01.mov').focus();
    press('ArrowDown');
    expect(focused()).toBe(row('ep02.mov'));
    // The focused row becomes the list's Tab stop.
    expect(row('ep02.mov').tabIndex).toBe(0);
    expect(row('ep01.mov').tabIndex).toBe(-1);
    press('End');
    expect(focused()).toBe(row('ep03.mov'));
    press('ArrowDown');
    expect(focused()).toBe(row('ep03.mov'));
    press('Home');
    expect(focused()).toBe(row('ep01.mov'));

    // Right walks the row's controls in reading order, Left back to the row; Up/Down keep the column.
    press('ArrowRight');
    expect(focused().getAttribute('aria-roledescription')).toBe('sortable');
    press('ArrowRight');
    expect(focused()).toBe(screen.getByRole('checkbox', { name: 'ep01.mov' }));
    press('ArrowDown');
    expect(focused()).toBe(screen.getByRole('checkbox', { name: 'ep02.mov' }));
    press('ArrowLeft');
    press('ArrowLeft');
    expect(focused()).toBe(row('ep02.mov'));
    press('ArrowLeft');
    expect(focused()).toBe(row('ep02.mov'));
    // Keys with Ctrl or Alt stay the page's (its shortcuts).
    press('ArrowDown', { ctrlKey: true });
    expect(focused()).toBe(row('ep02.mov'));

    // An audio row reaches its language, offset and video; Escape goes back to the row.
    row('ep01_ru.wav').focus();
    const controls = ['Language', 'Offset (ms)', 'Video'].map((name) => within(row('ep01_ru.wav')).getByLabelText(name));
    for (let step = 0; step < 5; step += 1) press('ArrowRight'); // grip, checkbox, reveal, remove, language
    expect(focused()).toBe(controls[0]);
    press('ArrowRight');
    expect(focused()).toBe(controls[1]);
    press('Escape');
    expect(focused()).toBe(row('ep01_ru.wav'));
  });

  it('steps the offset by 1 ms, 100 ms with Shift and one frame of the paired video with Alt', () => {
    render(<TaskBoard />);
    const offset = (name: string) => within(row(name)).getByRole('textbox', { name: 'Offset (ms)' }) as HTMLInputElement;
    offset('ep01_ru.wav').focus();
    press('ArrowUp');
    press('ArrowUp');
    expect(offsetOf(0)).toBe(2);
    press('ArrowUp', { shiftKey: true });
    expect(offsetOf(0)).toBe(102);
    press('ArrowDown', { altKey: true }); // ep01.mov at 25 fps: frames start every 40 ms
    expect(offsetOf(0)).toBe(80);
    expect(focused()).toBe(offset('ep01_ru.wav')); // the arrows step here; they do not leave the field

    offset('ep02_ru.wav').focus();
    press('ArrowUp', { altKey: true });
    press('ArrowUp', { altKey: true });
    expect(offsetOf(1)).toBe(83); // ep02.mov at 23.976 fps
    // The stray has no video: Alt steps 1 ms.
    offset('ep09_ru.wav').focus();
    press('ArrowUp', { altKey: true });
    expect(offsetOf(2)).toBe(1);

    // Left and Right move the caret inside the field and leave it only from an edge.
    const field = offset('ep02_ru.wav');
    field.focus();
    field.setSelectionRange(1, 1);
    press('ArrowRight');
    expect(focused()).toBe(field);
    field.setSelectionRange(2, 2);
    press('ArrowRight');
    expect(focused()).toBe(within(row('ep02_ru.wav')).getByRole('button', { name: 'Video' }));
  });

  it('keeps the focus in the list when its focused row is removed, and on Browse when the list empties', () => {
    render(<TaskBoard />);
    const remove = (name: string) => within(row(name)).getByRole('button', { name: 'Remove' });
    remove('ep02.mov').focus();
    fireEvent.click(remove('ep02.mov'));
    expect(focused()).toBe(row('ep03.mov'));
    remove('ep03.mov').focus();
    fireEvent.click(remove('ep03.mov'));
    expect(focused()).toBe(row('ep01.mov'));
    remove('ep01.mov').focus();
    fireEvent.click(remove('ep01.mov'));
    expect(screen.queryByRole('grid', { name: 'VIDEOS' })).toBeNull();
    expect(focused().closest('.file-zone--video')).not.toBeNull();
    expect(focused().textContent).toContain('Browse');
  });
});
