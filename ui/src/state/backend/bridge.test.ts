import { afterEach, describe, expect, it } from 'vitest';
import {
  BACKEND_COMMANDS,
  backendBridge,
  createHttpTransport,
  createWindowTransport,
  errorText,
  openEnvelope,
  setTransport,
  type Transport,
} from './bridge';

afterEach(() => setTransport(null));

function recordingTransport(): { transport: Transport; calls: Array<[string, unknown]> } {
  const calls: Array<[string, unknown]> = [];
  return {
    calls,
    transport: {
      invoke: async (command, args) => {
        calls.push([command, args]);
        return null;
      },
      appVersion: async () => '1.5.0',
      listen: async () => () => {},
    },
  };
}

describe('backendBridge argument objects', () => {
  it('wraps records under args, but not expand_paths and open_external_url', async () => {
    const { transport, calls } = recordingTransport();
    setTransport(transport);
    await backendBridge.probeVideo('/a b.mov');
    await backendBridge.expandPaths(['/x', '/y']);
    await backendBridge.openExternalUrl('https://example.org/');
    await backendBridge.getFfmpegStatus();
    await backendBridge.selectFolder();
    await backendBridge.cancelExecution('id-1');
    expect(calls).toEqual([
      ['probe_video', { args: { path: '/a b.mov' } }],
      ['expand_paths', { paths: ['/x', '/y'] }],
      ['open_external_url', { url: 'https://example.org/' }],
      ['get_ffmpeg_status', {}],
      ['select_folder', { args: {} }],
      ['cancel_execution', { args: { executionId: 'id-1' } }],
    ]);
    expect(await backendBridge.getAppVersion()).toBe('1.5.0');
  });

  it('calls every command of the table from exactly one entry', async () => {
    const { transport, calls } = recordingTransport();
    setTransport(transport);
    const entries = Object.entries(backendBridge).filter(([entry]) => entry !== 'getAppVersion');
    for (const [, entry] of entries) await (entry as (...args: unknown[]) => Promise<unknown>)();
    expect(calls.map(([command]) => command).sort()).toEqual(Object.keys(BACKEND_COMMANDS).sort());
  });
});

describe('window envelopes', () => {
  it('passes results, error objects and plain-text refusals on unchanged', () => {
    expect(openEnvelope({ ok: { a: 1 } })).toEqual({ a: 1 });
    expect(() => openEnvelope({ error: { kind: 'Probe', message: 'Probe failed: x' } })).toThrow(
      expect.objectContaining({ kind: 'Probe', message: 'Probe failed: x' }) as unknown as Error,
    );
    let refusal: unknown = null;
    try {
      openEnvelope({ refusal: 'command x not found' });
    } catch (error) {
      refusal = error;
    }
    expect(refusal).toBe('command x not found');
    expect(errorText(refusal)).toBe('command x not found');
  });

  it('posts {name,args} and delivers pushed events after saying ready', async () => {
    const posted: string[] = [];
    let readySaid = false;
    const transport = createWindowTransport({
      invoke: {
        postMessage: async (message: string) => {
          posted.push(message);
          return JSON.stringify({ error: { kind: 'Other', message: 'plan has no operations' } });
        },
      },
      ready: { postMessage: () => (readySaid = true) },
    });
    expect(readySaid).toBe(true);
    await expect(transport.invoke('execute_plan', { args: { plan: {} } })).rejects.toEqual({
      kind: 'Other',
      message: 'plan has no operations',
    });
    expect(JSON.parse(posted[0]!)).toEqual({ name: 'execute_plan', args: { args: { plan: {} } } });

    const seen: unknown[] = [];
    const stop = await transport.listen('trackweld://operation-progress', (payload) => seen.push(payload));
    window.__trackweldEvent?.('trackweld://operation-progress', { percent: 5 });
    stop();
    window.__trackweldEvent?.('trackweld://operation-progress', { percent: 6 });
    expect(seen).toEqual([{ percent: 5 }]);
  });
});

describe('http transport', () => {
  it('maps 200, 422 and 400 to result, error object and plain text', async () => {
    const replies: Record<string, [number, string]> = {
      get_platform_info: [200, '{"os":"linux"}'],
      cancel_execution: [422, '{"kind":"ExecutionNotFound","message":"Execution x not found"}'],
      nope: [400, 'command nope not found'],
    };
    const fetchImpl = (async (url: string) => {
      const name = url.split('/').pop()!;
      const [status, body] = replies[name]!;
      return new Response(body, { status });
    }) as unknown as typeof fetch;
    const transport = createHttpTransport('', fetchImpl);
    await expect(transport.invoke('get_platform_info', {})).resolves.toEqual({ os: 'linux' });
    await expect(transport.invoke('cancel_execution', {})).rejects.toEqual({
      kind: 'ExecutionNotFound',
      message: 'Execution x not found',
    });
    await expect(transport.invoke('nope', {})).rejects.toBe('command nope not found');
  });
});
