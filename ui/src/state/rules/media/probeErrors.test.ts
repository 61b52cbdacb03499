import { describe, expect, it } from 'vitest';
import { probeErrorMessage } from './probeErrors';

describe('probeErrorMessage', () => {
  const long = 'x'.repeat(500);
  it.each<[unknown, string]>([
    [{ kind: 'Probe', message: 'Error: moov atom not found' }, 'ffprobe could not read this file. It may be unsupported or corrupted.'],
    ['No such file or directory (os error 2)', 'File is missing or was moved.'],
    [{ kind: 'Sidecar', message: 'anything' }, 'ffprobe is unavailable. Check ffmpeg/ffprobe installation.'],
    ['{"kind":"Probe","message":"Probe failed: no video stream found in file"}', 'No video stream found in this file.'],
    [{ kind: 'Probe', message: '\n  \r\nno audio stream found in file\nsecond' }, 'No audio stream found in this file.'],
    [new Error('Permission denied'), 'No permission to read this file.'],
    ['Invalid data found when processing input', 'ffprobe could not read this file. It may be unsupported or corrupted.'],
    [{ kind: 'Probe', message: 'odd failure' }, 'ffprobe could not read this file: odd failure'],
    [long, `ffprobe could not read this file: ${'x'.repeat(239)}...`],
    ['   ', 'ffprobe could not read this file.'],
  ])('%j', (error, expected) => {
    expect(probeErrorMessage(error)).toBe(expected);
  });
});
