// Random version-4 UUIDs for operations, plans, tasks and file entries.
//
// The engine's own crypto.randomUUID asks the system for fresh random bytes on every call, a few microseconds
// each: for a plan of ten thousand operations that is more than the whole rest of the planning. This generator
// takes the same cryptographic random bytes 4 KiB at a time (256 ids) and writes each id as one flat string.

import type { IdGenerator } from '../types';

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
  return () => {
    if (used === POOL_BYTES) {
      fill(pool);
      used = 0;
    }
    const at = used;
    used += 16;
    const h = HEX_CODES;
    // The 16 bytes as 8-4-4-4-12 hexadecimal digits, with the version (4) in byte 6 and the RFC 9562 variant in
    // byte 8. The 36 codes are passed as plain arguments: spreading an array into fromCharCode (`apply`) copies
    // it into an argument list first, which took half the time of an id in the engines the UI runs in.
    const b0 = 2 * pool[at]!;
    const b1 = 2 * pool[at + 1]!;
    const b2 = 2 * pool[at + 2]!;
    const b3 = 2 * pool[at + 3]!;
    const b4 = 2 * pool[at + 4]!;
    const b5 = 2 * pool[at + 5]!;
    const b6 = 2 * ((pool[at + 6]! & 0x0f) | 0x40);
    const b7 = 2 * pool[at + 7]!;
    const b8 = 2 * ((pool[at + 8]! & 0x3f) | 0x80);
    const b9 = 2 * pool[at + 9]!;
    const b10 = 2 * pool[at + 10]!;
    const b11 = 2 * pool[at + 11]!;
    const b12 = 2 * pool[at + 12]!;
    const b13 = 2 * pool[at + 13]!;
    const b14 = 2 * pool[at + 14]!;
    const b15 = 2 * pool[at + 15]!;
    return String.fromCharCode(
      h[b0]!, h[b0 + 1]!, h[b1]!, h[b1 + 1]!, h[b2]!, h[b2 + 1]!, h[b3]!, h[b3 + 1]!, DASH,
      h[b4]!, h[b4 + 1]!, h[b5]!, h[b5 + 1]!, DASH,
      h[b6]!, h[b6 + 1]!, h[b7]!, h[b7 + 1]!, DASH,
      h[b8]!, h[b8 + 1]!, h[b9]!, h[b9 + 1]!, DASH,
      h[b10]!, h[b10 + 1]!, h[b11]!, h[b11 + 1]!, h[b12]!, h[b12 + 1]!, h[b13]!, h[b13 + 1]!, h[b14]!, h[b14 + 1]!, h[b15]!, h[b15 + 1]!,
    );
  };
}

/** The generator the UI uses. */
export const newUuid: IdGenerator = createUuidGenerator();
