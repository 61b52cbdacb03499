// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { audio, video } from '../../state/rules/__fixtures__/media';
import { getAppStore } from '../../state/flows/appStore';
import '../../texts/i18n';
import { TaskBoard } from './TaskBoard';

const store = () => getAppStore().getState();
const audioRow = (name: string) => screen.queryByRole('checkbox', { name })?.closest('li') ?? null;
const mono = (path: string) => audio(path, { channels: 1, durationSec: 30 });

beforeEach(() => {
  store().clearAllTasks();
  store().updateSettings({ pairing: 'by_name', outputFiles: 'per_video' });
  store().setAppPreference('language', 'en');
  const taskId = store().tasks[0]!.id;
  store().addVideos(taskId, [video('/s/ep01.mov')]);
  store().addAudios(taskId, [
    ...['L', 'R', 'C', 'LFE', 'Ls', 'Rs'].map((name) => mono(`/d/ep01_ru_${name}.wav`)),
    ...['L', 'R', 'C', 'LFE', 'Ls'].map((name) => mono(`/d/ep01_en_${name}.wav`)),
  ]);
});
afterEach(cleanup);

describe('stem rows', () => {
  it('shows a whole set as one row with its badge and language, splits it back into files, flags an incomplete one', () => {
    render(<TaskBoard />);
    const set = audioRow('ep01_ru_L.wav')!;
    expect(within(set).getByText('5.1 from 6 files')).toBeTruthy();
    expect(within(set).getByRole('button', { name: 'Language' }).textContent).toContain('ru');
    expect(audioRow('ep01_ru_R.wav')).toBeNull();
    // The incomplete set's files are rows of their own, its first flagged with the missing channel.
    expect(within(audioRow('ep01_en_L.wav')!).getByRole('img', { name: '5.1 stems: SR missing' })).toBeTruthy();
    expect(audioRow('ep01_en_R.wav')).not.toBeNull();

    fireEvent.click(within(set).getByRole('button', { name: 'Split into files' }));
    for (const name of ['L', 'R', 'C', 'LFE', 'Ls', 'Rs']) expect(audioRow(`ep01_ru_${name}.wav`), name).not.toBeNull();
    expect(screen.queryByText('5.1 from 6 files')).toBeNull();
    expect(store().tasks[0]!.audios.filter((entry) => entry.stemsSplit === true)).toHaveLength(6);
  });
});
