import { describe, expect, it } from 'vitest';
import { audio, sequentialIds, video } from '../rules/__fixtures__/media';
import { pairKey } from '../rules/planning/sync';
import { createAppStore } from '../store/store';
import { startSyncAnalysis, syncAnswerOf, type SyncBridge } from './syncAnalysis';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A backend whose analyses end when the test says, recording how many ran at once. */
function slowBackend() {
  const waiting = new Map<string, (reply: unknown) => void>();
  const failing = new Map<string, (error: unknown) => void>();
  let running = 0;
  let most = 0;
  const asked: string[] = [];
  const bridge: SyncBridge = {
    detectSync: <T>(videoPath: string, audioPath: string) =>
      new Promise<T>((resolve, reject) => {
        asked.push(`${videoPath}+${audioPath}`);
        running += 1;
        most = Math.max(most, running);
        const done = () => (running -= 1);
        waiting.set(audioPath, (reply) => (done(), resolve(reply as T)));
        failing.set(audioPath, (error) => (done(), reject(error)));
      }),
  };
  return { bridge, asked, answer: (audioPath: string, reply: unknown) => waiting.get(audioPath)!(reply), fail: (audioPath: string, error: unknown) => failing.get(audioPath)!(error), most: () => most };
}

describe('finding each pair\'s sync', () => {
  it('analyses the probed pairs, as many at once as the setting says, each once, and keeps each answer or failure', async () => {
    const store = createAppStore({ storage: null, newId: sequentialIds('id') });
    store.getState().updateSettings({ sync: 'find', pairing: 'by_name', simultaneousOperations: 2 });
    const backend = slowBackend();
    startSyncAnalysis(store, backend.bridge);
    const taskId = store.getState().tasks[0]!.id;
    store.getState().addVideos(taskId, ['ep01', 'ep02', 'ep03'].map((stem) => video(`/s/${stem}.mkv`)));
    store.getState().addAudios(taskId, [audio('/d/ep01_ru.flac'), audio('/d/ep02_ru.flac'), audio('/d/ep03_ru.flac', null)]);
    await settle();
    // The third audio is not probed yet; of the two pairs known, both run.
    expect(backend.asked).toEqual(['/s/ep01.mkv+/d/ep01_ru.flac', '/s/ep02.mkv+/d/ep02_ru.flac']);
    const third = store.getState().tasks[0]!.audios[2]!;
    store.getState().updateAudioProbe(taskId, third.id, { durationSec: 20, codec: 'flac', sampleRate: 48000, channels: 2 });
    await settle();
    expect(backend.asked).toHaveLength(2);
    expect(store.getState().syncFindings[pairKey('/s/ep03.mkv', '/d/ep03_ru.flac')]).toEqual({ state: 'running' });
    backend.answer('/d/ep01_ru.flac', { status: 'matched', offsetMs: 120.4, speed: 1, confidence: 0.9, spreadMs: 0.2 });
    await settle();
    expect(backend.asked).toHaveLength(3);
    backend.fail('/d/ep02_ru.flac', { kind: 'NotFound', message: 'ep02_ru.flac is not there' });
    backend.answer('/d/ep03_ru.flac', { status: 'no_match', confidence: 0.05, spreadMs: 800 });
    await settle();
    expect(backend.most()).toBe(2);
    const findings = store.getState().syncFindings;
    expect(findings[pairKey('/s/ep01.mkv', '/d/ep01_ru.flac')]).toEqual({ state: 'done', answer: { status: 'matched', offsetMs: 120.4, speed: 1, confidence: 0.9, spreadMs: 0.2 } });
    expect(findings[pairKey('/s/ep02.mkv', '/d/ep02_ru.flac')]).toEqual({ state: 'failed', message: 'ep02_ru.flac is not there' });
    // A change of the board that makes no new pair asks nothing again.
    store.getState().setAudioTrackFields(taskId, third.id, { language: 'ru' });
    await settle();
    expect(backend.asked).toHaveLength(3);
  });

  it('asks nothing under manual offsets, and starts once "Find" is chosen', async () => {
    const store = createAppStore({ storage: null, newId: sequentialIds('id') });
    const backend = slowBackend();
    startSyncAnalysis(store, backend.bridge);
    const taskId = store.getState().tasks[0]!.id;
    store.getState().addVideos(taskId, [video('/s/a.mkv')]);
    store.getState().addAudios(taskId, [audio('/d/a.flac')]);
    await settle();
    expect(backend.asked).toEqual([]);
    store.getState().updateSettings({ sync: 'find' });
    await settle();
    expect(backend.asked).toEqual(['/s/a.mkv+/d/a.flac']);
  });

  it.each([
    [{ status: 'matched', offsetMs: -10.5, speed: 1.0427, speedFraction: '1001/960', speedLabel: '25 → 23.976', confidence: 2, spreadMs: -1 }, { status: 'matched', offsetMs: -10.5, speed: 1.0427, speedFraction: '1001/960', speedLabel: '25 → 23.976', confidence: 1, spreadMs: 0 }],
    [{ status: 'no_reference', offsetMs: 5, confidence: 0, spreadMs: 0 }, { status: 'no_reference', confidence: 0, spreadMs: 0 }],
    [{ status: 'matched', confidence: 1, spreadMs: 0 }, null],
    [{ status: 'great' }, null],
    ['matched', null],
  ])('reads the answer %j', (reply, want) => {
    expect(syncAnswerOf(reply)).toEqual(want);
  });
});
