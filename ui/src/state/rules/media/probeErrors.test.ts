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

  // The backend's own messages with their codes: the texts are today's, and a path's words never decide them.
  const probe = (code: string, message: string, kind = 'Probe') => ({ kind, code, message });
  it.each<[unknown, string]>([
    [probe('not_found', "Probe failed: cannot open '/m/a.mov': No such file or directory"), 'File is missing or was moved.'],
    [probe('no_permission', "Probe failed: cannot open '/m/a.mov': Permission denied"), 'No permission to read this file.'],
    [probe('no_video_stream', 'Probe failed: no video stream found in file'), 'No video stream found in this file.'],
    [probe('no_audio_stream', 'Probe failed: no audio stream found in file'), 'No audio stream found in this file.'],
    [probe('no_ffprobe', 'Sidecar unavailable: no ffprobe found', 'Sidecar'), 'ffprobe is unavailable. Check ffmpeg/ffprobe installation.'],
    [
      probe('not_media', "Probe failed: ffprobe exited with code 1: file:/m/a.mov: Invalid data found when processing input"),
      'ffprobe could not read this file. It may be unsupported or corrupted.',
    ],
    [probe('not_media', 'Probe failed: ffprobe exited with code 1: odd'), 'ffprobe could not read this file: Probe failed: ffprobe exited with code 1: odd'],
    [
      probe('not_a_file', "Probe failed: '/m/not found.mov' is not a file that can be probed: it is a folder"),
      "ffprobe could not read this file: Probe failed: '/m/not found.mov' is not a file that can be probed: it is a folder",
    ],
    [
      probe('timed_out', "Probe failed: ffprobe did not finish reading '/m/unsupported.mov' within 30 s and was stopped"),
      "ffprobe could not read this file: Probe failed: ffprobe did not finish reading '/m/unsupported.mov' within 30 s and was stopped",
    ],
    ['{"kind":"Probe","code":"not_found","message":"Probe failed: cannot open \'/x\': No such file or directory"}', 'File is missing or was moved.'],
  ])('%j by its code', (error, expected) => {
    expect(probeErrorMessage(error)).toBe(expected);
  });
});
