import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../backend/bridge';
import { audioProbe, sequentialIds, videoProbe } from '../rules/__fixtures__/media';
import { createAppStore } from '../store/store';
import { FakeBackend } from '../testkit/fakeBackend';
import { browseIntoZone, handleFileDrop, intakeContextOf } from './fileIntake';
import { createLimiter } from './probeLimiter';
import { canStart } from './runControl';

/** A job the test ends by hand, recording when it started. */
function gate() {
  let open!: () => void;
  const ended = new Promise<void>((resolve) => (open = resolve));
  return { ended, open };
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the limiter', () => {
  it.each([
    // limit, jobs, the order in which the test ends them
    [1, 5, [0, 1, 2, 3, 4]],
    [3, 10, [2, 0, 1, 9, 3, 4, 8, 5, 6, 7]],
    [4, 4, [3, 2, 1, 0]],
    [8, 20, [19, 0, 7, 3, 12, 1, 2, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18]],
  ])('at most %i at once for %i jobs, started in the order handed in', async (limit, count, endOrder) => {
    const limiter = createLimiter(() => limit);
    const gates = Array.from({ length: count }, gate);
    const started: number[] = [];
    let active = 0;
    let most = 0;
    const done = Promise.all(
      gates.map((g, i) =>
        limiter.run(async () => {
          started.push(i);
          active += 1;
          most = Math.max(most, active);
          await g.ended;
          active -= 1;
          return i;
        }),
      ),
    );
    for (const i of endOrder) {
      await settle();
      // a job ends only once it has started: end those not started yet later
      if (!started.includes(i)) {
        endOrder.push(i);
        continue;
      }
      gates[i]!.open();
    }
    expect(await done).toEqual(gates.map((_, i) => i));
    expect(started).toEqual(gates.map((_, i) => i));
    expect(most).toBe(Math.min(limit, count));
    expect([limiter.active, limiter.waiting]).toEqual([0, 0]);
  });

  it('goes on past a job that fails or throws, and follows a changed limit for the jobs still waiting', async () => {
    let limit = 1;
    const limiter = createLimiter(() => limit);
    const failing = limiter.run(() => Promise.reject(new Error('no')));
    const throwing = limiter.run(() => {
      throw new Error('at once');
    });
    await expect(failing).rejects.toThrow('no');
    await expect(throwing).rejects.toThrow('at once');
    const gates = Array.from({ length: 6 }, gate);
    const runs = gates.map((g) => limiter.run(() => g.ended));
    await settle();
    expect(limiter.active).toBe(1);
    limit = 3;
    gates[0]!.open();
    await settle();
    expect([limiter.active, limiter.waiting]).toEqual([3, 2]);
    for (const g of gates) g.open();
    await Promise.all(runs);
  });
});

describe('probing side by side', () => {
  afterEach(() => setTransport(null));

  /** A store whose probes wait for the test; `cores` as get_platform_info reported them (null: not yet). */
  function setUp(setting: 'auto' | 1 | 3, cores: number | null) {
    const store = createAppStore({ storage: null, newId: sequentialIds('id'), now: () => new Date(0) });
    store.getState().updateSettings({ simultaneousOperations: setting });
    store.getState().setCores(cores);
    const pending = new Map<string, () => void>();
    const order: string[] = [];
    let active = 0;
    let most = 0;
    const probe = (make: () => unknown) => (args: Record<string, unknown>) => {
      const path = (args.args as { path: string }).path;
      order.push(path);
      active += 1;
      most = Math.max(most, active);
      return new Promise((resolve) =>
        pending.set(path, () => {
          active -= 1;
          pending.delete(path);
          resolve(make());
        }),
      );
    };
    setTransport(
      new FakeBackend({
        expand_paths: (args) => args.paths,
        probe_video: probe(() => videoProbe({ formatName: 'mov,mp4,m4a,3gp,3g2,mj2' })),
        probe_audio: probe(() => audioProbe({ formatName: 'wav' })),
      }),
    );
    const ctx = intakeContextOf(store, { newId: sequentialIds('entry'), nowMs: () => 0 }, (key) => key);
    return { store, ctx, pending, order, most: () => most };
  }

  it.each([
    ['auto', null, 2],
    ['auto', 2, 2],
    ['auto', 16, 4],
    [1, 16, 1],
    [3, 1, 3],
  ] as const)('setting %s with %s cores: %i probes at once, in the order added, the board following each', async (setting, cores, atOnce) => {
    const { store, ctx, pending, order, most } = setUp(setting, cores);
    const taskId = store.getState().tasks[0]!.id;
    const videos = Array.from({ length: 7 }, (_, i) => `/v/clip${i}.mov`);
    const audios = ['/a/x.wav', '/a/y.wav'];
    const browsed = browseIntoZone({ ...ctx, bridge: { ...ctx.bridge, browseFiles: async () => [...videos, ...audios] } }, taskId, 'video');
    // A second addition (a drop on the same task) queues behind the first one's files.
    await settle();
    const { probing } = await handleFileDrop(ctx, ['/v/late.mov'], { taskId, taskDisabled: false, zoneKind: 'video' });
    const statuses = () => {
      const task = store.getState().tasks[0]!;
      return [...task.videos, ...task.audios].map((entry) => entry.status[0]).join('');
    };
    await settle();
    expect(pending.size).toBe(atOnce);
    expect(canStart(store.getState())).toBe(false);
    // Each ending shows at once and lets the next waiting file in; the last one to end is the first one added.
    let ended = 0;
    while (pending.size > 0) {
      const paths = [...pending.keys()];
      const next = paths.length > 1 ? paths[1]! : paths[0]!;
      pending.get(next)!();
      ended += 1;
      await settle();
      expect(statuses().split('').filter((status) => status === 'o')).toHaveLength(ended);
      expect(pending.size).toBeLessThanOrEqual(atOnce);
      if (ended < 10) expect(canStart(store.getState())).toBe(false);
    }
    await browsed;
    await probing;
    // videos of the browse, its audios, then the dropped video
    expect(order).toEqual([...videos, ...audios, '/v/late.mov']);
    expect(most()).toBe(atOnce);
    expect(statuses()).toBe('oooooooooo');
  });

  it('does not probe a file that was removed while it waited', async () => {
    const { store, ctx, pending, order } = setUp(1, null);
    const taskId = store.getState().tasks[0]!.id;
    const { probing } = await handleFileDrop(ctx, ['/v/a.mov', '/v/b.mov', '/v/c.mov'], { taskId, taskDisabled: false, zoneKind: 'video' });
    await settle();
    store.getState().removeVideo(taskId, store.getState().tasks[0]!.videos[1]!.id);
    pending.get('/v/a.mov')!();
    await settle();
    pending.get('/v/c.mov')!();
    await probing;
    expect(order).toEqual(['/v/a.mov', '/v/c.mov']);
  });
});
