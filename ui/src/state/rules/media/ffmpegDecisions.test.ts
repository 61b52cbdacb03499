import { describe, expect, it } from 'vitest';
import { decideCutAt, decidePad } from './ffmpegDecisions';

describe('ffmpeg decisions', () => {
  it('pads from the video length to the effective length, with black or the last frame', () => {
    expect(decidePad('black_frame', 95.5, 90.25)).toEqual({ padMode: 'black', padSec: 5.25 });
    expect(decidePad('freeze_frame', 12.5, 0)).toEqual({ padMode: 'clone', padSec: 12.5 });
    // A video already longer, or lengths that are not numbers, never give a negative or NaN pad.
    expect(decidePad('freeze_frame', 8, 10).padSec).toBe(0);
    expect(decidePad('freeze_frame', Number.NaN, 10).padSec).toBe(0);
  });

  it('cuts only in shortest mode, and only at a known length', () => {
    const cases: [string, number, number | null][] = [
      ['shortest', 95.5, 95.5],
      ['shortest', 0, null],
      ['shortest', -3, null],
      ['longest', 95.5, null],
      ['Shortest', 95.5, null],
    ];
    for (const [mode, effective, cut] of cases) expect(decideCutAt(mode, effective), `${mode} ${effective}`).toBe(cut);
  });
});
