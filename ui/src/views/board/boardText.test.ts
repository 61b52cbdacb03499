import { describe, expect, it } from 'vitest';
import { audio, video } from '../../state/rules/__fixtures__/media';
import { createAppStore } from '../../state/store/store';
import type { AudioAsset, VideoAsset } from '../../state/rules/types';
import { i18n } from '../../texts/i18n';
import { durationText, errorText, formatDuration, pairingBadge } from './boardText';

const t = (key: string, params?: Record<string, unknown>) => i18n.t(key, params) as string;

// Tasks go through the real store so the badge reads the state the store derives.
function badgeFor(videos: VideoAsset[], audios: AudioAsset[], disable = false) {
  const store = createAppStore();
  const { id } = store.getState().tasks[0]!;
  store.getState().addVideos(id, videos);
  store.getState().addAudios(id, audios);
  if (disable) store.getState().toggleTask(id);
  return pairingBadge(store.getState().tasks[0]!, t);
}

describe('pairing badge', () => {
  it.each([
    ['two videos, three audios', [video('/a.mp4'), video('/b.mp4')], [audio('/1.wav'), audio('/2.wav'), audio('/3.wav')], 'N×M = 6', true],
    ['one video, three audios', [video('/a.mp4')], [audio('/1.wav'), audio('/2.wav'), audio('/3.wav')], '1×N = 3', true],
    ['one video, one audio', [video('/a.mp4')], [audio('/1.wav')], '1×1 = 1', true],
    ['two videos, no audio', [video('/a.mp4'), video('/b.mp4')], [], '—', false],
    ['only unchecked audio', [video('/a.mp4')], [audio('/1.wav', {}, { enabled: false })], '—', false],
    ['nothing', [], [], '0', false],
  ])('%s', (_name, videos, audios, text, active) => {
    expect(badgeFor(videos, audios)).toEqual({ text, active });
  });

  it('keeps the last pairing of a task that is switched off', () => {
    expect(badgeFor([video('/a.mp4'), video('/b.mp4')], [audio('/1.wav')], true)).toEqual({ text: 'N×1 = 2', active: true });
  });
});

describe('duration', () => {
  it.each([
    [187.9, '3:07'],
    [59.5, '0:59'],
    [60, '1:00'],
    [0.4, '0:00'],
    [3725, '62:05'],
    [0, ''],
    [-3, ''],
    [Number.NaN, ''],
    [undefined, ''],
  ])('%s s → "%s"', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  it('shows probing while the probe runs and nothing for an invalid or unprobed file', () => {
    expect(durationText({ status: 'analyzing' }, t)).toBe('probing…');
    expect(durationText({ status: 'pending' }, t)).toBe('');
    expect(durationText({ status: 'error', errorReason: 'x', probe: { durationSec: 12 } }, t)).toBe('');
    expect(durationText({ status: 'ok', probe: { durationSec: 12.9 } }, t)).toBe('0:12');
  });
});

describe('error text', () => {
  it('translates text keys and shows probe failures as they are', () => {
    expect(errorText('errorReasons.notAudio', t)).toBe('Not recognized as audio. Supported: wav, w64, aif, aiff, aifc, m4a, mp3, flac, ogg, oga, opus, aac, ac3, eac3, mka, caf, wv.');
    expect(errorText('File is missing or was moved.', t)).toBe('File is missing or was moved.');
    expect(errorText(undefined, t)).toBe('');
  });
});
