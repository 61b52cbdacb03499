// The UI's one way to the backend. Every other module calls the backend through backendBridge;
// the transport (the desktop window's script-message bridge, or HTTP in a browser) is chosen once here.

import type { DialogFilter, DialogRequestPayload, FolderEntry } from '../rules/intake/fileDialog';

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
  /** Whether the backend answers, and its changes; a transport without it (the window's) always reaches it. */
  connection?: ConnectionWatch;
  /** The browser's transport: its page lives at an address that changes with every start of the server. */
  readonly inBrowser?: boolean;
}

/** "lost": the server stopped answering (it ended, or another took its address); "connected" again once it does. */
export type ConnectionState = 'connected' | 'lost';

export interface ConnectionWatch {
  state(): ConnectionState;
  watch(listener: (state: ConnectionState) => void): Unsubscribe;
  /** Asks the server at once whether it still answers (instead of at the next heartbeat). */
  check(): void;
}

/** The error of a call that never reached the server (or whose answer never came back). */
export const CONNECTION_LOST_KIND = 'ConnectionLost';

export function isConnectionLost(error: unknown): boolean {
  return isAppError(error) && error.kind === CONNECTION_LOST_KIND;
}

const connectionLostError = (): AppErrorValue => ({ kind: CONNECTION_LOST_KIND, message: 'The connection to TrackWeld was lost' });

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

/** The part of EventSource the transport uses. */
export interface EventSourceLike {
  /** 0 connecting, 1 open, 2 closed (EventSource gives up only on a refusal, e.g. a token the server does not know). */
  readonly readyState: number;
  addEventListener(type: string, listener: (event: Event) => void): void;
  close(): void;
}

export interface HttpTransportOptions {
  /** Opens the event stream; null where there is no EventSource (then no events and no heartbeat). */
  openEvents?: (url: string) => EventSourceLike | null;
  setTimer?: (run: () => void, delayMs: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  /** How often a connected page asks whether the server still answers: the event stream alone cannot tell a hung one. */
  heartbeatMs?: number;
  /** How often a page that lost its server asks again. */
  retryMs?: number;
  /** How long a heartbeat waits for its answer. */
  answerTimeoutMs?: number;
}

const browserEvents = (url: string): EventSourceLike | null =>
  typeof EventSource === 'undefined' ? null : new EventSource(url, { withCredentials: true });

// The save of the page's record may be sent as the page goes away: a keep-alive request outlives the page, but all
// of a page's together may carry at most 64 KiB, so only a small one asks for it.
const KEEPALIVE_COMMANDS: ReadonlySet<string> = new Set(['save_app_config']);
const KEEPALIVE_MAX_BYTES = 48 * 1024;

/**
 * A browser talking to `trackweld serve`: POST /api/invoke/<command>, events as Server-Sent Events. The page
 * notices when its server is gone: the event stream breaks, a call gets no answer, or the heartbeat (a GET of the
 * version, answered by the server itself, never queued behind commands) fails or stays unanswered. Each of these asks
 * the server once; only when that fails too is the connection lost. A lost page asks every few seconds, and when
 * its own server answers again it is connected again, with a fresh event stream if the old one gave up.
 */
export function createHttpTransport(
  baseUrl = '',
  fetchImpl: typeof fetch = (...a) => fetch(...a),
  options: HttpTransportOptions = {},
): Transport {
  const {
    openEvents = browserEvents,
    setTimer = (run, delayMs) => setTimeout(run, delayMs),
    clearTimer = (handle) => clearTimeout(handle as number),
    heartbeatMs = 10_000,
    retryMs = 2_000,
    answerTimeoutMs = 8_000,
  } = options;
  const listeners: Listeners = new Map();
  let source: EventSourceLike | null = null;
  const subscribed = new Set<string>();

  let state: ConnectionState = 'connected';
  const watchers = new Set<(state: ConnectionState) => void>();
  let timer: unknown = null;
  let checking = false;
  let watching = false;

  const schedule = () => {
    if (!watching) return;
    if (timer !== null) clearTimer(timer);
    timer = setTimer(() => {
      timer = null;
      check();
    }, state === 'connected' ? heartbeatMs : retryMs);
  };
  const setState = (next: ConnectionState) => {
    if (next === 'connected' && source !== null && source.readyState === 2) reopenEvents();
    if (next !== state) {
      state = next;
      for (const watcher of [...watchers]) watcher(next);
    }
    schedule();
  };
  // Whether the server that gave this page its token answers: a refused token is another server, not ours.
  const answers = async (): Promise<boolean> => {
    const abort = typeof AbortController === 'undefined' ? null : new AbortController();
    const deadline = setTimer(() => abort?.abort(), answerTimeoutMs);
    try {
      const response = await fetchImpl(`${baseUrl}/api/app-version`, { credentials: 'same-origin', signal: abort?.signal });
      return response.ok;
    } catch {
      return false;
    } finally {
      clearTimer(deadline);
    }
  };
  function check(): void {
    if (checking) return;
    checking = true;
    void answers().then((ok) => {
      checking = false;
      setState(ok ? 'connected' : 'lost');
    });
  }

  const attach = (target: EventSourceLike, event: string) => {
    target.addEventListener(event, (message) => {
      let payload: unknown;
      try {
        payload = JSON.parse((message as MessageEvent<string>).data);
      } catch {
        return;
      }
      deliver(listeners, event, payload);
    });
  };
  function openSource(): EventSourceLike | null {
    const opened = openEvents(`${baseUrl}/api/events`);
    if (opened === null) return null;
    // A broken stream (the server ended, or closed this stream for a newer one) is not yet a lost server: ask it.
    opened.addEventListener('error', () => check());
    opened.addEventListener('open', () => setState('connected'));
    for (const event of subscribed) attach(opened, event);
    if (!watching) {
      watching = true;
      schedule();
    }
    return opened;
  }
  function reopenEvents(): void {
    source?.close();
    source = openSource();
  }

  const ensureEvent = (event: string) => {
    source ??= openSource();
    if (source === null || subscribed.has(event)) return;
    subscribed.add(event);
    attach(source, event);
  };

  return {
    inBrowser: true,
    connection: {
      state: () => state,
      watch(listener) {
        watchers.add(listener);
        return () => {
          watchers.delete(listener);
        };
      },
      check,
    },
    async invoke(command, args) {
      const body = JSON.stringify(args);
      let response: Response;
      let text: string;
      try {
        response = await fetchImpl(`${baseUrl}/api/invoke/${encodeURIComponent(command)}`, {
          method: 'POST',
          credentials: 'same-origin',
          headers: { 'Content-Type': 'application/json' },
          body,
          keepalive: KEEPALIVE_COMMANDS.has(command) && new TextEncoder().encode(body).length <= KEEPALIVE_MAX_BYTES,
        });
        text = await response.text();
      } catch {
        check();
        throw connectionLostError();
      }
      if (response.status === 200) return JSON.parse(text);
      if (response.status === 422) throw JSON.parse(text) as AppErrorValue;
      // The token refused: the server at this address is not the one that gave the page its token.
      if (response.status === 401) check();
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

/** Whether the page runs in the desktop window (asked without starting the transport, which tells the window it is ready). */
export function inDesktopWindow(): boolean {
  return transport === null ? typeof window !== 'undefined' && window.webkit?.messageHandlers?.invoke !== undefined : transport.inBrowser !== true;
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
 * value under its own key, or nothing. Types are "string", "boolean", "number", "string[]", "object" (a record the command
 * decodes itself: a plan, a preset, the configuration) and "object[]"; a "?" at the end marks an optional key.
 * The backend prints its own table with `trackweld --print-contract`; bridgeContract.test.ts holds the two equal,
 * and `call` takes only what this table says, so a key added on one side is a type error or a failed test.
 */
export const BACKEND_COMMANDS = {
  browse_files: { args: { kind: 'string' } },
  select_folder: { args: { initialDir: 'string?' } },
  open_in_file_manager: { args: { path: 'string' } },
  expand_paths: { paths: 'string[]' },
  inspect_outputs: { paths: 'string[]' },
  write_text_file: { args: { path: 'string', contents: 'string' } },
  list_folder: { args: { path: 'string', extensions: 'string[]?' } },
  answer_dialog: { args: { id: 'string', paths: 'string[]?' } },
  probe_video: { args: { path: 'string' } },
  probe_audio: { args: { path: 'string' } },
  probe_batch: { args: { files: 'object[]' } },
  check_audio_copy: { args: { container: 'string', codecs: 'string[]' } },
  detect_sync: { args: { videoPath: 'string', audioPath: 'string' } },
  analyze_audio: { args: { path: 'string', stream: 'number?' } },
  file_digest: { args: { path: 'string' } },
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

type ArgTypeName = 'string' | 'boolean' | 'number' | 'string[]' | 'object' | 'object[]';
type ArgTypeText = ArgTypeName | `${ArgTypeName}?`;
type ValueOfType<T> = T extends 'string'
  ? string
  : T extends 'boolean'
    ? boolean
    : T extends 'number'
      ? number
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

/** Follows whether the backend answers; the window's bridge always does, so its listener is never called. */
export function watchConnection(listener: (state: ConnectionState) => void): Unsubscribe {
  return current().connection?.watch(listener) ?? (() => {});
}

/** Whether the backend answered last time it was asked (the window's bridge always does). */
export function connectionState(): ConnectionState {
  return current().connection?.state() ?? 'connected';
}

/** Asks the backend at once whether it answers (the answer comes to the watchers). */
export function checkConnection(): void {
  current().connection?.check();
}

export interface FileDropPayload {
  paths: string[];
  x: number;
  y: number;
}

export type FileDragPayload = { phase: 'over'; x: number; y: number } | { phase: 'leave' };

export type { DialogFilter, DialogRequestPayload, FolderEntry };

// Result types are refined by the modules that own them; the bridge passes values on unchanged.

/** A span of a track's timeline, in seconds. */
export interface TimeSpan {
  startSec: number;
  endSec: number;
}

/**
 * The answer of `analyze_audio`. A loudness figure is null where it does not exist: `silent` (nothing above the
 * -70 LUFS gate), `tooShortToGate` (under 400 ms: integrated and momentary), `tooShortForRange` (under 3 s: range
 * and short-term maximum). Lists hold at most 1,000 entries; the counts say how many there were.
 */
export interface AudioAnalysis {
  integratedLufs: number | null;
  loudnessRangeLu: number | null;
  /** The highest channel's. */
  truePeakDbtp: number | null;
  samplePeakDbfs: number | null;
  maxMomentaryLufs: number | null;
  maxShortTermLufs: number | null;
  channels: number;
  sampleRate: number;
  durationSec: number;
  /** At least 3 samples of one channel at full scale on one side. */
  clippedRuns: (TimeSpan & { channel: number; samples: number })[];
  /** Every channel under -60 dBFS for at least 2 s. */
  silences: TimeSpan[];
  /** Value i is the 3 s ending at (i + 1) × `shortTermStepSec`; null where nothing sounds. */
  shortTerm: (number | null)[];
  shortTermStepSec: number;
  silent: boolean;
  tooShortToGate: boolean;
  tooShortForRange: boolean;
  clippedRunCount: number;
  clippedSamples: number;
  silenceCount: number;
  perChannel: {
    position: string;
    countsInLoudness: boolean;
    truePeakDbtp: number | null;
    samplePeakDbfs: number | null;
    dcOffset: number;
  }[];
  /** The front pair's, over the whole track; null without a pair. */
  correlation: number | null;
  /** The front pair's correlation under -0.5 over one-second windows. */
  outOfPhase: TimeSpan[];
}

export const backendBridge = {
  browseFiles: (kind: 'video' | 'audio') => call('browse_files', { args: { kind } }) as Promise<string[]>,
  selectFolder: (initialDir?: string) =>
    call('select_folder', { args: initialDir === undefined ? {} : { initialDir } }) as Promise<string | null>,
  openInFileManager: (path: string) => call('open_in_file_manager', { args: { path } }) as Promise<null>,
  expandPaths: (paths: string[]) => call('expand_paths', { paths }) as Promise<string[]>,
  /** Whether a file is at each path, the path with its links resolved and the file's identity (at most 100,000). */
  inspectOutputs: (paths: string[]) => call('inspect_outputs', { paths }) as Promise<unknown>,
  /** The last run that did not end, once: how many of its outputs were finished; null when there is none. */
  takeInterruptedRun: () => call('take_interrupted_run', {}) as Promise<unknown>,
  writeTextFile: (path: string, contents: string) =>
    call('write_text_file', { args: { path, contents } }) as Promise<null>,
  probeVideo: <T = unknown>(path: string) => call('probe_video', { args: { path } }) as Promise<T>,
  probeAudio: <T = unknown>(path: string) => call('probe_audio', { args: { path } }) as Promise<T>,
  probeBatch: <T = unknown>(files: object[]) => call('probe_batch', { args: { files } }) as Promise<T>,
  checkAudioCopy: (container: string, codecs: string[]) => call('check_audio_copy', { args: { container, codecs } }) as Promise<{ refused: string[] }>,
  /** The sync of an audio against a video's own audio: offset, speed, verdict (see rules/planning/sync.ts). */
  detectSync: <T = unknown>(videoPath: string, audioPath: string) => call('detect_sync', { args: { videoPath, audioPath } }) as Promise<T>,
  /** Loudness, peaks, clipping, silences and phase of one audio stream (the file's first by default), measured whole. */
  analyzeAudio: (path: string, stream?: number) =>
    call('analyze_audio', { args: stream === undefined ? { path } : { path, stream } }) as Promise<AudioAnalysis>,
  /** A delivered file's size and SHA-256 (for the delivery report). */
  fileDigest: (path: string) => call('file_digest', { args: { path } }) as Promise<{ sizeBytes: number; sha256: string }>,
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
