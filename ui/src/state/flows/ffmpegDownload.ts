// The first-launch ffmpeg download as the set-up view follows it: one attempt at a time, its progress events
// turned into the view's phases, and the failure's kind and message read from the backend's error. An attempt the
// user cancelled ends in its own phase, not as a failure; a hand-picked ffmpeg that is refused changes no phase
// (the reason goes to whoever asked, to be shown as a notification).

import { isRecord } from '../rules/records';
import { BACKEND_EVENTS, backendBridge, errorText, listenToEvent, type FfmpegStatus, type Unsubscribe } from '../backend/bridge';

export type DownloadViewState =
  | { phase: 'preparing' }
  | { phase: 'downloading'; receivedBytes: number; totalBytes: number }
  | { phase: 'installing' }
  | { phase: 'cancelled' }
  | { phase: 'error'; kind: string; message: string };

export const initialDownloadState: DownloadViewState = { phase: 'preparing' };

const byteCount = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0);

/** The view's state after one download progress event. */
export function downloadStateAfter(current: DownloadViewState, payload: unknown): DownloadViewState {
  if (!isRecord(payload)) return current;
  switch (payload.phase) {
    case 'started':
      return { phase: 'downloading', receivedBytes: 0, totalBytes: byteCount(payload.totalBytes) };
    case 'downloading':
      return { phase: 'downloading', receivedBytes: byteCount(payload.receivedBytes), totalBytes: byteCount(payload.totalBytes) };
    case 'verifying':
    case 'extracting':
    case 'finalizing':
      return { phase: 'installing' };
    case 'error':
      return {
        phase: 'error',
        kind: typeof payload.kind === 'string' ? payload.kind : 'other',
        message: typeof payload.message === 'string' ? payload.message : '',
      };
    default:
      return current; // "done": the end of the command call decides
  }
}

/** Kind and message of a failed download call: the backend sends them as JSON text in the error's message. */
export function downloadFailure(error: unknown): { kind: string; message: string } {
  const text = errorText(error);
  try {
    const parsed: unknown = JSON.parse(text);
    if (isRecord(parsed) && typeof parsed.kind === 'string') {
      return { kind: parsed.kind, message: typeof parsed.message === 'string' ? parsed.message : text };
    }
  } catch {
    // plain text
  }
  return { kind: 'other', message: text };
}

export interface FfmpegDownload {
  /** Runs one attempt; refused (resolves at once) while another one runs. */
  attempt(): Promise<void>;
  cancel(): Promise<void>;
  /** Lets the user point at an ffmpeg by hand; `title` names the file dialog, in the interface's language. */
  pickManually(title?: string): Promise<void>;
  isRunning(): boolean;
  state(): DownloadViewState;
}

export function createFfmpegDownload(
  setFfmpegStatus: (status: FfmpegStatus) => void,
  onChange: (state: DownloadViewState) => void = () => {},
  onPickRefused: (reason: string) => void = () => {},
): FfmpegDownload {
  let current: DownloadViewState = initialDownloadState;
  let running = false;
  let cancelRequested = false;
  const update = (next: DownloadViewState) => {
    if (next === current) return;
    current = next;
    onChange(next);
  };

  async function attempt(): Promise<void> {
    if (running) return;
    running = true;
    cancelRequested = false;
    update(initialDownloadState);
    let unsubscribe: Unsubscribe | null = null;
    try {
      unsubscribe = await listenToEvent(BACKEND_EVENTS.ffmpegDownloadProgress, (payload) => update(downloadStateAfter(current, payload)));
    } catch {
      // without progress events the view waits for the end of the call
    }
    try {
      await backendBridge.startFfmpegDownload();
      setFfmpegStatus(await backendBridge.getFfmpegStatus());
    } catch (error) {
      const failure = downloadFailure(error);
      // A cancel ends the transfer as a failure of kind "other"; any other kind is a real failure that came first.
      update(cancelRequested && failure.kind === 'other' ? { phase: 'cancelled' } : { phase: 'error', ...failure });
    } finally {
      unsubscribe?.();
      running = false;
    }
  }

  async function cancel(): Promise<void> {
    if (running) cancelRequested = true;
    try {
      await backendBridge.cancelFfmpegDownload();
    } catch {
      // the running attempt ends by itself
    }
  }

  async function pickManually(title?: string): Promise<void> {
    try {
      const path = await backendBridge.pickCustomFfmpegPath(title);
      if (path === null || path === undefined) return;
      setFfmpegStatus(await backendBridge.getFfmpegStatus());
    } catch (error) {
      onPickRefused(errorText(error));
    }
  }

  return { attempt, cancel, pickManually, isRunning: () => running, state: () => current };
}
