// The UI's one way to the backend. Every other module calls the backend through backendBridge;
// the transport (the desktop window's script-message bridge, or HTTP in a browser) is chosen once here.

import type { DialogFilter, DialogRequestPayload, FolderEntry } from '../rules/fileDialog';

/** The backend's error value. */
export interface AppErrorValue {
  kind: string;
  message: string;
}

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

/**
 * Every command of the backend with the keys of its argument object: a record under `args` with its keys, a bare
 * value under its own key, or nothing. Types are "string", "boolean", "string[]", "object" (a record the command
 * decodes itself: a plan, a preset, the configuration) and "object[]"; a "?" at the end marks an optional key.
 * The backend prints its own table with `trackweld --print-contract`; bridgeContract.test.ts holds the two equal,
 * and `call` takes only what this table says, so a key added on one side is a type error or a failed test.
 */
export const BACKEND_COMMANDS = {
  browse_files: { args: { kind: 'string' } },
  select_folder: { args: { initialDir: 'string?' } },
  open_in_file_manager: { args: { path: 'string' } },
  expand_paths: { paths: 'string[]' },
  write_text_file: { args: { path: 'string', contents: 'string' } },
  list_folder: { args: { path: 'string', extensions: 'string[]?' } },
  answer_dialog: { args: { id: 'string', paths: 'string[]?' } },
  probe_video: { args: { path: 'string' } },
  probe_audio: { args: { path: 'string' } },
  probe_batch: { args: { files: 'object[]' } },
  check_audio_copy: { args: { container: 'string', codecs: 'string[]' } },
  execute_plan: { args: { plan: 'object' } },
  cancel_execution: { args: { executionId: 'string' } },
  load_bundled_presets: {},
  load_user_presets: {},
  save_user_preset: { args: { preset: 'object', overwrite: 'boolean' } },
  delete_user_preset: { args: { name: 'string' } },
  export_preset: { args: { preset: 'object' } },
  import_preset: {},
  get_user_presets_dir: {},
  load_app_config: {},
  save_app_config: { args: { config: 'object' } },
  get_platform_info: {},
  get_ffmpeg_status: {},
  pick_custom_ffmpeg_path: { 'args?': { title: 'string?' } },
  start_ffmpeg_download: {},
  cancel_ffmpeg_download: {},
  open_external_url: { url: 'string' },
  take_interrupted_run: {},
} as const satisfies Record<string, Readonly<Record<string, ArgTypeText | Readonly<Record<string, ArgTypeText>>>>>;

type ArgTypeName = 'string' | 'boolean' | 'string[]' | 'object' | 'object[]';
type ArgTypeText = ArgTypeName | `${ArgTypeName}?`;
type ValueOfType<T> = T extends 'string'
  ? string
  : T extends 'boolean'
    ? boolean
    : T extends 'string[]'
      ? string[]
      : T extends 'object'
        ? object
        : T extends 'object[]'
          ? object[]
          : never;
type ValueOf<S> = S extends `${infer T}?` ? ValueOfType<T> : S extends string ? ValueOfType<S> : ArgumentsOf<S>;
// A key whose type ends in "?" may be left out; so may a record whose key does ("args?"), named without the "?".
type ArgumentsOf<Shape> = {
  -readonly [K in keyof Shape as K extends `${string}?` ? never : Shape[K] extends `${string}?` ? never : K]: ValueOf<Shape[K]>;
} & {
  -readonly [K in keyof Shape as K extends `${infer Name}?` ? Name : Shape[K] extends `${string}?` ? K : never]?: ValueOf<
    Shape[K]
  >;
};

export type CommandName = keyof typeof BACKEND_COMMANDS;
/** The argument object a command takes, as the table above declares it. */
export type CommandArguments<C extends CommandName> = keyof (typeof BACKEND_COMMANDS)[C] extends never
  ? Record<string, never>
  : ArgumentsOf<(typeof BACKEND_COMMANDS)[C]>;

const call = <C extends CommandName>(command: C, args: CommandArguments<C>): Promise<unknown> =>
  current().invoke(command, args);

/** Every event the backend pushes to the page, in one place. */
export const BACKEND_EVENTS = {
  operationStarted: 'trackweld://operation-started',
  operationProgress: 'trackweld://operation-progress',
  operationCompleted: 'trackweld://operation-completed',
  executionCompleted: 'trackweld://execution-completed',
  ffmpegDownloadProgress: 'trackweld://ffmpeg-download-progress',
  /** Files or folders dropped on the desktop window; x/y in the page's CSS pixels. */
  fileDrop: 'trackweld://file-drop',
  /** A file drag moving over the desktop window (`phase: 'over'`) or leaving it (`'leave'`). */
  fileDrag: 'trackweld://file-drag',
  /** `trackweld serve` needs a file dialog; answered with `answerDialog`. */
  dialogRequest: 'trackweld://dialog-request',
} as const;
export type BackendEvent = (typeof BACKEND_EVENTS)[keyof typeof BACKEND_EVENTS];

/** Subscribes to a backend event; the returned function ends the subscription. */
export function listenToEvent(event: BackendEvent, listener: EventListener): Promise<Unsubscribe> {
  return current().listen(event, listener);
}

export interface FileDropPayload {
  paths: string[];
  x: number;
  y: number;
}

export type FileDragPayload = { phase: 'over'; x: number; y: number } | { phase: 'leave' };

export type { DialogFilter, DialogRequestPayload, FolderEntry };

// Result types are refined by the modules that own them; the bridge passes values on unchanged.
export const backendBridge = {
  browseFiles: (kind: 'video' | 'audio') => call('browse_files', { args: { kind } }) as Promise<string[]>,
  selectFolder: (initialDir?: string) =>
    call('select_folder', { args: initialDir === undefined ? {} : { initialDir } }) as Promise<string | null>,
  openInFileManager: (path: string) => call('open_in_file_manager', { args: { path } }) as Promise<null>,
  expandPaths: (paths: string[]) => call('expand_paths', { paths }) as Promise<string[]>,
  /** The last run that did not end, once: how many of its outputs were finished; null when there is none. */
  takeInterruptedRun: () => call('take_interrupted_run', {}) as Promise<unknown>,
  writeTextFile: (path: string, contents: string) =>
    call('write_text_file', { args: { path, contents } }) as Promise<null>,
  probeVideo: <T = unknown>(path: string) => call('probe_video', { args: { path } }) as Promise<T>,
  probeAudio: <T = unknown>(path: string) => call('probe_audio', { args: { path } }) as Promise<T>,
  probeBatch: <T = unknown>(files: object[]) => call('probe_batch', { args: { files } }) as Promise<T>,
  checkAudioCopy: (container: string, codecs: string[]) => call('check_audio_copy', { args: { container, codecs } }) as Promise<{ refused: string[] }>,
  executePlan: (plan: object) => call('execute_plan', { args: { plan } }) as Promise<{ executionId: string }>,
  cancelExecution: (executionId: string) => call('cancel_execution', { args: { executionId } }) as Promise<null>,
  loadBundledPresets: <T = unknown>() => call('load_bundled_presets', {}) as Promise<T[]>,
  loadUserPresets: <T = unknown>() => call('load_user_presets', {}) as Promise<T[]>,
  saveUserPreset: (preset: object, overwrite: boolean) =>
    call('save_user_preset', { args: { preset, overwrite } }) as Promise<null>,
  deleteUserPreset: (name: string) => call('delete_user_preset', { args: { name } }) as Promise<null>,
  exportPreset: (preset: object) => call('export_preset', { args: { preset } }) as Promise<string | null>,
  importPreset: <T = unknown>() => call('import_preset', {}) as Promise<T | null>,
  loadAppConfig: <T = unknown>() => call('load_app_config', {}) as Promise<T>,
  saveAppConfig: (config: object) => call('save_app_config', { args: { config } }) as Promise<null>,
  getAppVersion: () => current().appVersion(),
  getPlatformInfo: () => call('get_platform_info', {}) as Promise<PlatformInfo>,
  getFfmpegStatus: () => call('get_ffmpeg_status', {}) as Promise<FfmpegStatus>,
  getUserPresetsDir: () => call('get_user_presets_dir', {}) as Promise<string>,
  startFfmpegDownload: () => call('start_ffmpeg_download', {}) as Promise<null>,
  cancelFfmpegDownload: () => call('cancel_ffmpeg_download', {}) as Promise<null>,
  /** `title` names the file dialog; without it the backend's English title is used. */
  pickCustomFfmpegPath: (title?: string) =>
    call('pick_custom_ffmpeg_path', title === undefined ? {} : { args: { title } }) as Promise<string | null>,
  openExternalUrl: (url: string) => call('open_external_url', { url }) as Promise<null>,
  listFolder: (path: string, extensions?: string[]) =>
    call('list_folder', { args: extensions === undefined ? { path } : { path, extensions } }) as Promise<FolderEntry[]>,
  /** Answers a dialog request: the chosen paths, or none to cancel. */
  answerDialog: (id: string, paths?: string[]) =>
    call('answer_dialog', { args: paths === undefined ? { id } : { id, paths } }) as Promise<null>,
};

export type BackendBridge = typeof backendBridge;

export interface PlatformInfo {
  os: string;
  arch: string;
  version: string;
  /** The backend machine's cores (a backend older than this field leaves it out). */
  cores?: number;
}

export interface FfmpegStatus {
  available: boolean;
  version?: string;
  path?: string;
  error?: string;
}
