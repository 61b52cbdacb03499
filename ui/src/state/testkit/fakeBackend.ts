// A backend at the edge of the UI for tests: answers commands from a table, records every call, and pushes
// events to whoever subscribed through the bridge.
import type { EventListener, Transport, Unsubscribe } from '../backend/bridge';
import { DEFAULT_AUDIO_REFUSALS } from '../rules/media/containerDecisions';

export type CommandHandler = (args: Record<string, unknown>) => unknown;

/** A file the fake's file system holds at a path: its identity, and where the path leads when through a link. */
export interface FakeFile {
  fileId: string;
  realPath?: string;
}

/**
 * What the page asks on its own, without a test asking for it, answered as the real backend would. The audio copy
 * check runs whenever an available ffmpeg is reported: it is answered with the refusals the store starts with, so
 * no plan changes, and a test that cares sets its own handler. An unanswered command still throws, so a real
 * warning in a test's output stands out.
 */
const pageInitiated: Record<string, CommandHandler> = {
  check_audio_copy: (args) => {
    const { container, codecs } = (args.args ?? {}) as { container?: string; codecs?: string[] };
    const refused = container !== undefined && Object.hasOwn(DEFAULT_AUDIO_REFUSALS, container) ? DEFAULT_AUDIO_REFUSALS[container]! : [];
    return { refused: refused.filter((codec) => codecs?.includes(codec)) };
  },
};

export class FakeBackend implements Transport {
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  private readonly listeners = new Map<string, Set<EventListener>>();
  version: string | Error = '1.5.0';
  /** Event names whose subscription fails. */
  readonly refusedEvents = new Set<string>();

  /** The files inspect_outputs finds, by path; paths that lead elsewhere without a file say so in `links`. */
  readonly files = new Map<string, FakeFile>();
  readonly links = new Map<string, string>();
  /** What take_interrupted_run answers once (then null), as the backend's notice is removed when taken. */
  interruptedRun: { finished: number; unfinished: number } | null = null;

  // Commands a test does not set answer as a backend with an empty file system and no interrupted run would.
  private readonly defaults: Record<string, CommandHandler> = {
    inspect_outputs: (args) => ({
      outputs: (args.paths as string[]).map((path) => {
        const file = this.files.get(path);
        return { path, exists: file !== undefined, realPath: file?.realPath ?? this.links.get(path) ?? path, fileId: file?.fileId ?? null };
      }),
    }),
    take_interrupted_run: () => {
      const notice = this.interruptedRun;
      this.interruptedRun = null;
      return notice;
    },
  };

  constructor(private readonly handlers: Record<string, CommandHandler> = {}) {}

  on(command: string, handler: CommandHandler): this {
    this.handlers[command] = handler;
    return this;
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    const handler =
      this.handlers[command] ?? this.defaults[command] ?? (Object.hasOwn(pageInitiated, command) ? pageInitiated[command] : undefined);
    if (!handler) throw { kind: 'Other', message: `no fake for ${command}` };
    return handler(args);
  }

  async appVersion(): Promise<string> {
    if (this.version instanceof Error) throw this.version;
    return this.version;
  }

  async listen(event: string, listener: EventListener): Promise<Unsubscribe> {
    if (this.refusedEvents.has(event)) throw new Error(`cannot listen to ${event}`);
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(listener);
    return () => set.delete(listener);
  }

  emit(event: string, payload: unknown): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) listener(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }
}
