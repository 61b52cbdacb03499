// The batch settings object: its defaults, the operations the store applies to it, and the normaliser that turns
// whatever was persisted (possibly by an older version) into a complete object.
// Every operation returns a new settings object and leaves its input untouched, so views can tell a change by
// identity. None of them validates values: the panels only offer valid ones, and unknown values pass through.

import { asRecord, isRecord, type LooseRecord } from '../records';
import type {
  BatchSettings,
  FormulaItem,
  IdGenerator,
  NameProcessingSettings,
  TokenSettings,
  TokenSettingsGroup,
} from '../types';

export const defaultNameProcessing: NameProcessingSettings = Object.freeze({
  wrapInParens: false,
  replaceSpaces: ' ',
  replace: Object.freeze({ enabled: true, from: '_', to: ' ' }),
}) as NameProcessingSettings;

export const defaultTokenSettings: TokenSettings = {
  separator: { char: '_' },
  counter: { start: 1, step: 1, padding: 3, scope: 'per-task' },
  today: { format: 'YYyMMmDDd', customFormat: '' },
  duration: { format: 'hms', source: 'effective' },
  fps: { format: 'with_suffix', source: 'video' },
  prjName: { mode: 'custom', customText: 'NAME', sourceFile: 'video' },
  customText1: { text: '' },
  customText2: { text: '' },
  video: defaultNameProcessing,
  audio: defaultNameProcessing,
};

export const defaultFormula: readonly FormulaItem[] = [
  { id: 'video', uid: 'f-default-1' },
  { id: 'separator', uid: 'f-default-2' },
  { id: 'audio', uid: 'f-default-3' },
];

export const defaultSettings: BatchSettings = {
  schemaVersion: '1.0',
  formula: [...defaultFormula],
  tokenSettings: defaultTokenSettings,
  outputMode: 'near_audio',
  customOutputPath: '',
  durationMode: 'shortest',
  longestExtensionMode: 'natural',
  audioPolicy: 'auto',
  forcedTranscodeBitrateKbps: 256,
  forcedTranscodeCodec: 'aac',
  conflictPolicy: 'block',
  outputContainer: 'same',
  pairing: 'cross',
  outputFiles: 'per_pair',
  keepOriginalAudio: false,
  simultaneousOperations: 'auto',
  existingOutputs: 'ask',
  sync: 'manual',
  speedConform: 'keepPitch',
  deliveryProfile: 'none',
  loudness: 'measure',
  customProfile: { targetLufs: -23, toleranceLu: 1, truePeakCeilingDbtp: -1 },
  stereoDownmix: 'off',
  defaultTrack: 'first',
  trackTitle: '',
};

// Keys older versions kept inside the settings; they are application preferences now and are read from there
// only as fallbacks by the preference normaliser.
const PREFERENCE_KEYS = new Set(['openOutputAfterFinish', 'beepOnFinish', 'language']);

const PLAIN_GROUPS = [
  'separator',
  'counter',
  'today',
  'duration',
  'fps',
  'prjName',
  'customText1',
  'customText2',
] as const satisfies readonly TokenSettingsGroup[];


function normalizeNameProcessing(stored: unknown): NameProcessingSettings {
  const group = asRecord(stored);
  return {
    ...defaultNameProcessing,
    ...group,
    replace: { ...defaultNameProcessing.replace, ...asRecord(group.replace) },
  } as NameProcessingSettings;
}

function normalizeTokenSettings(stored: unknown): TokenSettings {
  const groups = asRecord(stored);
  const result: LooseRecord = {};
  for (const name of PLAIN_GROUPS) {
    result[name] = { ...defaultTokenSettings[name], ...asRecord(groups[name]) };
  }
  result.video = normalizeNameProcessing(groups.video);
  result.audio = normalizeNameProcessing(groups.audio);
  return result as unknown as TokenSettings;
}

/**
 * A complete settings object from any stored value. Stored top-level keys win whatever their value (null too),
 * unknown keys are kept, token groups are laid over their defaults one level deep (two for `replace`), and the
 * preference keys are dropped.
 */
export function normalizeSettings(stored: unknown): BatchSettings {
  if (!isRecord(stored)) return defaultSettings;
  const rest: LooseRecord = {};
  for (const [key, value] of Object.entries(stored)) {
    if (!PREFERENCE_KEYS.has(key)) rest[key] = value;
  }
  return {
    ...defaultSettings,
    ...rest,
    tokenSettings: normalizeTokenSettings(stored.tokenSettings),
  } as BatchSettings;
}

// ---------------------------------------------------------------------------------------------------------------
// Operations of the store, as pure functions of the current settings.

export function setFormula(settings: BatchSettings, items: FormulaItem[]): BatchSettings {
  return { ...settings, formula: items };
}

export function addFormulaToken(settings: BatchSettings, tokenId: string, newId: IdGenerator): BatchSettings {
  return { ...settings, formula: [...settings.formula, { id: tokenId, uid: newId() }] };
}

export function removeFormulaToken(settings: BatchSettings, uid: string): BatchSettings {
  return { ...settings, formula: settings.formula.filter((item) => item.uid !== uid) };
}

/** Moves one item; positions outside the list leave the settings unchanged (the same object). */
export function reorderFormula(settings: BatchSettings, from: number, to: number): BatchSettings {
  const formula = moveItem(settings.formula, from, to);
  return formula === settings.formula ? settings : { ...settings, formula };
}

export function updateTokenSettings<G extends TokenSettingsGroup>(
  settings: BatchSettings,
  group: G,
  patch: Partial<TokenSettings[G]>,
): BatchSettings {
  const tokenSettings = { ...settings.tokenSettings, [group]: { ...settings.tokenSettings[group], ...patch } };
  return { ...settings, tokenSettings };
}

export function updateSettings(settings: BatchSettings, patch: Partial<BatchSettings>): BatchSettings {
  return { ...settings, ...patch };
}

/**
 * The list with the item at `from` moved to `to`; the same list when either position is outside it or they are
 * equal.
 */
export function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  const inRange = (i: number) => Number.isInteger(i) && i >= 0 && i < list.length;
  if (!inRange(from) || !inRange(to) || from === to) return list as T[];
  const next = list.slice();
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item as T);
  return next;
}

// ---------------------------------------------------------------------------------------------------------------
// Counter steppers clamp whatever is typed or stepped.

export const COUNTER_LIMITS = {
  start: { min: 0, max: Number.MAX_SAFE_INTEGER },
  step: { min: 1, max: Number.MAX_SAFE_INTEGER },
  padding: { min: 1, max: 9 },
} as const;
