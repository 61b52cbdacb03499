// The plan travels to the backend as JSON and is decoded strictly there: every required key present with its
// type, u32 values as plain non-negative integers, optional keys absent rather than null. This checks a plan
// built from every kind of operation against that format, key by key.
import { describe, expect, it } from 'vitest';
import { audio, task, video } from '../__fixtures__/media';
import { buildPlan } from './planner';
import { defaultSettings } from '../settings/settings';

type Kind = 'text' | 'number' | 'number-or-null' | 'u32' | 'boolean' | 'any' | 'list' | Shape | ((value: unknown, at: string) => void);
interface Shape {
  [key: string]: Kind | { optional: Kind };
}

const problems: string[] = [];

function check(value: unknown, kind: Kind, at: string): void {
  if (typeof kind === 'function') return kind(value, at);
  const fail = (what: string): void => void problems.push(`${at}: ${what}, got ${JSON.stringify(value)}`);
  switch (kind) {
    case 'text':
      if (typeof value !== 'string') fail('text');
      return;
    case 'number':
      if (typeof value !== 'number' || !Number.isFinite(value)) fail('number');
      return;
    case 'number-or-null':
      if (value !== null && (typeof value !== 'number' || !Number.isFinite(value))) fail('number or null');
      return;
    case 'u32':
      if (!Number.isInteger(value) || (value as number) < 0 || (value as number) > 4294967295) fail('u32');
      return;
    case 'boolean':
      if (typeof value !== 'boolean') fail('boolean');
      return;
    case 'any':
      if (value === undefined) fail('present');
      return;
    case 'list':
      if (!Array.isArray(value)) fail('list');
      return;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return fail('object');
  const record = value as Record<string, unknown>;
  for (const [key, field] of Object.entries(kind)) {
    const optional = typeof field === 'object' && 'optional' in field;
    const inner = optional ? (field as { optional: Kind }).optional : (field as Kind);
    if (!(key in record)) {
      if (!optional) problems.push(`${at}.${key}: missing`);
      continue;
    }
    if (record[key] === null && inner !== 'number-or-null') {
      problems.push(`${at}.${key}: null (optional keys are left out)`);
      continue;
    }
    check(record[key], inner, `${at}.${key}`);
  }
}

const videoProbe: Shape = {
  durationSec: 'number', videoCodec: 'text', videoCodecProfile: { optional: 'text' }, audioCodec: { optional: 'text' },
  fps: 'number', width: 'u32', height: 'u32', pixelFormat: 'text', hasSubtitles: 'boolean', hasChapters: 'boolean',
  attachedPics: 'u32', hasDataStreams: 'boolean', timecode: { optional: 'text' }, nonTimecodeDataStreams: 'u32',
  attachmentStreams: 'u32', bitRate: { optional: 'u32' },
};
const audioProbe: Shape = {
  durationSec: 'number', codec: 'text', sampleRate: 'u32', bitDepth: { optional: 'u32' }, channels: 'u32',
  channelLayout: { optional: 'text' }, bitRate: { optional: 'u32' },
};
const asset = (probe: Shape): Shape => ({
  id: 'text', path: 'text', filename: 'text', stem: 'text', ext: 'text', probe: { optional: probe }, status: 'text',
  errorReason: { optional: 'text' }, addedAtMs: 'number', enabled: { optional: 'boolean' },
});
const tagged = (variants: Record<string, Shape>) => (value: unknown, at: string) => {
  const type = (value as { type?: unknown })?.type;
  if (typeof type !== 'string' || !(type in variants)) return void problems.push(`${at}.type: unknown ${JSON.stringify(type)}`);
  check(value, variants[type]!, at);
};
const operation: Shape = {
  id: 'text', taskId: 'text', taskIndex: 'u32', operationIndexInTask: 'u32', operationIndexInPlan: 'u32',
  source: { video: asset(videoProbe), audio: asset(audioProbe) },
  output: { folder: 'text', filename: 'text', fullPath: 'text', container: 'text' },
  durationMode: 'text', longestExtensionMode: 'text', effectiveDurationSec: 'number', cutAtSec: 'number-or-null',
  videoAction: tagged({ copy: {}, re_encode: { codec: 'text', preset: 'text', crf: 'u32', reason: 'text', padMode: 'text', padSec: 'number' } }),
  audioAction: tagged({ copy: {}, transcode: { codec: 'text', bitrateKbps: 'u32' } }),
  keepNonAudioStreams: 'boolean', status: 'text', startedAt: { optional: 'text' }, finishedAt: { optional: 'text' },
  progress: { optional: 'number' }, errorMessage: { optional: 'text' },
};
const plan: Shape = {
  id: 'text', schemaVersion: 'text', createdAt: 'text', settingsSnapshot: 'any', tasksSnapshot: 'any',
  operations: (value, at) => {
    if (!Array.isArray(value)) return void problems.push(`${at}: list`);
    value.forEach((op, i) => check(op, operation, `${at}[${i}]`));
  },
  totals: { tasks: 'u32', enabledTasks: 'u32', operations: 'u32', estTotalDurationSec: 'number' },
  warnings: 'list', errors: 'list', status: 'text', startedAt: { optional: 'text' }, finishedAt: { optional: 'text' },
  simultaneousOperations: { optional: (value, at) => void (Number.isInteger(value) && (value as number) >= 0 && (value as number) <= 8 || problems.push(`${at}: 0 to 8, got ${JSON.stringify(value)}`)) },
};

describe('plan format', () => {
  it('matches the format the backend decodes, for copies, re-encodes, transcodes and unprobed files', () => {
    const tasks = [
      task('t1', 0, [video('/v/a.mov', { durationSec: 60, bitRate: 5_000_000, timecode: '01:00:00:00' }), video('/v/b.mp4', { durationSec: 60 })], [
        audio('/a/long.wav', { durationSec: 62.5 }),
        audio('/a/pending.wav', null),
      ]),
      task('t2', 1, [], []),
    ];
    const settings = { ...defaultSettings, durationMode: 'longest' as const, longestExtensionMode: 'freeze_frame' as const };
    const built = JSON.parse(JSON.stringify(buildPlan(tasks, settings, new Date(0), () => crypto.randomUUID())));
    problems.length = 0;
    check(built, plan, 'plan');
    expect(problems).toEqual([]);

    // The check itself notices what the backend would refuse.
    const broken = structuredClone(built);
    broken.operations[0].taskIndex = 1.5;
    broken.operations[1].startedAt = null;
    delete broken.warnings;
    check(broken, plan, 'plan');
    expect(problems).toEqual([
      'plan.operations[0].taskIndex: u32, got 1.5',
      'plan.operations[1].startedAt: null (optional keys are left out)',
      'plan.warnings: missing',
    ]);
    const kinds = built.operations.map((op: { videoAction: { type: string }; audioAction: { type: string } }) => `${op.videoAction.type}/${op.audioAction.type}`);
    expect(kinds).toEqual(['re_encode/copy', 'copy/transcode', 're_encode/transcode', 'copy/transcode']);
  });
});
