import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { audio, video } from '../../state/rules/__fixtures__/media';
import { getAppStore } from '../../state/flows/appStore';
import type { AudioAsset, VideoAsset } from '../../state/rules/types';
import { i18n } from '../../texts/i18n';
import { tooltipText } from '../../texts/tooltips';
import { TaskBoard } from './TaskBoard';

const store = () => getAppStore().getState();
const revealName = tooltipText('revealInFinder', 'en');
const card = (n: number) => screen.getByRole('region', { name: `Task ${n}` });

beforeEach(() => {
  store().clearAllTasks();
  store().setAppPreference('language', 'en');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** The tooltip text a control shows after the pointer rests on it. */
function tooltipOf(element: Element): string | null {
  vi.useFakeTimers();
  const anchor = element.closest('.tooltip-anchor')!;
  fireEvent.pointerOver(anchor);
  act(() => vi.advanceTimersByTime(600));
  const text = screen.queryByRole('tooltip')?.textContent ?? null;
  fireEvent.pointerOut(anchor);
  vi.useRealTimers();
  return text;
}

describe('task cards', () => {
  it('never offers deleting the first task, also after another task moved to the top', () => {
    store().addTask();
    render(<TaskBoard />);
    expect(within(card(1)).queryByRole('button', { name: 'Delete this task' })).toBeNull();
    expect(within(card(2)).getByRole('button', { name: 'Delete this task' })).toBeTruthy();

    const secondId = store().tasks[1]!.id;
    act(() => store().reorderTasks(1, 0));
    expect(card(1).getAttribute('data-task-id')).toBe(secondId);
    expect(within(card(1)).queryByRole('button', { name: 'Delete this task' })).toBeNull();
    expect(within(card(2)).getByRole('button', { name: 'Delete this task' })).toBeTruthy();
  });

  it.each([
    ['an empty task goes at the first click', false, 1],
    ['a task with a file asks first', true, 2],
  ])('%s', (_name, withFile, clicks) => {
    store().addTask();
    if (withFile) store().addVideos(store().tasks[1]!.id, [video('/clips/a.mp4')]);
    render(<TaskBoard />);
    fireEvent.click(within(card(2)).getByRole('button', { name: 'Delete this task' }));
    if (clicks === 2) {
      expect(store().tasks).toHaveLength(2);
      // Backing out keeps the task; the second attempt is confirmed with "✓ Да".
      fireEvent.click(within(card(2)).getByRole('button', { name: 'Cancel' }));
      fireEvent.click(within(card(2)).getByRole('button', { name: 'Delete this task' }));
      fireEvent.click(within(card(2)).getByRole('button', { name: '✓ Да' }));
    }
    expect(store().tasks).toHaveLength(1);
    expect(screen.queryByRole('region', { name: 'Task 2' })).toBeNull();
  });

  it('names the card and its checkbox after the task and marks a disabled task for drops', () => {
    render(<TaskBoard />);
    const checkbox = within(card(1)).getByRole('checkbox', { name: 'Task 1' });
    fireEvent.click(checkbox);
    expect(store().tasks[0]!.enabled).toBe(false);
    expect(card(1).getAttribute('data-task-disabled')).toBe('true');
    expect(card(1).querySelectorAll('[data-zone-kind]')).toHaveLength(2);
  });
});

describe('file rows', () => {
  const failure = 'ffprobe could not read this file. It may be unsupported or corrupted.';

  it.each([
    ['a failed probe', 'video', '/clips/bad.mp4', failure, failure],
    ['an unsupported file', 'audio', '/clips/notes.txt', 'errorReasons.notAudio', 'Not recognized as audio. Supported: wav, w64, aif, aiff, aifc, m4a, mp3, flac, ogg, oga, opus, aac, ac3, eac3, mka, caf, wv.'],
    [
      'a name without an extension',
      'video',
      '/clips/Season 1',
      'errorReasons.noExtension',
      'Not a video or audio file: its name has no extension (a folder, or a file without a type). Supported: mp4, m4v, mov, mkv, webm, ts, m2ts, mts, wav, w64, aif, aiff, aifc, m4a, mp3, flac, ogg, oga, opus, aac, ac3, eac3, mka, caf, wv.',
    ],
  ] as const)('shows %s as invalid', (_name, kind, path, reason, shown) => {
    const taskId = store().tasks[0]!.id;
    const good = video('/clips/good.mp4', { durationSec: 187.9 });
    const bad = kind === 'video' ? video(path, null) : audio(path, null);
    store().addVideos(taskId, [good]);
    if (kind === 'video') store().addVideos(taskId, [bad as VideoAsset]);
    else store().addAudios(taskId, [bad as AudioAsset]);
    store()[kind === 'video' ? 'setVideoAssetStatus' : 'setAudioAssetStatus'](taskId, bad.id, 'error', reason);
    render(<TaskBoard />);

    const badBox = screen.getByRole('checkbox', { name: bad.filename }) as HTMLInputElement;
    const badRow = badBox.closest('li')!;
    expect(badBox.checked).toBe(false);
    expect(badBox.disabled).toBe(true);
    expect(within(badRow).getByRole('img', { name: shown }).textContent).toBe('⚠');
    expect(badRow.className).toContain('file-row--invalid');
    expect(badRow.querySelector('.file-row__duration')!.textContent).toBe('');
    expect(within(badRow).queryByRole('button', { name: revealName })).toBeNull();
    expect(tooltipOf(badBox)).toBe(shown);

    // The valid neighbour for contrast.
    const goodBox = screen.getByRole('checkbox', { name: 'good.mp4' }) as HTMLInputElement;
    const goodRow = goodBox.closest('li')!;
    expect(goodBox.disabled).toBe(false);
    expect(goodRow.querySelector('.file-row__duration')!.textContent).toBe('3:07');
    expect(within(goodRow).getByRole('button', { name: revealName })).toBeTruthy();
    expect(tooltipOf(goodBox)).toBe('File will be processed');
  });

  it('switches, labels probing and removes files through the store', () => {
    const taskId = store().tasks[0]!.id;
    const clip = video('/clips/a.mp4', null);
    store().addVideos(taskId, [clip, video('/clips/b.mp4', { durationSec: 59.5 })]);
    store().setVideoAssetStatus(taskId, clip.id, 'analyzing');
    render(<TaskBoard />);

    const row = screen.getByRole('checkbox', { name: 'a.mp4' }).closest('li')!;
    expect(within(row).getByRole('img', { name: 'probing…' })).toBeTruthy();
    expect(row.querySelector('.file-row__duration')!.textContent).toBe('probing…');

    fireEvent.click(screen.getByRole('checkbox', { name: 'b.mp4' }));
    expect(store().tasks[0]!.videos[1]!.enabled).toBe(false);
    expect(tooltipOf(screen.getByRole('checkbox', { name: 'b.mp4' }))).toBe('File will be skipped');

    // Rows take their texts from their list: switching the language must still reach every row.
    act(() => void i18n.changeLanguage('ru'));
    expect(row.querySelector('.file-row__duration')!.textContent).toBe('анализ…');
    expect(within(row).getByRole('button', { name: tooltipText('revealInFinder', 'ru') })).toBeTruthy();
    act(() => void i18n.changeLanguage('en'));

    fireEvent.click(within(row).getByRole('button', { name: 'Remove' }));
    expect(store().tasks[0]!.videos.map((entry) => entry.filename)).toEqual(['b.mp4']);
    fireEvent.click(screen.getByRole('button', { name: 'Clear videos' }));
    expect(store().tasks[0]!.videos).toEqual([]);
    expect(screen.queryByRole('button', { name: 'Clear videos' })).toBeNull();
  });
});
