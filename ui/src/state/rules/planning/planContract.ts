// The UI's plan records (../types.ts) held against the records the backend decodes (planContract.generated.ts,
// written by ui/scripts/gen-plan-contract.mjs from `trackweld --print-contract`; CTest `plan_contract` fails while
// it is stale). Each UI record must be assignable to the backend's, and carry no key the backend does not declare
// besides the UI's own, listed here: a key added or renamed on one side only fails the typecheck in this file.
import type * as Backend from './planContract.generated';
import type * as Ui from '../types';

/** Keys of the UI's own on an operation: what run control and the report keep there; the backend never reads them. */
type UiOperationKeys = 'outputCheck' | 'failedOutputPath' | 'ffmpegArgs' | 'diagnostics';
/** What the user sets on an audio row, carried along in the entry; the tracks say it to the backend. */
type UiAudioEntryKeys = keyof Ui.AudioTrackFields;

/** true, or the keys the UI writes that the backend's record does not declare. */
type Conforms<UiRecord extends BackendRecord, BackendRecord, UiOnly extends PropertyKey = never> = [
  Exclude<keyof UiRecord, keyof BackendRecord | UiOnly>,
] extends [never]
  ? true
  : { keysTheBackendDoesNotDeclare: Exclude<keyof UiRecord, keyof BackendRecord | UiOnly> };

type Variant<Union, Tag extends string> = Extract<Union, { type: Tag }>;

// The output's container and a transcode's codec come from the UI's data files (containers and audio copy), read as
// text: the backend's words for them are held as text here, and the backend refuses any other word by name.
type TextCodec<Action> = Action extends { type: 'transcode' } ? Omit<Action, 'codec'> & { codec: string } : Action;
type AudioAction = TextCodec<Backend.AudioAction>;
type OperationOutput = Omit<Backend.OperationOutput, 'container'> & { container: string };
type AudioTrack = Omit<Backend.AudioTrack, 'audioAction'> & { audioAction: AudioAction };
type OriginalAudio = Omit<Backend.OriginalAudio, 'audioAction'> & { audioAction: AudioAction };
type ReplacementOperation = Omit<Backend.ReplacementOperation, 'output' | 'audioAction' | 'audioTracks' | 'originalAudio'> & {
  output: OperationOutput;
  audioAction: AudioAction;
  audioTracks?: AudioTrack[] | null;
  originalAudio?: OriginalAudio[] | null;
};
type ExecutionPlan = Omit<Backend.ExecutionPlan, 'operations'> & { operations: ReplacementOperation[] };

/** Exported so that the checks are compiled (and read by the linter as used); its value says nothing. */
export const planRecordsConform: [
  Conforms<Ui.ExecutionPlan, ExecutionPlan>,
  Conforms<Ui.PlanTotals, Backend.PlanTotals>,
  Conforms<Ui.ReplacementOperation, ReplacementOperation, UiOperationKeys>,
  Conforms<Ui.OperationSource, Backend.OperationSource>,
  Conforms<Ui.VideoAsset, Backend.VideoAsset>,
  Conforms<Ui.AudioAsset, Backend.AudioAsset, UiAudioEntryKeys>,
  Conforms<Ui.OperationOutput, OperationOutput>,
  Conforms<Variant<Ui.VideoAction, 'copy'>, Variant<Backend.VideoAction, 'copy'>>,
  Conforms<Variant<Ui.VideoAction, 're_encode'>, Variant<Backend.VideoAction, 're_encode'>>,
  Conforms<Variant<Ui.AudioAction, 'copy'>, Variant<Backend.AudioAction, 'copy'>>,
  Conforms<Variant<Ui.AudioAction, 'transcode'>, Variant<AudioAction, 'transcode'>>,
  Conforms<Ui.StreamPlan, Backend.StreamPlan>,
  Conforms<Ui.SubtitlePlan, Backend.SubtitlePlan>,
  Conforms<Ui.AudioTrack, AudioTrack>,
  Conforms<Ui.OriginalAudio, OriginalAudio>,
  // The probe records ride along whole: they carry at least what the backend reads, with its types.
  Ui.VideoProbe extends Backend.VideoProbe ? true : false,
  Ui.AudioProbe extends Backend.AudioProbe ? true : false,
] = [true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true];
