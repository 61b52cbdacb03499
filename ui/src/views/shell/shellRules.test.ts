import { describe, expect, it } from 'vitest';
import { audio, task, video } from '../../state/rules/__fixtures__/media';
import type { ExecutionPlan, OutputMode, Task } from '../../state/rules/types';
import { homePageLabel, homePageUrl } from './homePage';
import { clearAllNeedsConfirmation, openOutputFolder, statusCounts } from './shellRules';

const board = {
  empty: [task('t1', 0, [], [])],
  twoEmpty: [task('t1', 0, [], []), task('t2', 1, [], [])],
  // the first task has audio only; the second has both
  audioFirst: [task('t1', 0, [], [audio('/music/take 1.wav')]), task('t2', 1, [video('/shoot/a.mov')], [audio('/m/x.wav')])],
  full: [task('t1', 0, [video('/shoot/day1/a.mov'), video('/other/b.mp4')], [audio('/mix/final.wav')])],
  rootFiles: [task('t1', 0, [video('/a.mov')], [audio('C:\\mix\\final.wav')])],
};

describe('the folder "Open output" opens', () => {
  it.each<[string, string | null, OutputMode, string, Task[], string | null]>([
    ['the last run wins over everything', '/out/last', 'custom', '/custom', board.full, '/out/last'],
    ['custom folder', null, 'custom', '/custom/out', board.full, '/custom/out'],
    ['custom mode with an empty path and no run', null, 'custom', '', board.full, null],
    ['custom mode with a blank path', null, 'custom', '   ', board.full, null],
    ['next to the first video of the first task', null, 'near_video', '', board.full, '/shoot/day1'],
    ['next to the first audio of the first task', null, 'near_audio', '', board.full, '/mix'],
    ['no video in the first task, though others have files', null, 'near_video', '', board.audioFirst, null],
    ['near audio with an audio in the first task', null, 'near_audio', '', board.audioFirst, '/music'],
    ['an empty board', null, 'near_audio', '', board.empty, null],
    ['a video at the root', null, 'near_video', '', board.rootFiles, '/'],
    ['a Windows-style path', null, 'near_audio', '', board.rootFiles, 'C:\\mix'],
  ])('%s', (_, lastOutputFolder, outputMode, customOutputPath, tasks, expected) => {
    expect(openOutputFolder({ lastOutputFolder, settings: { outputMode, customOutputPath }, tasks })).toBe(expected);
  });
});

describe('"Clear all"', () => {
  it.each([
    ['one empty task: nothing to clear', board.empty, false],
    ['two empty tasks', board.twoEmpty, true],
    ['one task with a file', [task('t1', 0, [], [audio('/m/x.wav')])], true],
  ])('%s', (_, tasks, asks) => {
    expect(clearAllNeedsConfirmation(tasks)).toBe(asks);
  });
});

describe('status bar counts', () => {
  const plan = { totals: { operations: 7 } } as ExecutionPlan;

  it('counts enabled entries of disabled tasks too, and entries with errors anywhere', () => {
    const tasks = [
      task('t1', 0, [video('/v/a.mov'), video('/v/b.mov', {}, { enabled: false })], [audio('/m/x.wav')]),
      task(
        't2',
        1,
        [video('/v/c.mov')],
        [audio('/m/y.wav'), audio('/m/bad.txt', null, { status: 'error', errorReason: 'errorReasons.notAudio', enabled: false })],
        false,
      ),
    ];
    expect(statusCounts(tasks, plan)).toEqual({ enabledTasks: 1, totalTasks: 2, videos: 2, audios: 2, operations: 7, errors: 1 });
  });

  it('counts no operations without a plan', () => {
    expect(statusCounts(board.empty, null)).toEqual({ enabledTasks: 1, totalTasks: 1, videos: 0, audios: 0, operations: 0, errors: 0 });
  });
});

describe('home page link', () => {
  it.each([
    [undefined, 'https://korvane.dev/trackweld', 'korvane.dev/trackweld'],
    ['', 'https://korvane.dev/trackweld', 'korvane.dev/trackweld'],
    ['https://example.test/tw/', 'https://example.test/tw/', 'example.test/tw'],
    ['http://localhost:8080', 'http://localhost:8080', 'localhost:8080'],
  ])('configured %j', (configured, url, label) => {
    expect(homePageUrl(configured)).toBe(url);
    expect(homePageLabel(homePageUrl(configured))).toBe(label);
  });
});
