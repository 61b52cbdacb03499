// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { audio, task, video } from '../../state/rules/__fixtures__/media';
import { defaultSettings, setFormula } from '../../state/rules/settings/settings';
import { getAppStore } from '../../state/flows/appStore';
import { setTransport } from '../../state/backend/bridge';
import { FakeBackend } from '../../state/testkit/fakeBackend';
import { initialInterfaceState } from '../../state/store/store';
import type { ExecutionPlan, Task } from '../../state/rules/types';
import { i18n } from '../../texts/i18n';
import { pairKey } from '../../state/rules/planning/sync';
import { PlanPreview } from './PlanPreview';
import { refuseClipboard } from './refusingClipboard';

const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, values);
const store = () => getAppStore().getState();

/** Puts tasks and settings in the store and waits for the re-plan the store makes of them. */
async function planFor(tasks: Task[], settings = defaultSettings): Promise<ExecutionPlan> {
  const before = store().currentPlan;
  act(() => getAppStore().setState({ tasks, settings }));
  await waitFor(() => expect(store().currentPlan).not.toBe(before), { timeout: 2000 });
  return store().currentPlan!;
}

beforeEach(() => {
  // The page asks the backend on its own (what is at the plan's outputs): the test backend answers.
  setTransport(new FakeBackend());
  void i18n.changeLanguage('en');
  act(() => getAppStore().setState({ currentPlan: null, ui: initialInterfaceState, notifications: [] }));
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

describe('PlanPreview', () => {
  it('without operations shows the title, a grey 0 and the hint, whatever the errors', async () => {
    await planFor([task('t1', 0, [], [])], setFormula(defaultSettings, []));
    expect(store().currentPlan!.errors).toHaveLength(1);
    render(<PlanPreview />);
    const panel = screen.getByRole('region', { name: t('planPreview.title') });
    expect(panel.textContent).toBe(`${t('planPreview.title')}0${t('planPreview.emptyHint')}`);
    expect(within(panel).queryByRole('button')).toBeNull();
  });

  it('leads from "+ Add Counter" through "Switch to per-plan" to a plan without conflict', async () => {
    // Same video name in two tasks writing into one folder, named by the video alone.
    const tasks = [
      task('t1', 0, [video('/v/Promo.mov')], [audio('/m/ru.wav')]),
      task('t2', 1, [video('/w/Promo.mov')], [audio('/m/en.wav')]),
    ];
    await planFor(tasks, setFormula(defaultSettings, [{ id: 'video', uid: 'v' }]));
    render(<PlanPreview />);
    expect(screen.getByTestId('plan-count').className).toContain('pp-badge--red');
    expect(screen.getByText(`✕ ${t('planPreview.errorsBlock', { count: 1 })}`)).toBeTruthy();
    expect(screen.getByRole('note').textContent).toContain(t('validation.conflictHint'));

    let plan = store().currentPlan;
    fireEvent.click(screen.getByRole('button', { name: t('validation.addCounterFix') }));
    expect(store().settings.formula.map((item) => item.id)).toEqual(['video', 'counter']);
    // Until the new plan is made, the hint still speaks of the plan on screen and offers nothing a second time.
    expect(screen.getByRole('note').textContent).toContain(t('validation.conflictHint'));
    expect((screen.getByRole('button', { name: t('validation.addCounterFix') }) as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(store().currentPlan).not.toBe(plan), { timeout: 2000 });
    // Counting per task gives both the same number: the conflict stays, the hint moves on to the scope.
    expect(screen.getByRole('note').textContent).toContain(t('validation.counterScopeHint', { scope: 'per-task' }));
    expect((screen.getByRole('button', { name: t('validation.switchToPerPlan') }) as HTMLButtonElement).disabled).toBe(false);

    plan = store().currentPlan;
    fireEvent.click(screen.getByRole('button', { name: t('validation.switchToPerPlan') }));
    expect(store().settings.tokenSettings.counter.scope).toBe('per-plan');
    await waitFor(() => expect(store().currentPlan).not.toBe(plan), { timeout: 2000 });
    expect(screen.queryByRole('note')).toBeNull();
    expect(store().currentPlan!.errors).toEqual([]);
    expect(screen.getByTestId('plan-count').className).toContain('pp-badge--green');
  });

  it('while files are being probed, waits for their names instead of calling them a conflict', async () => {
    // Named by the video alone, the two operations would share a name; but their audios are not probed yet.
    const videoOnly = setFormula(defaultSettings, [{ id: 'video', uid: 'v' }]);
    await planFor([task('t1', 0, [video('/v/Promo.mov')], [audio('/m/ru.wav', null), audio('/m/en.wav', null)])], videoOnly);
    render(<PlanPreview />);
    const head = screen.getByRole('button', { expanded: false });
    expect(screen.getByTestId('plan-count').className).toContain('pp-badge--grey');
    expect(head.textContent).not.toContain(t('planPreview.errorsBlock', { count: 1 }));
    expect(screen.getByTestId('plan-awaiting').textContent).toBe(`◌ ${t('planPreview.awaitingBlock', { count: 2 })}`);
    expect(screen.queryByRole('note')).toBeNull();
    expect(screen.queryByRole('button', { name: t('validation.addCounterFix') })).toBeNull();
  });

  it.each([
    ['without a counter, offers one', [{ id: 'video', uid: 'v' }], 'validation.overwriteHint', true],
    ['with a counter, asks for a change by hand', [{ id: 'video', uid: 'v' }, { id: 'counter', uid: 'c' }], 'validation.overwriteManualFix', false],
  ])('an output that would overwrite a file on the board: %s', async (_, formula, hintKey, offersCounter) => {
    // Next to the video and named by it, the output takes the video's own name: /v/Promo.mov (a counter in the
    // formula would rename it, so the board also holds the file the counter's name gives, unticked).
    const tasks = [task('t1', 0, [video('/v/Promo.mov'), video('/v/Promo001.mov', {}, { enabled: false })], [audio('/m/ru.wav')])];
    await planFor(tasks, { ...setFormula(defaultSettings, formula), outputMode: 'near_video' });
    render(<PlanPreview />);
    expect(screen.getByText(`✕ ${t('planPreview.errorsBlock', { count: 1 })}`)).toBeTruthy();
    const name = offersCounter ? 'Promo.mov' : 'Promo001.mov';
    expect(screen.getByRole('note').textContent).toBe(`✕${t(hintKey, { name })}${offersCounter ? t('validation.addCounterFix') : ''}`);
    if (!offersCounter) return;
    const plan = store().currentPlan;
    fireEvent.click(screen.getByRole('button', { name: t('validation.addCounterFix') }));
    await waitFor(() => expect(store().currentPlan).not.toBe(plan), { timeout: 2000 });
    expect(store().currentPlan!.operations[0]!.output.filename).toBe('Promo001.mov');
    // The counter's name is taken by the unticked file: the hint now leaves the change to the user.
    expect(screen.getByRole('note').textContent).toBe(`✕${t('validation.overwriteManualFix', { name: 'Promo001.mov' })}`);
  });

  it('expanded: notes once per code with their count and help link, rows, totals and the copied plan (or why not)', async () => {
    const writeText = vi.fn(async (_text: string) => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const settings = { ...defaultSettings, durationMode: 'longest' as const };
    await planFor(
      [
        task('t1', 0, [video('/m/A very long promotional video name.mov', { durationSec: 75, bitRate: 8_000_000 })], [
          audio('/m/mix.wav', { durationSec: 60, bitRate: 1_536_000 }),
          audio('/m/late.wav', null),
        ]),
        task('t2', 1, [], []),
        task('t3', 2, [], []),
      ],
      settings,
    );
    render(<PlanPreview />);
    const head = screen.getByRole('button', { expanded: false });
    expect(head.textContent).toContain(t('planPreview.noticesBlock', { count: 3 }));
    fireEvent.click(head);
    expect(store().ui.planPreviewExpanded).toBe(true);

    const notes = screen.getAllByRole('listitem').filter((item) => item.classList.contains('pp-note'));
    expect(notes.map((item) => item.textContent)).toEqual([
      // the unprobed audio counts 0 s, so it is "shorter" too
      `ℹ${t('validation.audioShorterVideoLongest')} — ${t('planPreview.noticeOps', { count: 2 })}${t('planPreview.noticeWhy')}`,
      `ℹ${t('validation.incompatibleAudioTranscode', { container: 'mov', audioCodec: 'unknown', target: 'aac' })}${t('planPreview.noticeWhy')}`,
      `ℹ${t('validation.emptyTask')} — ${t('planPreview.noticeOps', { count: 2 })}${t('planPreview.noticeWhy')}`,
    ]);
    fireEvent.click(within(notes[2]!).getByRole('button', { name: t('planPreview.noticeWhy') }));
    expect(store().ui).toMatchObject({ helpOpen: true, helpAnchor: 'task', planPreviewExpanded: true });

    const rows = within(screen.getByTestId('plan-operations')).getAllByRole('listitem');
    expect(rows.map((row) => row.textContent)).toEqual([
      '·A very long pr…ideo name+mix→A very long promotional video name_mix.mov01:15~85.3 MB',
      '·A very long pr…ideo name+late→…01:15…',
    ]);
    expect(screen.getByTestId('plan-totals').textContent).toBe(
      t('planPreview.totalLine', { count: 2, duration: '02:30', size: '85.3 MB' }),
    );

    await act(async () => fireEvent.click(screen.getByRole('button', { name: t('planPreview.copyPlan') })));
    expect(writeText).toHaveBeenCalledTimes(1);
    expect(writeText.mock.calls[0]![0].split('\n')[0]).toBe('Video\tAudio\tResult\tDuration\t~Size');
    expect(store().notifications.at(-1)).toMatchObject({ level: 'info', i18nKey: 'planPreview.copied', ttlMs: 2000 });

    refuseClipboard();
    const shown = store().notifications.length;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: t('planPreview.copyPlan') })));
    expect(store().notifications.slice(shown)).toMatchObject([{ level: 'error', i18nKey: 'planPreview.copyFailed' }]);
  });

  it('says in amber what a container switch drops, naming each stream, closed and open, linking the subtitles help', async () => {
    const subtitles = ['hdmv_pgs_subtitle', 'hdmv_pgs_subtitle', 'dvd_subtitle'].map((codec, i) => ({ codec, language: 'eng', index: i + 2 }));
    const master = video('/v/master.mkv', { subtitleStreams: [{ codec: 'subrip', index: 1 }, ...subtitles], attachments: [{ filename: 'Sans.ttf' }], attachmentStreams: 1 });
    await planFor([task('t1', 0, [master], [audio('/a/mix.m4a', { codec: 'aac' }), audio('/a/mix2.m4a', { codec: 'aac' })])], {
      ...defaultSettings,
      outputContainer: 'mp4',
    });
    render(<PlanPreview />);
    expect(screen.getByTestId('plan-count').className).toContain('pp-badge--amber');
    expect(screen.getByRole('button', { expanded: false }).textContent).toContain(`⚠ ${t('planPreview.warningsBlock', { count: 4 })}`);
    const ops = ` — ${t('planPreview.noticeOps', { count: 2 })}${t('planPreview.noticeWhy')}`;
    const all = [
      `⚠The PGS subtitle (stream 2, eng) is dropped: MP4 cannot hold it${ops}`,
      `⚠The PGS subtitle (stream 3, eng) is dropped: MP4 cannot hold it${ops}`,
      `⚠The VobSub subtitle (stream 4, eng) is dropped: MP4 cannot hold it${ops}`,
      `⚠The font Sans.ttf is dropped: MP4 cannot hold attachments${ops}`,
    ];
    // Closed, the first two and a way to the rest; the conversion stays a note.
    const shown = () => screen.queryAllByTestId('plan-warning').map((row) => row.textContent);
    expect(shown()).toEqual(all.slice(0, 2));
    fireEvent.click(screen.getByRole('button', { name: t('planPreview.moreWarnings', { count: 2 }) }));
    expect(store().ui.planPreviewExpanded).toBe(true);
    expect(shown()).toEqual(all);
    const notes = screen.getAllByRole('listitem').filter((item) => item.classList.contains('pp-note'));
    expect(notes.map((item) => item.querySelector('.pp-note-mark')?.textContent)).toEqual(['ℹ']);
    expect(notes[0]!.textContent).toContain(t('validation.subtitlesConverted', { container: 'mp4', codecs: 'subrip → mov_text' }));
    fireEvent.click(within(screen.getAllByTestId('plan-warning')[0]!).getByRole('button', { name: t('planPreview.noticeWhy') }));
    expect(store().ui).toMatchObject({ helpOpen: true, helpAnchor: 'subtitles' });
  });

  it('during a run shows the progress strip and each operation’s state', async () => {
    const plan = await planFor([
      task('t1', 0, [video('/m/v.mov', { durationSec: 10 })], ['a', 'b', 'c', 'd'].map((n) => audio(`/m/${n}.wav`, { durationSec: 10 }))),
    ]);
    act(() => {
      const [a, b, c] = plan.operations;
      store().setPlan({ ...plan, status: 'running', simultaneousOperations: 1 });
      store().updateOperation(a!.id, { status: 'success', progress: 1 });
      store().updateOperation(b!.id, { status: 'failed' });
      store().updateOperation(c!.id, { status: 'running', progress: 0.5 });
      store().setPlanPreviewExpanded(true);
    });
    render(<PlanPreview />);
    const bar = screen.getByRole('progressbar', { name: t('progress.opOf', { current: 3, total: 4 }) });
    expect(bar.getAttribute('aria-valuenow')).toBe('63');
    expect(screen.getByTestId('run-progress-label').textContent).toBe(
      `${t('progress.opOf', { current: 3, total: 4 })} · v_c.mov`,
    );
    const rows = within(screen.getByTestId('plan-operations')).getAllByRole('listitem');
    expect(rows.map((row) => row.dataset.status)).toEqual(['success', 'failed', 'running', 'queued']);
    expect(rows.map((row) => row.textContent![0])).toEqual(['✓', '✕', '▶', '·']);
    expect((rows[2]!.querySelector('.pp-row-bar-fill') as HTMLElement).style.width).toBe('50%');
  });

  it('with several at once shows the whole batch, names two running outputs and counts the rest', async () => {
    const plan = await planFor([
      task('t1', 0, [video('/m/v.mov', { durationSec: 10 })], ['a', 'b', 'c', 'd', 'e'].map((n) => audio(`/m/${n}.wav`, { durationSec: 10 }))),
    ]);
    act(() => {
      const [a, b, c, d] = plan.operations;
      store().setPlan({ ...plan, status: 'running', simultaneousOperations: 0 });
      store().updateOperation(a!.id, { status: 'success', progress: 1 });
      store().updateOperation(b!.id, { status: 'running', progress: 0.5 });
      store().updateOperation(c!.id, { status: 'running', progress: 0.25 });
      store().updateOperation(d!.id, { status: 'running', progress: 0.75 });
      store().setPlanPreviewExpanded(true);
    });
    render(<PlanPreview />);
    const label = t('progress.batch', { done: 1, total: 5, running: 3 });
    expect(label).toBe('1 of 5 done · 3 running');
    expect(screen.getByRole('progressbar', { name: label }).getAttribute('aria-valuenow')).toBe('50');
    expect(screen.getByTestId('run-progress-label').textContent).toBe(`${label} · v_b.mov, v_c.mov +1`);
    const bars = [...screen.getByTestId('plan-operations').querySelectorAll<HTMLElement>('.pp-row-bar-fill')];
    expect(bars.map((bar) => [bar.style.width, bar.parentElement!.title])).toEqual([['50%', '50%'], ['25%', '25%'], ['75%', '75%']]);
  });

  it('lists the dubs their sync leaves out, with their fixes: use it anyway, use the found offset', async () => {
    const sync = { state: 'done' as const };
    act(() => {
      getAppStore().setState({ syncFindings: {} });
      store().setSyncPair(pairKey('/s/ep01.mkv', '/d/ep01_ru.flac'), { ...sync, answer: { status: 'no_match', confidence: 0.03, spreadMs: 0 } });
      store().setSyncPair(pairKey('/s/ep02.mkv', '/d/ep02_ru.flac'), { ...sync, answer: { status: 'unsure', offsetMs: 80, confidence: 0.4, spreadMs: 25 } });
      store().setSyncPair(pairKey('/s/ep03.mkv', '/d/ep03_ru.flac'), { ...sync, answer: { status: 'matched', offsetMs: 10, confidence: 1, spreadMs: 0 } });
    });
    const videos = ['ep01', 'ep02', 'ep03'].map((stem) => video(`/s/${stem}.mkv`, { durationSec: 20 }));
    const audios = ['ep01', 'ep02', 'ep03'].map((stem) => audio(`/d/${stem}_ru.flac`, { durationSec: 20, codec: 'flac' }));
    await planFor([task('t1', 0, videos, audios)], { ...defaultSettings, pairing: 'by_name', sync: 'find' });
    render(<PlanPreview />);
    expect(screen.getByTestId('plan-count').textContent).toBe('1');
    const rows = screen.getAllByTestId('plan-warning');
    expect(rows.map((row) => row.textContent)).toEqual([
      expect.stringContaining('ep01_ru.flac does not match the audio of ep01.mkv: it makes no output'),
      expect.stringContaining('The sync of ep02_ru.flac with ep02.mkv is unsure (found +80 ms)'),
    ]);
    fireEvent.click(within(rows[0]!).getByRole('button', { name: 'Use it anyway' }));
    fireEvent.click(within(rows[1]!).getByRole('button', { name: 'Use found offset' }));
    expect(store().tasks[0]!.audios[0]!.offsetMs).toBe(0);
    expect(store().syncFindings[pairKey('/s/ep02.mkv', '/d/ep02_ru.flac')]).toMatchObject({ accepted: true });
    await waitFor(() => expect(store().currentPlan!.operations.map((op) => op.audioTracks![0]!.offsetMs)).toEqual([0, 80, 10]), { timeout: 2000 });
  });

  it('says each new track’s gain and where it lands, and marks its loudness warnings on its line, in both languages', async () => {
    const measured = (integratedLufs: number, truePeakDbtp: number) => ({
      state: 'done' as const,
      measured: { integratedLufs, truePeakDbtp, durationSec: 20, silent: false, tooShortToGate: false },
    });
    act(() => {
      getAppStore().setState({ meterReadings: {} });
      store().setMeterReading('/d/ep01_ru.wav', measured(-29.9, -12)); // room to reach the target
      store().setMeterReading('/d/ep02_ru.wav', measured(-30, -2)); // the ceiling stops it short
      store().setMeterReading('/d/ep03_ru.wav', measured(-23.2, -8)); // within the tolerance: nothing said
    });
    const videos = ['ep01', 'ep02', 'ep03'].map((stem) => video(`/s/${stem}.mkv`, { durationSec: 20 }));
    const audios = ['ep01', 'ep02', 'ep03'].map((stem) => audio(`/d/${stem}_ru.wav`, { durationSec: 20, codec: 'pcm_s16le' }));
    const board = [task('t1', 0, videos, audios)];
    const lines = () => screen.getAllByTestId('operation-tracks').map((line) => line.textContent);
    act(() => store().setPlanPreviewExpanded(true));
    await planFor(board, { ...defaultSettings, pairing: 'by_name', deliveryProfile: 'r128', loudness: 'normalise' });
    const { unmount } = render(<PlanPreview />);
    expect(lines()).toEqual([
      expect.stringMatching(/ep01_ru\.wav .*, \+6\.90 dB to −23\.0 LUFS$/),
      expect.stringMatching(/ep02_ru\.wav .*, ⚠ \+0\.80 dB to −29\.2 LUFS \(true-peak ceiling\)$/),
      expect.not.stringContaining('LUFS'),
    ]);
    const warned = screen.getAllByTestId('operation-track-loudness').filter((part) => part.className.includes('--warning'));
    expect(warned).toHaveLength(1);
    await act(() => i18n.changeLanguage('ru'));
    expect(lines()[0]).toMatch(/\+6\.90 дБ до −23\.0 LUFS$/);
    await act(() => i18n.changeLanguage('en'));
    unmount();
    // Measured only: the track keeps its level, and its line says what the measurement found.
    await planFor(board, { ...defaultSettings, pairing: 'by_name', deliveryProfile: 'r128', loudness: 'measure' });
    render(<PlanPreview />);
    expect(lines()).toEqual([
      expect.stringMatching(/ep01_ru\.wav .*, −29\.9 LUFS, ⚠ misses the target$/),
      expect.stringMatching(/, −30\.0 LUFS, ⚠ misses the target$/),
      expect.not.stringContaining('LUFS'),
    ]);
  });
});
