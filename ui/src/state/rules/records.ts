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
