// A backend at the edge of the UI for tests: answers commands from a table, records every call, and pushes
// events to whoever subscribed through the bridge.
import type { EventListener, Transport, Unsubscribe } from '../backend/bridge';

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export class FakeBackend implements Transport {
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  private readonly listeners = new Map<string, Set<EventListener>>();
  version: string | Error = '1.5.0';
  /** Event names whose subscription fails. */
  readonly refusedEvents = new Set<string>();

  constructor(private readonly handlers: Record<string, CommandHandler> = {}) {}

  on(command: string, handler: CommandHandler): this {
    this.handlers[command] = handler;
    return this;
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    const handler = this.handlers[command];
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
