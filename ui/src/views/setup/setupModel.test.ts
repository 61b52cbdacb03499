import { describe, expect, it } from 'vitest';
import { downloadPercent, errorCard, mebibytes } from './setupModel';

describe('download figures', () => {
  it.each([
    [44040192, 44040192, 100, '42.0', '42.0'],
    [0, 44497679, 0, '0.0', '42.4'],
    [22020096, 44040192, 50, '21.0', '42.0'],
    [1, 3, 33, '0.0', '0.0'],
    [5, 0, 0, '0.0', '0.0'],
  ])('%i of %i bytes: %i %%, %s / %s MB', (received, total, percent, receivedMb, totalMb) => {
    expect(downloadPercent(received, total)).toBe(percent);
    expect(mebibytes(received)).toBe(receivedMb);
    expect(mebibytes(total)).toBe(totalMb);
  });
});

describe('errorCard', () => {
  const known = new Set(
    ['noInternet', 'serverUnavailable', 'corrupted', 'diskFull', 'permissionDenied', 'other'].flatMap((kind) => [
      `download.errors.${kind}.title`,
      `download.errors.${kind}.body`,
    ]),
  );
  const hasText = (key: string) => known.has(key);

  it.each([
    ['noInternet', 'noInternet', true, false],
    ['serverUnavailable', 'serverUnavailable', true, false],
    ['corrupted', 'corrupted', false, true],
    ['diskFull', 'diskFull', false, false],
    ['permissionDenied', 'permissionDenied', false, false],
    ['other', 'other', false, false],
    ['somethingNew', 'other', false, false],
    ['', 'other', false, false],
  ])('%s: texts of %s, pick manually %s, contact %s', (kind, textKind, pickManual, contact) => {
    expect(errorCard(kind, hasText)).toEqual({
      titleKey: `download.errors.${textKind}.title`,
      bodyKey: `download.errors.${textKind}.body`,
      pickManual,
      contact,
    });
  });
});
