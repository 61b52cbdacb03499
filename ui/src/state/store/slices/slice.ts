// What every slice of the store is built from. A slice sees only its own fields: `set` takes a patch of them and
// `get` reads them from the whole state, so slices stay independent of each other and of the store that joins them.

import type { IdGenerator } from '../../rules/types';

export type SliceCreator<S> = (set: (patch: Partial<S>) => void, get: () => S) => S;

export interface Timers {
  setTimeout(callback: () => void, delayMs: number): unknown;
  clearTimeout(handle: unknown): void;
}

/** Time, ids and timers, injected so that tests control them. */
export interface SliceDeps {
  now: () => Date;
  newId: IdGenerator;
  timers: Timers;
}
