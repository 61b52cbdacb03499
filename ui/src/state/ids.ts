// Random version-4 UUIDs for operations, plans, tasks and file entries.
//
// The engine's own crypto.randomUUID asks the system for fresh random bytes on every call, a few microseconds
// each: for a plan of ten thousand operations that is more than the whole rest of the planning. This generator
// takes the same cryptographic random bytes 4 KiB at a time (256 ids) and writes each id as one flat string.

import type { IdGenerator } from './types';

const POOL_BYTES = 4096;
const HEX = '0123456789abcdef';
// Character code of the hexadecimal text of every byte value: high digit at 2b, low digit at 2b + 1.
const HEX_CODES = new Uint8Array(512);
for (let byte = 0; byte < 256; byte += 1) {
  HEX_CODES[2 * byte] = HEX.charCodeAt(byte >> 4);
  HEX_CODES[2 * byte + 1] = HEX.charCodeAt(byte & 15);
}
const DASH = 0x2d;

/** A UUID generator drawing its random bytes from `fill` (the system's cryptographic source unless given). */
export function createUuidGenerator(
  fill: (bytes: Uint8Array<ArrayBuffer>) => void = (bytes) => crypto.getRandomValues(bytes),
): IdGenerator {
  const pool = new Uint8Array(POOL_BYTES);
  let used = POOL_BYTES;
  const codes: number[] = new Array<number>(36).fill(DASH);
  return () => {
    if (used === POOL_BYTES) {
      fill(pool);
      used = 0;
    }
    let at = 0;
    for (let i = 0; i < 16; i += 1) {
      let byte = pool[used + i]!;
      if (i === 6) byte = (byte & 0x0f) | 0x40; // version 4
      else if (i === 8) byte = (byte & 0x3f) | 0x80; // the RFC 9562 variant
      if (i === 4 || i === 6 || i === 8 || i === 10) at += 1; // the dash already there
      codes[at] = HEX_CODES[2 * byte]!;
      codes[at + 1] = HEX_CODES[2 * byte + 1]!;
      at += 2;
    }
    used += 16;
    return String.fromCharCode.apply(null, codes);
  };
}

/** The generator the UI uses. */
export const newUuid: IdGenerator = createUuidGenerator();
