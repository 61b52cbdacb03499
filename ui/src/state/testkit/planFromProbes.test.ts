// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { audioProbe, sequentialIds, videoProbe } from '../rules/__fixtures__/media';
import { PlanInputError, planFromProbes, readPlanInput } from './planFromProbes';

const input = {
  tasks: [
    {
      videos: [{ path: '/in/Clip_A.mov', probe: videoProbe({ durationSec: 10 }) }, { path: '/in/notes.txt' }],
      audios: [{ path: '/mix/ru.wav', probe: audioProbe({ durationSec: 9 }) }, { path: '/mix/en.wav', probe: audioProbe() }],
    },
    { enabled: false, videos: [{ path: '/in/B.mp4', probe: videoProbe() }], audios: [{ path: '/mix/x.wav', probe: audioProbe() }] },
  ],
  formula: ['counter', 'separator', 'video'],
  settings: { durationMode: 'longest', tokenSettings: { counter: { padding: 2 } } },
  now: '2026-05-10T12:00:00Z',
};

// The UI's compiler setup carries no Node typings; the one Node call this file makes is typed here.
type SpawnSync = (
  command: string,
  args: string[],
  options: { input: string; encoding: 'utf8' },
) => { status: number | null; stdout: string; stderr: string };
const nodeModule = (name: string): Promise<{ spawnSync: SpawnSync }> => import(/* @vite-ignore */ name);
const nodeExecutable = (globalThis as unknown as { process: { execPath: string } }).process.execPath;

describe('planFromProbes', () => {
  it('builds the plan the UI would build from the same files', () => {
    const plan = planFromProbes(readPlanInput(input), sequentialIds('id'));
    expect(plan.createdAt).toBe('2026-05-10T12:00:00.000Z');
    expect(plan.operations.map((operation) => operation.output.fullPath)).toEqual(['/mix/01_Clip A.mov', '/mix/02_Clip A.mov']);
    expect(plan.operations[0]).toMatchObject({ durationMode: 'longest', effectiveDurationSec: 10, status: 'queued' });
    expect(plan.tasksSnapshot[0]!.videos[1]).toMatchObject({ status: 'error', errorReason: 'errorReasons.notVideo', enabled: false });
    expect(plan.totals).toMatchObject({ tasks: 2, enabledTasks: 1, operations: 2 });
  });

  it.each([
    [null, 'input needs a "tasks" list'],
    [{ tasks: [{ videos: [{ path: '' }] }] }, 'tasks[0].videos[0] needs a non-empty "path"'],
    [{ tasks: [{ audios: [{ path: '/a.wav', probe: 3 }] }] }, 'tasks[0].audios[0].probe must be an object'],
    [{ tasks: [], formula: [7] }, 'formula[0] must be a token id or an {id, uid} item'],
    [{ tasks: [], now: 'yesterday' }, '"now" must be an ISO-8601 time'],
  ])('refuses %j', (value, message) => {
    expect(() => readPlanInput(value)).toThrow(new PlanInputError(message));
  });

  it('is printed by the make-plan script as execute_plan arguments', async () => {
    const { spawnSync } = await nodeModule('node:child_process');
    const script = new URL('../../../scripts/make-plan.mjs', import.meta.url).pathname;
    const run = spawnSync(nodeExecutable, [script, '--invoke-args', '--sequential-ids'], {
      input: JSON.stringify(input),
      encoding: 'utf8',
    });
    expect(run.status).toBe(0);
    const { args } = JSON.parse(run.stdout);
    expect(args.plan.id).toMatch(/^id-\d+$/);
    expect(args.plan.operations).toHaveLength(2);

    const bad = spawnSync(nodeExecutable, [script], { input: '{"tasks": 1}', encoding: 'utf8' });
    expect(bad.status).toBe(2);
    expect(bad.stderr).toContain('input needs a "tasks" list');
  }, 60_000);
});
