// Reading values of unknown shape (backend replies, event payloads, stored records): a record is a plain object,
// never an array or null.

export type LooseRecord = Record<string, unknown>;

export function isRecord(value: unknown): value is LooseRecord {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The value itself when it is a record, an empty record otherwise. */
export function asRecord(value: unknown): LooseRecord {
  return isRecord(value) ? value : {};
}

/** A finite number as it is; anything else counts as 0. */
export const finiteOrZero = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** A positive finite number as it is; anything else gives the fallback. */
export function positiveOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback;
}
