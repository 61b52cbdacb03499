import { describe, expect, it } from 'vitest';
import { audio, sequentialIds } from '../rules/__fixtures__/media';
import { createAppStore } from '../store/store';
import { startAudioMeasurement, type MeterBridge } from './audioMeasurement';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('measuring each new audio at intake', () => {
  it('measures nothing under "None"; with a profile, the probed audios, as many at once as the setting says, each once', async () => {
    const store = createAppStore({ storage: null, newId: sequentialIds('id') });
    store.getState().updateSettings({ simultaneousOperations: 2 });
    const waiting = new Map<string, (reply: unknown) => void>();
    let running = 0;
    let most = 0;
    const asked: string[] = [];
    const bridge: MeterBridge = {
      analyzeAudio: (path) =>
        new Promise((resolve, reject) => {
          asked.push(path);
          running += 1;
          most = Math.max(most, running);
          waiting.set(path, (reply) => {
            running -= 1;
            if (reply instanceof Error) reject(reply);
            else resolve(reply as never);
          });
        }),
    };
    startAudioMeasurement(store, bridge);
    const taskId = store.getState().tasks[0]!.id;
    store.getState().addAudios(taskId, [audio('/d/a.flac'), audio('/d/b.flac'), audio('/d/c.flac'), audio('/d/d.flac', null)]);
    await settle();
    expect(asked).toEqual([]);

    store.getState().updateSettings({ deliveryProfile: 'r128' });
    await settle();
    expect(asked).toEqual(['/d/a.flac', '/d/b.flac']);
    waiting.get('/d/a.flac')!({ integratedLufs: -19.8, truePeakDbtp: -0.4, durationSec: 7.1, silent: false, tooShortToGate: false });
    waiting.get('/d/b.flac')!(new Error('no ffmpeg'));
    await settle();
    waiting.get('/d/c.flac')!({ durationSec: 'x' });
    await settle();
    expect(most).toBe(2);
    expect(store.getState().meterReadings).toEqual({
      '/d/a.flac': { state: 'done', measured: { integratedLufs: -19.8, truePeakDbtp: -0.4, durationSec: 7.1, silent: false, tooShortToGate: false } },
      '/d/b.flac': { state: 'failed', message: 'no ffmpeg' },
      '/d/c.flac': { state: 'failed', message: 'unreadable answer' },
    });
    // The unprobed one waits for its probe; the measured ones are not asked again on a settings change.
    store.getState().updateSettings({ loudness: 'normalise' });
    await settle();
    expect(asked).toHaveLength(3);
  });
});
