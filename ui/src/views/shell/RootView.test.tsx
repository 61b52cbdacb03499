// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport, type FfmpegStatus } from '../../state/backend/bridge';
import { getAppStore } from '../../state/flows/appStore';
import { FakeBackend } from '../../state/testkit/fakeBackend';
import { i18n } from '../../texts/i18n';
import { App } from '../App';
import { resetStartupQueries } from './RootView';

const store = () => getAppStore().getState();
const brand = () => screen.queryByText('TrackWeld', { selector: '.app-header *' });

let answerStatus: (status: FfmpegStatus) => void;
let backend: FakeBackend;

beforeEach(() => {
  const firstStatus = new Promise<FfmpegStatus>((resolve) => (answerStatus = resolve));
  let statusQueries = 0;
  backend = new FakeBackend({
    // the start-up query waits for the test; the status bar's own query answers at once
    get_ffmpeg_status: () => (++statusQueries === 1 ? firstStatus : { available: true }),
    get_platform_info: () => ({ os: 'linux', arch: 'x86_64', version: '6.1' }),
    load_bundled_presets: () => [],
    load_user_presets: () => [],
  });
  setTransport(backend);
  resetStartupQueries();
  act(() => getAppStore().setState({ ffmpegStatus: null, appVersion: '' }));
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

describe('root view', () => {
  it('is empty until the status is known, shows the set-up view without ffmpeg, then the main window with the store intact', async () => {
    const { container, unmount } = render(<App />);
    expect(container.textContent).toBe('');
    expect(backend.commands()).toEqual(expect.arrayContaining(['get_ffmpeg_status', 'get_platform_info', 'load_bundled_presets']));

    act(() => store().addTask());
    const taskCount = store().tasks.length;
    answerStatus({ available: false, error: 'ffmpeg not found' });
    await waitFor(() => expect(container.textContent).not.toBe(''));
    expect(brand()).toBeNull();

    act(() => store().setFfmpegStatus({ available: true }));
    expect(brand()).not.toBeNull();
    expect(store().tasks).toHaveLength(taskCount);

    // the start-up work is in place: the language follows the preference, the shortcuts answer
    act(() => store().setAppPreference('language', 'en'));
    expect(i18n.language).toBe('en');
    expect(document.documentElement.lang).toBe('en');
    fireEvent.keyDown(document.body, { key: 'n', ctrlKey: true });
    expect(store().tasks).toHaveLength(taskCount + 1);

    unmount();
    fireEvent.keyDown(document.body, { key: 'n', ctrlKey: true });
    expect(store().tasks).toHaveLength(taskCount + 1);
  });
});
