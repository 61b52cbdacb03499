import { describe, expect, it, vi } from 'vitest';
import { audio, sequentialIds, video } from '../rules/__fixtures__/media';
import { AUDIO_TABLE_CONTAINERS, DEFAULT_AUDIO_REFUSALS } from '../rules/media/containerDecisions';
import { createAppStore } from '../store/store';
import { checkAudioCopies, startAudioCopyChecks, type AudioCopyBridge } from './audioCopyCheck';
import { startReplanning } from './appStore';

const newStore = () => createAppStore({ storage: null, newId: sequentialIds('id') });

/** A backend whose ffmpeg refuses what `refused` says per container; a container it throws for gets no answer. */
function bridgeRefusing(refused: Record<string, string[]>, failing: string[] = []) {
  const asked: Array<[string, string[]]> = [];
  const bridge: AudioCopyBridge = {
    checkAudioCopy: async (container, codecs) => {
      asked.push([container, codecs]);
      if (failing.includes(container)) throw { kind: 'Sidecar', message: 'ffmpeg is missing' };
      return { refused: (refused[container] ?? []).filter((codec) => codecs.includes(codec)) };
    },
  };
  return { bridge, asked };
}

describe('the running ffmpeg\'s audio copy refusals', () => {
  it('asks once per container with the codecs the table copies, and keeps each answer; a failed one keeps the default', async () => {
    const store = newStore();
    expect(store.getState().refusals).toBe(DEFAULT_AUDIO_REFUSALS);
    const { bridge, asked } = bridgeRefusing({ mp4: ['flac'], mkv: ['truehd'] }, ['mov']);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await checkAudioCopies(store, bridge);
    expect(asked.map(([container]) => container)).toEqual(AUDIO_TABLE_CONTAINERS);
    expect(asked.find(([container]) => container === 'webm')?.[1]).toEqual(['opus', 'vorbis']);
    expect(store.getState().refusals).toEqual({ mp4: ['flac'], m4v: [], mov: ['flac'], mkv: ['truehd'] });
  });

  it('asks when an available ffmpeg is reported, not before, and plans again with the answer', async () => {
    vi.useFakeTimers();
    try {
      const store = newStore();
      startReplanning(store, { timers: { setTimeout: (f, ms) => setTimeout(f, ms), clearTimeout: (h) => clearTimeout(h as number) } });
      store.getState().addVideos(store.getState().tasks[0]!.id, [video('/v/a.mp4')]);
      store.getState().addAudios(store.getState().tasks[0]!.id, [audio('/a/b.flac', { codec: 'flac' })]);
      await vi.advanceTimersByTimeAsync(300);
      expect(store.getState().currentPlan?.operations[0]?.audioAction).toMatchObject({ type: 'transcode', codec: 'aac' });

      const { bridge, asked } = bridgeRefusing({});
      const stop = startAudioCopyChecks(store, bridge);
      store.getState().setFfmpegStatus({ available: false, error: 'not found' });
      await vi.advanceTimersByTimeAsync(0);
      expect(asked).toEqual([]);
      store.getState().setFfmpegStatus({ available: true, version: '7.1', path: '/usr/bin/ffmpeg' });
      await vi.advanceTimersByTimeAsync(300);
      expect(asked).toHaveLength(AUDIO_TABLE_CONTAINERS.length);
      expect(store.getState().currentPlan?.operations[0]?.audioAction).toEqual({ type: 'copy' });
      stop();
    } finally {
      vi.useRealTimers();
    }
  });
});
