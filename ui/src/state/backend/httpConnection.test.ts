// The browser transport noticing that its server is gone and that it answers again, with the event stream, the
// calls and the heartbeat at the edge: a fake fetch, a fake EventSource and timers run by hand.
import { describe, expect, it } from 'vitest';
import { createHttpTransport, isConnectionLost, type ConnectionState, type EventSourceLike } from './bridge';

class FakeEvents implements EventSourceLike {
  readyState = 0;
  closed = false;
  private readonly handlers = new Map<string, ((event: Event) => void)[]>();
  constructor(readonly url: string) {}
  addEventListener(type: string, listener: (event: Event) => void): void {
    this.handlers.set(type, [...(this.handlers.get(type) ?? []), listener]);
  }
  close(): void {
    this.closed = true;
    this.readyState = 2;
  }
  fire(type: string, data?: string): void {
    for (const handler of this.handlers.get(type) ?? []) handler({ data } as MessageEvent<string>);
  }
  types(): string[] {
    return [...this.handlers.keys()];
  }
}

/** The server as the page sees it: "up" answers, "down" refuses connections, "hung" never answers, "other" refuses the token. */
type Server = 'up' | 'down' | 'hung' | 'other';

function harness() {
  let server: Server = 'up';
  const sources: FakeEvents[] = [];
  const timers = new Map<number, { run: () => void; delayMs: number }>();
  let nextTimer = 1;
  const requests: string[] = [];
  const fetchImpl = ((url: string, init?: RequestInit) => {
    requests.push(`${init?.method ?? 'GET'} ${url}`);
    if (server === 'down') return Promise.reject(new TypeError('Failed to fetch'));
    if (server === 'hung') {
      return new Promise((_, reject) => init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))));
    }
    if (server === 'other') return Promise.resolve(new Response('a valid token is required', { status: 401 }));
    return Promise.resolve(new Response(url.endsWith('/api/app-version') ? '"1.5.0"' : 'null', { status: 200 }));
  }) as typeof fetch;
  const transport = createHttpTransport('', fetchImpl, {
    openEvents: (url) => {
      const source = new FakeEvents(url);
      sources.push(source);
      return source;
    },
    setTimer: (run, delayMs) => {
      const id = nextTimer++;
      timers.set(id, { run, delayMs });
      return id;
    },
    clearTimer: (id) => void timers.delete(id as number),
    heartbeatMs: 10_000,
    retryMs: 2_000,
    answerTimeoutMs: 8_000,
  });
  const seen: ConnectionState[] = [];
  transport.connection!.watch((state) => seen.push(state));
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return {
    transport,
    sources,
    seen,
    requests,
    set: (next: Server) => {
      server = next;
    },
    state: () => transport.connection!.state(),
    settle,
    /** Runs the pending timers of this delay, then lets their requests answer. */
    async elapse(delayMs: number) {
      for (const [id, timer] of [...timers]) {
        if (timer.delayMs !== delayMs) continue;
        timers.delete(id);
        timer.run();
      }
      await settle();
      await settle();
    },
    pendingDelays: () => [...timers.values()].map((timer) => timer.delayMs).sort((a, b) => a - b),
  };
}

describe('the browser page and its server', () => {
  it('is lost when the stream breaks and the server does not answer, and back with a fresh stream when it does', async () => {
    const h = harness();
    const received: unknown[] = [];
    await h.transport.listen('trackweld://operation-progress', (payload) => received.push(payload));
    expect(h.sources).toHaveLength(1);
    h.sources[0]!.readyState = 1;

    h.set('down');
    h.sources[0]!.readyState = 0; // EventSource tries again by itself
    h.sources[0]!.fire('error');
    await h.settle();
    expect([h.state(), h.seen]).toEqual(['lost', ['lost']]);
    expect(h.pendingDelays()).toEqual([2_000]); // asked again every 2 s, not at the heartbeat's pace
    await h.elapse(2_000);
    expect(h.state()).toBe('lost');

    // Its reconnection refused for good (EventSource gives up): the page opens a new stream once the server answers.
    h.sources[0]!.readyState = 2;
    h.set('up');
    await h.elapse(2_000);
    expect([h.state(), h.seen]).toEqual(['connected', ['lost', 'connected']]);
    expect(h.sources).toHaveLength(2);
    expect(h.sources[0]!.closed).toBe(true);
    h.sources[1]!.fire('trackweld://operation-progress', '{"percent":0.5}');
    expect(received).toEqual([{ percent: 0.5 }]);
    expect(h.pendingDelays()).toEqual([10_000]);
  });

  it('stays connected when only the stream broke (the server closed it for a newer one) and the server answers', async () => {
    const h = harness();
    await h.transport.listen('trackweld://operation-started', () => {});
    h.sources[0]!.fire('error');
    await h.settle();
    expect([h.state(), h.seen, h.sources.length]).toEqual(['connected', [], 1]);
  });

  it.each<[Server, string]>([
    ['down', 'refuses connections'],
    ['hung', 'never answers'],
    ['other', 'refuses the token (another server took the address)'],
  ])('is lost at the heartbeat when the server %s (%s)', async (server) => {
    const h = harness();
    await h.transport.listen('trackweld://operation-started', () => {});
    h.set(server);
    await h.elapse(10_000);
    if (server === 'hung') {
      expect(h.state()).toBe('connected'); // still waiting for the answer
      await h.elapse(8_000);
    }
    expect(h.state()).toBe('lost');
  });

  it('turns a call that never reached the server into a connection error, and asks whether the server is gone', async () => {
    const h = harness();
    h.set('down');
    const failure = await h.transport.invoke('cancel_execution', { args: { executionId: 'x' } }).catch((error: unknown) => error);
    expect(isConnectionLost(failure)).toBe(true);
    await h.settle();
    expect(h.state()).toBe('lost');
    expect(h.requests).toEqual(['POST /api/invoke/cancel_execution', 'GET /api/app-version']);
    h.set('up');
    h.transport.connection!.check();
    await h.settle();
    expect(h.state()).toBe('connected');
    expect(await h.transport.invoke('get_ffmpeg_status', {})).toBeNull();
  });
});
