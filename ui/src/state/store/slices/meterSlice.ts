// Each new audio's measurement at intake (loudness, true peak, decoded length), by file path. Not persisted: the
// files may change between sessions, and a measurement is quick to repeat.

import { NO_READINGS, type MeterReading, type MeterReadings } from '../../rules/planning/loudness';
import type { SliceCreator } from './slice';

export interface MeterSlice {
  meterReadings: MeterReadings;
  setMeterReading(path: string, reading: MeterReading): void;
}

export const createMeterSlice = (): SliceCreator<MeterSlice> => (set, get) => ({
  meterReadings: NO_READINGS,
  setMeterReading: (path, reading) => set({ meterReadings: { ...get().meterReadings, [path]: reading } }),
});
