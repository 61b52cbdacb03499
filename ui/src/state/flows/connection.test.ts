// A run in the browser page while its server goes away and comes back: what the rows, the status and Stop say.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { CONNECTION_LOST_KIND, setTransport, type ConnectionState, type Transport } from '../backend/bridge';
import { buildPlan } from '../rules/planning/planner';
import { audio, sequentialIds, video } from '../rules/__fixtures__/media';
import type { ExecutionPlan } from '../rules/types';
import { createAppStore, type AppStore } from '../store/store';
import { FakeBackend } from '../testkit/fakeBackend';
import { runTexts } from '../../texts/runTexts';
import { followConnection } from './connection';
import { createRunControl, EXECUTION_EVENTS as E, type RunControl } from './runControl';

const NOW = new Date('2026-05-10T12:00:00.000Z');
let store: AppStore;
let backend: FakeBackend;
let rc: RunControl;
let connection: ConnectionState;
let tell: (state: ConnectionState) => void;
let stopFollowing: () => void;

beforeEach(async () => {
  store = createAppStore({ storage: null, newId: sequentialIds('id'), now: () => NOW });
  const taskId = store.getState().tasks[0]!.id;
  store.getState().addVideos(taskId, [video('/v/clip.mov')]);
  store.getState().addAudios(taskId, [audio('/out/a/x.wav'), audio('/out/b/y.wav'), audio('/out/c/z.wav')]);
  const { tasks, settings } = store.getState();
  store.getState().setPlan(buildPlan(tasks, settings, NOW, sequentialIds('preview')));
  store.getState().setFfmpegStatus({ available: true, version: '7.1' });
  backend = new FakeBackend({
    execute_plan: (args) => ({ executionId: (args.args as { plan: ExecutionPlan }).plan.id }),
    cancel_execution: () => null,
    get_ffmpeg_status: () => ({ available: true, version: '7.1' }),
  });
  connection = 'connected';
  const listeners = new Set<(state: ConnectionState) => void>();
  tell = (state) => {
    connection = state;
    for (const listener of listeners) listener(state);
  };
  (backend as Transport).connection = {
    state: () => connection,
    watch: (listener) => (listeners.add(listener), () => void listeners.delete(listener)),
    check: () => {},
  };
  setTransport(backend);
  rc = createRunControl(store, { now: () => NOW, newId: sequentialIds('run'), playDoneSound: () => {}, reportTexts: (l) => runTexts[l].report });
  stopFollowing = followConnection(store);
  await rc.start();
  const [a, b] = ops();
  await rc.handleEvent(E.operationCompleted, { executionId: 'run-4', operationId: a!.id, status: 'success' });
  await rc.handleEvent(E.operationStarted, { executionId: 'run-4', operationId: b!.id });
  await rc.handleEvent(E.operationProgress, { executionId: 'run-4', operationId: b!.id, percent: 0.22 });
});

afterEach(() => {
  stopFollowing();
  setTransport(null);
});

const ops = () => store.getState().currentPlan!.operations;
const rows = () => ops().map((operation) => [operation.status, operation.progress]);
const notificationKeys = () => store.getState().notifications.map((notification) => notification.i18nKey);

describe('a run while the server goes away', () => {
  it('marks what was queued or running unknown, keeps what ended, and follows the events again once back', async () => {
    tell('lost');
    expect(store.getState().backendReachable).toBe(false);
    expect(rows()).toEqual([['success', 1], ['unknown', undefined], ['unknown', undefined]]);
    expect(store.getState().currentPlan!.status).toBe('running');

    tell('connected');
    expect(store.getState().backendReachable).toBe(true);
    await Promise.resolve();
    expect(backend.commands().at(-1)).toBe('get_ffmpeg_status'); // the status is asked again on the way back
    const [, b] = ops();
    await rc.handleEvent(E.operationProgress, { executionId: 'run-4', operationId: b!.id, percent: 0.6 });
    expect(rows()[1]).toEqual(['running', 0.6]);
    // The third's events were lost with the connection: at the end it stays unknown, not "cancelled".
    await rc.handleEvent(E.operationCompleted, { executionId: 'run-4', operationId: b!.id, status: 'success' });
    await rc.handleEvent(E.executionCompleted, { executionId: 'run-4', summary: { success: 3, failed: 0, cancelled: 0, durationMs: 10 } });
    expect(rows().map(([status]) => status)).toEqual(['success', 'success', 'unknown']);
    expect(store.getState().currentPlan!.status).toBe('completed');
  });

  it('Stop says that the server cannot be reached, at once while lost and when the call fails', async () => {
    tell('lost');
    await rc.stop();
    expect(backend.commands()).not.toContain('cancel_execution');
    expect(notificationKeys()).toEqual(['connection.stopUnreachable']);

    tell('connected');
    backend.on('cancel_execution', () => {
      throw { kind: CONNECTION_LOST_KIND, message: 'The connection to TrackWeld was lost' };
    });
    await rc.stop();
    expect(notificationKeys()).toEqual(['connection.stopUnreachable', 'connection.stopUnreachable']);
    expect(store.getState().currentPlan!.status).toBe('running');
  });

  it('ends a run that ended unseen: back, the server knows it no more', async () => {
    tell('lost');
    tell('connected');
    backend.on('cancel_execution', () => {
      throw { kind: 'ExecutionNotFound', message: 'Execution run-4 not found' };
    });
    await rc.stop();
    expect(store.getState().currentPlan!.status).toBe('failed');
    expect(store.getState().currentExecutionId).toBeNull();
    expect(rows().map(([status]) => status)).toEqual(['success', 'unknown', 'unknown']);
    expect(notificationKeys()).toEqual(['connection.runEndedUnseen']);
    expect(rc.canStart()).toBe(true);
  });
});
