import { describe, expect, it } from 'vitest';
import { createUuidGenerator, newUuid } from './ids';

const V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('UUID generator', () => {
  it('writes the random bytes as a version-4 UUID, refilling its pool after 256 ids', () => {
    let fills = 0;
    // Pool k holds byte value (k * 7 + position) & 255 at each position, so every id is known in advance.
    const next = createUuidGenerator((bytes) => {
      for (let i = 0; i < bytes.length; i += 1) bytes[i] = (fills * 7 + i) & 255;
      fills += 1;
    });
    const ids = Array.from({ length: 257 }, next);
    expect(fills).toBe(2);
    expect(ids[0]).toBe('00010203-0405-4607-8809-0a0b0c0d0e0f');
    expect(ids[1]).toBe('10111213-1415-4617-9819-1a1b1c1d1e1f');
    expect(ids[15]).toBe('f0f1f2f3-f4f5-46f7-b8f9-fafbfcfdfeff');
    expect(ids[256]).toBe('0708090a-0b0c-4d0e-8f10-111213141516');
    expect(ids.every((id) => V4.test(id))).toBe(true);
  });

  it('draws distinct ids from the system source', () => {
    const ids = Array.from({ length: 5000 }, newUuid);
    expect(new Set(ids).size).toBe(5000);
    expect(ids.every((id) => V4.test(id))).toBe(true);
  });
});
