// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../state/backend/bridge';
import { DOWNLOAD_PROGRESS_EVENT } from '../../state/flows/ffmpegDownload';
import { getAppStore } from '../../state/flows/appStore';
import { FakeBackend } from '../../state/testkit/fakeBackend';
import { i18n } from '../../texts/i18n';
import { FfmpegSetup } from './FfmpegSetup';

const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, values);

/** A backend whose download ends only when the test says so. */
function backendWithPendingDownload() {
  let finish: (error?: unknown) => void = () => {};
  const backend = new FakeBackend({
    start_ffmpeg_download: () =>
      new Promise((resolve, reject) => {
        finish = (error) => (error === undefined ? resolve(null) : reject(error));
      }),
    get_ffmpeg_status: () => ({ available: true, version: '8.1', path: '/home/u/ffmpeg' }),
    cancel_ffmpeg_download: () => null,
    pick_custom_ffmpeg_path: () => '/opt/ffmpeg/bin/ffmpeg',
    open_external_url: () => null,
  });
  return { backend, finish: (error?: unknown) => finish(error) };
}

const failure = (kind: string, message: string) => ({ kind: 'Other', message: JSON.stringify({ kind, message }) });

beforeEach(() => {
  void i18n.changeLanguage('en');
  act(() => getAppStore().setState({ ffmpegStatus: { available: false }, notifications: [] }));
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

describe('FfmpegSetup', () => {
  it('starts at once and follows the phases to an installed ffmpeg', async () => {
    const { backend, finish } = backendWithPendingDownload();
    setTransport(backend);
    render(<FfmpegSetup platformInfo={null} />);
    screen.getByRole('heading', { name: t('download.preparing') });
    expect(screen.getByText(t('download.connecting'))).toBeTruthy();
    await waitFor(() => expect(backend.commands()).toEqual(['start_ffmpeg_download']));

    act(() => backend.emit(DOWNLOAD_PROGRESS_EVENT, { phase: 'started', totalBytes: 44040192 }));
    act(() => backend.emit(DOWNLOAD_PROGRESS_EVENT, { phase: 'downloading', receivedBytes: 44040192, totalBytes: 44040192 }));
    const bar = screen.getByRole('progressbar', { name: t('download.downloading', { percent: 100 }) });
    expect(bar.getAttribute('aria-valuenow')).toBe('100');
    expect(screen.getByText(t('download.downloadingDetails', { received: '42.0', total: '42.0' }))).toBeTruthy();
    screen.getByText(t('download.oneTimeNote'));

    fireEvent.click(screen.getByRole('button', { name: t('download.cancel') }));
    await waitFor(() => expect(backend.commands()).toContain('cancel_ffmpeg_download'));

    act(() => backend.emit(DOWNLOAD_PROGRESS_EVENT, { phase: 'verifying' }));
    expect(screen.getByText(t('download.installing'))).toBeTruthy();
    await act(async () => finish());
    await waitFor(() => expect(getAppStore().getState().ffmpegStatus).toMatchObject({ available: true }));
  });

  it.each([
    ['serverUnavailable', 'HTTP 503 Service Unavailable', [t('download.pickManual'), t('download.retry')]],
    ['noInternet', 'Could not connect', [t('download.pickManual'), t('download.retry')]],
    ['corrupted', 'SHA-256 mismatch', [t('download.contactAuthor'), t('download.retry')]],
    ['diskFull', 'No space left on device', [t('download.retry')]],
    ['somethingNew', 'odd', [t('download.retry')]],
  ])('an error of kind %s shows its texts and buttons', async (kind, message, buttons) => {
    const { backend, finish } = backendWithPendingDownload();
    setTransport(backend);
    render(<FfmpegSetup />);
    await waitFor(() => expect(backend.commands()).toEqual(['start_ffmpeg_download']));
    await act(async () => finish(failure(kind, message)));
    const textKind = kind === 'somethingNew' ? 'other' : kind;
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain(t(`download.errors.${textKind}.title`));
    expect(alert.textContent).toContain(t(`download.errors.${textKind}.body`));
    expect(screen.getAllByRole('button').map((button) => button.textContent)).toEqual(buttons);
  });

  it('retry starts a new attempt; a manual pick stores the new status', async () => {
    const { backend, finish } = backendWithPendingDownload();
    setTransport(backend);
    render(<FfmpegSetup />);
    await waitFor(() => expect(backend.commands()).toEqual(['start_ffmpeg_download']));
    await act(async () => finish('refused: bad arguments'));
    expect((await screen.findByRole('alert')).textContent).toContain(t('download.errors.other.title'));

    fireEvent.click(screen.getByRole('button', { name: t('download.retry') }));
    await waitFor(() => expect(screen.getByText(t('download.connecting'))).toBeTruthy());
    expect(backend.commands()).toEqual(['start_ffmpeg_download', 'start_ffmpeg_download']);
    await act(async () => finish(failure('noInternet', 'timed out')));

    fireEvent.click(await screen.findByRole('button', { name: t('download.pickManual') }));
    await waitFor(() => expect(getAppStore().getState().ffmpegStatus).toMatchObject({ available: true }));
    // An available ffmpeg is then asked what it refuses to copy; that is not part of the pick.
    const picked = backend.commands().filter((command) => command !== 'check_audio_copy');
    expect(picked.slice(-2)).toEqual(['pick_custom_ffmpeg_path', 'get_ffmpeg_status']);
  });

  it('a refused manual pick keeps the error, its buttons and the phase, and says why; the pick can be tried again', async () => {
    const { backend, finish } = backendWithPendingDownload();
    backend.on('pick_custom_ffmpeg_path', () => {
      throw { kind: 'Sidecar', message: 'Sidecar unavailable: Picked binary does not appear to be ffmpeg' };
    });
    setTransport(backend);
    render(<FfmpegSetup />);
    await waitFor(() => expect(backend.commands()).toEqual(['start_ffmpeg_download']));
    await act(async () => finish(failure('noInternet', 'Could not connect')));
    const buttons = () => screen.getAllByRole('button', { name: /Locate|Try again/ }).map((button) => button.textContent);
    expect(buttons()).toEqual([t('download.pickManual'), t('download.retry')]);

    fireEvent.click(screen.getByRole('button', { name: t('download.pickManual') }));
    const reason = 'Sidecar unavailable: Picked binary does not appear to be ffmpeg';
    expect((await screen.findByText(t('download.pickRefused', { reason }))).closest('[role="alert"]')).toBeTruthy();
    expect(screen.getByText(t('download.errors.noInternet.title'))).toBeTruthy();
    expect(buttons()).toEqual([t('download.pickManual'), t('download.retry')]);
    // The dialog is titled in the interface's language.
    expect(backend.calls.at(-1)).toEqual({ command: 'pick_custom_ffmpeg_path', args: { args: { title: 'Select ffmpeg binary' } } });

    backend.on('pick_custom_ffmpeg_path', () => '/opt/ffmpeg/bin/ffmpeg');
    fireEvent.click(screen.getByRole('button', { name: t('download.pickManual') }));
    await waitFor(() => expect(getAppStore().getState().ffmpegStatus).toMatchObject({ available: true }));
    expect(backend.commands().filter((command) => command === 'start_ffmpeg_download')).toHaveLength(1);
  });

  it('a cancelled download says so and offers "Try again" and the manual pick, not a download error', async () => {
    const { backend, finish } = backendWithPendingDownload();
    setTransport(backend);
    render(<FfmpegSetup />);
    await waitFor(() => expect(backend.commands()).toEqual(['start_ffmpeg_download']));
    act(() => backend.emit(DOWNLOAD_PROGRESS_EVENT, { phase: 'started', totalBytes: 44040192 }));
    fireEvent.click(screen.getByRole('button', { name: t('download.cancel') }));
    await waitFor(() => expect(backend.commands()).toContain('cancel_ffmpeg_download'));
    await act(async () => finish(failure('other', 'Cancelled')));

    const status = await screen.findByRole('status');
    expect(status.textContent).toContain(t('download.cancelled.title'));
    expect(screen.queryByText(t('download.errors.other.title'))).toBeNull();
    expect(within(status).getAllByRole('button').map((button) => button.textContent)).toEqual([t('download.pickManual'), t('download.retry')]);

    fireEvent.click(within(status).getByRole('button', { name: t('download.retry') }));
    await waitFor(() => expect(screen.getByText(t('download.connecting'))).toBeTruthy());
    // A failure of the next attempt is a failure again, not a cancel.
    await act(async () => finish(failure('other', 'HTTP 404 Not Found')));
    expect((await screen.findByRole('alert')).textContent).toContain(t('download.errors.other.title'));
  });
});
