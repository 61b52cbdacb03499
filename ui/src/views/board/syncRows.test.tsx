// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { audio, video } from '../../state/rules/__fixtures__/media';
import { getAppStore } from '../../state/flows/appStore';
import { pairKey } from '../../state/rules/planning/sync';
import type { AudioAsset } from '../../state/rules/types';
import '../../texts/i18n';
import { SyncRow } from '../settings/SyncControls';
import { TaskBoard } from './TaskBoard';

const store = () => getAppStore().getState();
const audioRow = (name: string) => screen.getByRole('checkbox', { name }).closest('li')!;
const offsetOf = (name: string) => (within(audioRow(name)).getByRole('textbox', { name: 'Offset (ms)' }) as HTMLInputElement).value;
const entry = (index: number) => store().tasks[0]!.audios[index] as AudioAsset;

beforeEach(() => {
  store().clearAllTasks();
  store().updateSettings({ pairing: 'by_name', outputFiles: 'per_pair', keepOriginalAudio: false, sync: 'manual' });
  store().setAppPreference('language', 'en');
  const taskId = store().tasks[0]!.id;
  store().addVideos(taskId, ['ep01', 'ep02', 'ep03', 'ep04'].map((stem) => video(`/s/${stem}.mkv`)));
  store().addAudios(taskId, ['ep01', 'ep02', 'ep03', 'ep04'].map((stem) => audio(`/d/${stem}_ru.flac`)));
  // What the analyses found; set before "Find" is chosen, so none is asked of a backend.
  const done = (answer: object) => ({ state: 'done' as const, answer: { confidence: 0.93, spreadMs: 0.4, ...answer } as never });
  store().setSyncPair(pairKey('/s/ep01.mkv', '/d/ep01_ru.flac'), done({ status: 'matched', offsetMs: 1234.4, speed: 1.0427083, speedFraction: '1001/960', speedLabel: '25 → 23.976' }));
  store().setSyncPair(pairKey('/s/ep02.mkv', '/d/ep02_ru.flac'), done({ status: 'no_match', confidence: 0.02 }));
  store().setSyncPair(pairKey('/s/ep03.mkv', '/d/ep03_ru.flac'), done({ status: 'unsure', offsetMs: -40, speed: 1 }));
  store().setSyncPair(pairKey('/s/ep04.mkv', '/d/ep04_ru.flac'), { state: 'running' });
});
afterEach(cleanup);

describe('the sync on the audio rows', () => {
  it('is chosen in the settings, the speed conform with it', () => {
    render(<SyncRow />);
    expect(screen.queryByRole('button', { name: 'Speed conform' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Sync' }));
    fireEvent.pointerDown(screen.getByRole('option', { name: /Find from the video's audio/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Speed conform' }));
    fireEvent.pointerDown(screen.getByRole('option', { name: /Pitch follows speed/ }));
    expect(store().settings).toMatchObject({ sync: 'find', speedConform: 'pitchFollowsSpeed' });
  });

  it('shows the found offset and speed, a typed one over it and the way back, and each verdict with its fix', () => {
    store().updateSettings({ sync: 'find' });
    render(<TaskBoard />);
    expect(offsetOf('ep01_ru.flac')).toBe('1234');
    expect(within(audioRow('ep01_ru.flac')).getByText('found · 93 %')).toBeTruthy();
    expect(within(audioRow('ep01_ru.flac')).getByText('Speed: 25 → 23.976 (slowed 4.1 %)')).toBeTruthy();
    fireEvent.change(within(audioRow('ep01_ru.flac')).getByRole('textbox', { name: 'Offset (ms)' }), { target: { value: '1200' } });
    expect(entry(0).offsetMs).toBe(1200);
    expect(within(audioRow('ep01_ru.flac')).getByText('manual')).toBeTruthy();
    fireEvent.click(within(audioRow('ep01_ru.flac')).getByRole('button', { name: 'Use found' }));
    expect('offsetMs' in entry(0)).toBe(false);
    expect(offsetOf('ep01_ru.flac')).toBe('1234');

    expect(within(audioRow('ep02_ru.flac')).getByRole('img', { name: "Does not match the video's audio" })).toBeTruthy();
    fireEvent.click(within(audioRow('ep02_ru.flac')).getByRole('button', { name: 'Use it anyway' }));
    expect(entry(1).offsetMs).toBe(0);
    expect(within(audioRow('ep02_ru.flac')).queryByRole('img', { name: "Does not match the video's audio" })).toBeNull();

    expect(within(audioRow('ep03_ru.flac')).getByRole('img', { name: 'Sync unsure — check it (found −40 ms)' })).toBeTruthy();
    fireEvent.click(within(audioRow('ep03_ru.flac')).getByRole('button', { name: 'Use found offset' }));
    expect(store().syncFindings[pairKey('/s/ep03.mkv', '/d/ep03_ru.flac')]).toMatchObject({ accepted: true });
    expect(within(audioRow('ep03_ru.flac')).getByText('found · 93 %')).toBeTruthy();

    expect(within(audioRow('ep04_ru.flac')).getByRole('status').textContent).toBe('Finding sync…');
    act(() => store().setSyncPair(pairKey('/s/ep04.mkv', '/d/ep04_ru.flac'), { state: 'failed', message: 'ep04_ru.flac is unreadable' }));
    expect(within(audioRow('ep04_ru.flac')).getByRole('img', { name: 'Sync not found: ep04_ru.flac is unreadable' })).toBeTruthy();
  });

  it('shows nothing of it under manual offsets', () => {
    render(<TaskBoard />);
    expect(offsetOf('ep01_ru.flac')).toBe('0');
    expect(screen.queryByText(/found ·|Finding sync|Does not match/)).toBeNull();
  });
});
