// The UI's one way to the backend. Every other module calls the backend through backendBridge;
// the transport (the desktop window's script-message bridge, or HTTP in a browser) is chosen once here.

/** The backend's error value. */
export interface AppErrorValue {
  kind: string;
  message: string;
}

/** What a failed call rejects with: the error object, or the bridge's plain-text refusal. */
export type BridgeError = AppErrorValue | string;

export function isAppError(error: unknown): error is AppErrorValue {
  return (
    typeof error === 'object' &&
    error !== null &&
    typeof (error as AppErrorValue).kind === 'string' &&
    typeof (error as AppErrorValue).message === 'string'
  );
}

/** The text to show for a failure: the message of an error object, the text itself otherwise. */
export function errorText(error: unknown): string {
  if (isAppError(error)) return error.message;
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export type EventListener = (payload: unknown) => void;
export type Unsubscribe = () => void;

export interface Transport {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  appVersion(): Promise<string>;
  listen(event: string, listener: EventListener): Promise<Unsubscribe>;
}

/** The desktop window's reply envelope. */
export type WindowEnvelope = { ok: unknown } | { error: AppErrorValue } | { refusal: string };

/** Turns an envelope into a value or a rejection with the error passed on unchanged. */
export function openEnvelope(envelope: WindowEnvelope): unknown {
  if ('ok' in envelope) return envelope.ok;
  if ('error' in envelope) throw envelope.error;
  throw envelope.refusal;
}

type Listeners = Map<string, Set<EventListener>>;

function addListener(listeners: Listeners, event: string, listener: EventListener): Unsubscribe {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(listener);
  return () => {
    set.delete(listener);
  };
}

function deliver(listeners: Listeners, event: string, payload: unknown): void {
  for (const listener of [...(listeners.get(event) ?? [])]) {
    try {
      listener(payload);
    } catch (error) {
      console.error(`listener of ${event} failed`, error);
    }
  }
}

interface WebkitHandlers {
  invoke: { postMessage(message: string): Promise<string> };
  ready?: { postMessage(message: string): void };
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Partial<WebkitHandlers> };
    /** Called by the desktop window for every pushed event. */
    __trackweldEvent?: (event: string, payload: unknown) => void;
  }
}

/** The desktop window: WebKit script messages with a reply; events arrive through window.__trackweldEvent. */
export function createWindowTransport(handlers: WebkitHandlers): Transport {
  const listeners: Listeners = new Map();
  window.__trackweldEvent = (event, payload) => deliver(listeners, event, payload);
  handlers.ready?.postMessage('ready');
  const post = async (message: object): Promise<unknown> => {
    const reply = await handlers.invoke.postMessage(JSON.stringify(message));
    return openEnvelope(JSON.parse(reply) as WindowEnvelope);
  };
  return {
    invoke: (command, args) => post({ name: command, args }),
    appVersion: async () => String(await post({ query: 'appVersion' })),
    listen: async (event, listener) => addListener(listeners, event, listener),
  };
}

/** A browser talking to `trackweld serve`: POST /api/invoke/<command>, events as Server-Sent Events. */
export function createHttpTransport(baseUrl = '', fetchImpl: typeof fetch = (...a) => fetch(...a)): Transport {
  const listeners: Listeners = new Map();
  let source: EventSource | null = null;
  const subscribed = new Set<string>();

  const ensureEvent = (event: string) => {
    if (typeof EventSource === 'undefined') return;
    source ??= new EventSource(`${baseUrl}/api/events`, { withCredentials: true });
    if (subscribed.has(event)) return;
    subscribed.add(event);
    source.addEventListener(event, (message) => {
      let payload: unknown;
      try {
        payload = JSON.parse((message as MessageEvent<string>).data);
      } catch {
        return;
      }
      deliver(listeners, event, payload);
    });
  };

  return {
    async invoke(command, args) {
      const response = await fetchImpl(`${baseUrl}/api/invoke/${encodeURIComponent(command)}`, {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      const text = await response.text();
      if (response.status === 200) return JSON.parse(text);
      if (response.status === 422) throw JSON.parse(text) as AppErrorValue;
      throw text || `HTTP ${response.status}`;
    },
    async appVersion() {
      const response = await fetchImpl(`${baseUrl}/api/app-version`, { credentials: 'same-origin' });
      if (!response.ok) throw `HTTP ${response.status}`;
      return String(await response.json());
    },
    async listen(event, listener) {
      ensureEvent(event);
      return addListener(listeners, event, listener);
    },
  };
}

function detectTransport(): Transport {
  const handlers = typeof window !== 'undefined' ? window.webkit?.messageHandlers : undefined;
  if (handlers?.invoke) return createWindowTransport(handlers as WebkitHandlers);
  return createHttpTransport();
}

let transport: Transport | null = null;

let firstScreenReported = false;

/** Tells the desktop window, once, that the first screen is drawn: a milestone of the start in its log. */
export function reportFirstScreen(): void {
  if (firstScreenReported) return;
  firstScreenReported = true;
  if (typeof window !== 'undefined') window.webkit?.messageHandlers?.ready?.postMessage('first-screen');
}

/** Replaces the transport (tests). */
export function setTransport(next: Transport | null): void {
  transport = next;
}

function current(): Transport {
  transport ??= detectTransport();
  return transport;
}

const call = <T>(command: string, args: Record<string, unknown> = {}): Promise<T> =>
  current().invoke(command, args) as Promise<T>;

/** Subscribes to a backend event; the returned function ends the subscription. */
export function listenToEvent(event: string, listener: EventListener): Promise<Unsubscribe> {
  return current().listen(event, listener);
}

/** Pushed when files or folders are dropped on the desktop window; x/y in the page's CSS pixels. */
export const FILE_DROP_EVENT = 'trackweld://file-drop';
/** Pushed while a file drag moves over the desktop window (`phase: 'over'`) and when it leaves (`'leave'`). */
export const FILE_DRAG_EVENT = 'trackweld://file-drag';
/** Pushed by `trackweld serve` when a command needs a file dialog; answered with `answerDialog`. */
export const DIALOG_REQUEST_EVENT = 'trackweld://dialog-request';

export interface FileDropPayload {
  paths: string[];
  x: number;
  y: number;
}

export type FileDragPayload = { phase: 'over'; x: number; y: number } | { phase: 'leave' };

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface DialogRequestPayload {
  id: string;
  kind: 'open' | 'save' | 'folder';
  title: string;
  filters: DialogFilter[];
  startFolder?: string;
  multiple: boolean;
  defaultName?: string;
}

/** One entry of `listFolder`; `modified` is ISO-8601 UTC. */
export interface FolderEntry {
  name: string;
  isFolder: boolean;
  size: number;
  modified: string;
}

// Result types are refined by the modules that own them; the bridge passes values on unchanged.
export const backendBridge = {
  browseFiles: (kind: 'video' | 'audio') => call<string[]>('browse_files', { args: { kind } }),
  selectFolder: (initialDir?: string) =>
    call<string | null>('select_folder', { args: initialDir === undefined ? {} : { initialDir } }),
  openInFileManager: (path: string) => call<null>('open_in_file_manager', { args: { path } }),
  expandPaths: (paths: string[]) => call<string[]>('expand_paths', { paths }),
  writeTextFile: (path: string, contents: string) => call<null>('write_text_file', { args: { path, contents } }),
  probeVideo: <T = unknown>(path: string) => call<T>('probe_video', { args: { path } }),
  probeAudio: <T = unknown>(path: string) => call<T>('probe_audio', { args: { path } }),
  probeBatch: <T = unknown>(batch: unknown) => call<T>('probe_batch', { args: batch }),
  executePlan: (plan: unknown) => call<{ executionId: string }>('execute_plan', { args: { plan } }),
  cancelExecution: (executionId: string) => call<null>('cancel_execution', { args: { executionId } }),
  loadBundledPresets: <T = unknown>() => call<T[]>('load_bundled_presets'),
  loadUserPresets: <T = unknown>() => call<T[]>('load_user_presets'),
  saveUserPreset: (preset: unknown, overwrite: boolean) =>
    call<null>('save_user_preset', { args: { preset, overwrite } }),
  deleteUserPreset: (name: string) => call<null>('delete_user_preset', { args: { name } }),
  exportPreset: (record: unknown) => call<string | null>('export_preset', { args: record }),
  importPreset: <T = unknown>() => call<T | null>('import_preset'),
  loadAppConfig: <T = unknown>() => call<T>('load_app_config'),
  saveAppConfig: (config: unknown) => call<null>('save_app_config', { args: { config } }),
  getAppVersion: () => current().appVersion(),
  getPlatformInfo: () => call<PlatformInfo>('get_platform_info'),
  getFfmpegStatus: () => call<FfmpegStatus>('get_ffmpeg_status'),
  getUserPresetsDir: () => call<string>('get_user_presets_dir'),
  startFfmpegDownload: () => call<null>('start_ffmpeg_download'),
  cancelFfmpegDownload: () => call<null>('cancel_ffmpeg_download'),
  /** `title` names the file dialog; without it the backend's English title is used. */
  pickCustomFfmpegPath: (title?: string) =>
    call<string | null>('pick_custom_ffmpeg_path', title === undefined ? {} : { args: { title } }),
  openExternalUrl: (url: string) => call<null>('open_external_url', { url }),
  listFolder: (path: string, extensions?: string[]) =>
    call<FolderEntry[]>('list_folder', { args: extensions === undefined ? { path } : { path, extensions } }),
  /** Answers a dialog request: the chosen paths, or none to cancel. */
  answerDialog: (id: string, paths?: string[]) =>
    call<null>('answer_dialog', { args: paths === undefined ? { id } : { id, paths } }),
};

export type BackendBridge = typeof backendBridge;

export interface PlatformInfo {
  os: string;
  arch: string;
  version: string;
}

export interface FfmpegStatus {
  available: boolean;
  version?: string;
  path?: string;
  error?: string;
}
