// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../state/backend/bridge';
import { audio, task, video } from '../../state/rules/__fixtures__/media';
import { getAppStore } from '../../state/flows/appStore';
import { loadStatusAndVersion } from '../../state/flows/startup';
import { FakeBackend } from '../../state/testkit/fakeBackend';
import { i18n } from '../../texts/i18n';
import { StatusBar } from './StatusBar';

let backend: FakeBackend;

beforeEach(() => {
  void i18n.changeLanguage('en');
  act(() => getAppStore().getState().setAppPreference('language', 'ru'));
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

describe('status bar', () => {
  it.each([
    ['available', () => ({ available: true }), 'statusBar.ffmpegOk'],
    ['unavailable', () => ({ available: false, error: 'not found' }), 'statusBar.ffmpegError'],
    [
      'a failing query',
      () => {
        throw { kind: 'Other', message: 'boom' };
      },
      'statusBar.ffmpegError',
    ],
  ])('shows "checking" until the start-up status query answers, then %s', async (_, answer, key) => {
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    backend = new FakeBackend({ get_ffmpeg_status: async () => (await gate, answer()) });
    setTransport(backend);
    act(() => getAppStore().getState().setFfmpegStatus(null));
    const loading = loadStatusAndVersion(getAppStore());
    render(<StatusBar />);
    expect(screen.getByText(i18n.t('statusBar.ffmpegChecking'))).toBeTruthy();
    release();
    await act(async () => void (await loading));
    await waitFor(() => expect(screen.getByText(i18n.t(key))).toBeTruthy());
  });

  it('opens the home page (a failure changes nothing) and switches the language', async () => {
    backend = new FakeBackend({
      get_ffmpeg_status: () => ({ available: true }),
      open_external_url: () => {
        throw { kind: 'Shell', message: 'no browser' };
      },
    });
    setTransport(backend);
    render(<StatusBar />);
    fireEvent.click(screen.getByRole('button', { name: 'korvane.dev/trackweld' }));
    await waitFor(() => expect(backend.calls.at(-1)).toEqual({ command: 'open_external_url', args: { url: 'https://korvane.dev/trackweld' } }));

    fireEvent.click(screen.getByRole('button', { name: 'RU' }));
    expect(getAppStore().getState().appPreferences.language).toBe('en');
    expect(screen.getByRole('button', { name: 'EN' })).toBeTruthy();
  });

  it('counts the files with an error reason, in Russian too', async () => {
    backend = new FakeBackend({ get_ffmpeg_status: () => ({ available: true }) });
    setTransport(backend);
    const broken = { status: 'error' as const, errorReason: 'Not recognized as audio.' };
    act(() => getAppStore().setState({ tasks: [task('t1', 0, [video('/m/a.mov')], [audio('/m/x.txt', null, broken), audio('/m/y.doc', null, broken)])] }));
    await act(async () => void (await i18n.changeLanguage('ru')));
    render(<StatusBar />);
    expect(screen.getByText('Ошибки: 2')).toBeTruthy();
  });
});
