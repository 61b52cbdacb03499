import { afterEach, describe, expect, it, vi } from 'vitest';
import { backendBridge, setTransport } from '../backend/bridge';
import { DEFAULT_AUDIO_REFUSALS } from '../rules/media/containerDecisions';
import { checkAudioCopies } from '../flows/audioCopyCheck';
import { createAppStore } from '../store/store';
import { sequentialIds } from '../rules/__fixtures__/media';
import { FakeBackend } from './fakeBackend';

afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe('the test backend', () => {
  it('answers the audio copy checks the page makes on its own, keeping the refusals the store starts with, without a warning', async () => {
    const warn = vi.spyOn(console, 'warn');
    const backend = new FakeBackend();
    setTransport(backend);
    const store = createAppStore({ storage: null, newId: sequentialIds('id') });
    await checkAudioCopies(store, backendBridge);
    expect(backend.commands().filter((command) => command === 'check_audio_copy').length).toBeGreaterThan(0);
    expect(warn).not.toHaveBeenCalled();
    expect(store.getState().refusals).toBe(DEFAULT_AUDIO_REFUSALS);
  });

  it('lets a test answer that check its own way, and refuses a command nobody answers', async () => {
    const backend = new FakeBackend({ check_audio_copy: () => ({ refused: ['opus'] }) });
    await expect(backend.invoke('check_audio_copy', { args: { container: 'mp4', codecs: ['opus'] } })).resolves.toEqual({ refused: ['opus'] });
    await expect(backend.invoke('probe_video', { args: { path: '/a.mp4' } })).rejects.toEqual({ kind: 'Other', message: 'no fake for probe_video' });
  });
});
