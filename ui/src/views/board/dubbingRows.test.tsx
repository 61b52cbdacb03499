// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { audio, video } from '../../state/rules/__fixtures__/media';
import { getAppStore } from '../../state/flows/appStore';
import type { AudioAsset } from '../../state/rules/types';
import '../../texts/i18n';
import { DubbingRow } from '../settings/DubbingControls';
import { TaskBoard } from './TaskBoard';

const store = () => getAppStore().getState();
const card = () => screen.getByRole('region', { name: 'Task 1' });
const choose = (button: HTMLElement, option: string) => {
  fireEvent.click(button);
  fireEvent.pointerDown(screen.getByRole('option', { name: option }));
};
const audioRow = (name: string) => screen.getByRole('checkbox', { name }).closest('li')!;

beforeEach(() => {
  store().clearAllTasks();
  store().updateSettings({ pairing: 'cross', outputFiles: 'per_pair', keepOriginalAudio: false });
  store().setAppPreference('language', 'en');
  const taskId = store().tasks[0]!.id;
  store().addVideos(taskId, [video('/s/ep01.mov'), video('/s/ep02.mov')]);
  store().addAudios(taskId, [audio('/d/ep01_ru.wav'), audio('/d/ep01_en.wav'), audio('/d/ep04_ru.wav')]);
});
afterEach(cleanup);

describe('dubbing controls', () => {
  it('sets pairing, output files and the original-audio switch from the settings row', () => {
    render(<DubbingRow />);
    choose(screen.getByRole('button', { name: 'Pairing' }), 'Match by name');
    choose(screen.getByRole('button', { name: 'Output files' }), 'One file per video');
    fireEvent.click(screen.getByRole('switch', { name: 'Keep original audio' }));
    expect(store().settings).toMatchObject({ pairing: 'by_name', outputFiles: 'per_video', keepOriginalAudio: true });
    expect(screen.getByRole('switch', { name: 'Keep original audio' }).getAttribute('aria-checked')).toBe('true');
  });

  it('gives each audio row its detected language and an offset, changeable', () => {
    render(<TaskBoard />);
    const row = audioRow('ep01_en.wav');
    expect(within(row).getByRole('button', { name: 'Language' }).textContent).toContain('en');
    choose(within(row).getByRole('button', { name: 'Language' }), 'de — German');
    const offset = within(row).getByRole('textbox', { name: 'Offset (ms)' });
    fireEvent.change(offset, { target: { value: '70000' } });
    const entry = store().tasks[0]!.audios[1] as AudioAsset;
    expect([entry.language, entry.offsetMs]).toEqual(['de', 60000]);
    // No video select while every video takes every audio.
    expect(within(row).queryByRole('button', { name: 'Video' })).toBeNull();
  });

  it('matching by name, shows each audio its video, flags the strays and counts the matched on the badge', () => {
    store().updateSettings({ pairing: 'by_name' });
    render(<TaskBoard />);
    expect(within(card()).getByText('2 of 3 audios matched')).toBeTruthy();
    expect(within(audioRow('ep01_ru.wav')).getByRole('button', { name: 'Video' }).textContent).toContain('ep01.mov');
    expect(within(audioRow('ep04_ru.wav')).getByRole('img', { name: /No video matches/ })).toBeTruthy();
    expect(within(audioRow('ep02.mov')).getByRole('img', { name: /No audio matches/ })).toBeTruthy();
    // Giving the stray to ep02 by hand matches it and clears both flags.
    choose(within(audioRow('ep04_ru.wav')).getByRole('button', { name: 'Video' }), 'ep02.mov');
    expect(within(card()).getByText('3 of 3 audios matched')).toBeTruthy();
    expect(within(audioRow('ep04_ru.wav')).queryByRole('img', { name: /No video matches/ })).toBeNull();
    expect(within(audioRow('ep02.mov')).queryByRole('img', { name: /No audio matches/ })).toBeNull();
  });
});
