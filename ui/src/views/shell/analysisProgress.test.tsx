// @vitest-environment jsdom
// While the files just added are analysed, the plan preview and the status bar say how far it has come.
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../state/backend/bridge';
import { getAppStore } from '../../state/flows/appStore';
import { handleFileDrop, intakeContextOf } from '../../state/flows/fileIntake';
import { videoProbe } from '../../state/rules/__fixtures__/media';
import { systemEntryDeps } from '../../state/rules/intake/tasks';
import { FakeBackend } from '../../state/testkit/fakeBackend';
import { i18n } from '../../texts/i18n';
import { EmptyPlanPanel } from '../preview/EmptyPlanPanel';
import { StatusBar } from './StatusBar';

const store = () => getAppStore().getState();
const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, values);

beforeEach(() => {
  act(() => {
    store().clearAllTasks();
    store().setAppPreference('language', 'en');
    void i18n.changeLanguage('en');
  });
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

describe('the analysis of added files', () => {
  it('is counted in the plan preview and the status bar until the last probe settles', async () => {
    // The first 123 probes answer at once; the rest wait until the test lets them go.
    let answered = 0;
    let holding = true;
    const held: (() => void)[] = [];
    setTransport(
      new FakeBackend({
        expand_paths: (args) => args.paths,
        probe_video: async () => {
          answered += 1;
          if (holding && answered > 123) await new Promise<void>((resolve) => held.push(resolve));
          return videoProbe({ durationSec: 5 });
        },
      }),
    );
    render(
      <>
        <EmptyPlanPanel />
        <StatusBar />
      </>,
    );
    expect(screen.getByTestId('plan-empty-hint').textContent).toBe(t('planPreview.emptyHint'));
    expect(screen.queryByTestId('status-analysing')).toBeNull();

    const paths = Array.from({ length: 300 }, (_, i) => `/season/ep${String(i).padStart(3, '0')}.mp4`);
    const { probing } = await handleFileDrop(intakeContextOf(getAppStore(), systemEntryDeps, t), paths, {
      taskId: store().tasks[0]!.id,
      taskDisabled: false,
      zoneKind: 'video',
    });
    await waitFor(() => expect(screen.getByTestId('plan-empty-hint').textContent).toBe('Analysing 123 of 300 files…'));
    expect(screen.getByTestId('status-analysing').textContent).toBe('Analysing 123 of 300 files…');
    act(() => void i18n.changeLanguage('ru'));
    await waitFor(() => expect(screen.getByTestId('status-analysing').textContent).toBe('Анализ: 123 из 300 файлов…'));
    expect(screen.getByTestId('plan-empty-hint').textContent).toBe('Анализ: 123 из 300 файлов…');

    holding = false;
    await act(async () => {
      while (held.length > 0) held.shift()!();
      await probing;
    });
    expect(screen.getByTestId('plan-empty-hint').textContent).toBe(t('planPreview.emptyHint'));
    expect(screen.queryByTestId('status-analysing')).toBeNull();
  });

  it.each([
    ['en', 1, 0, 'Analysing 0 of 1 file…'],
    ['en', 2, 1, 'Analysing 1 of 2 files…'],
    ['ru', 1, 0, 'Анализ: 0 из 1 файла…'],
    ['ru', 3, 2, 'Анализ: 2 из 3 файлов…'],
    ['ru', 5, 4, 'Анализ: 4 из 5 файлов…'],
    ['ru', 21, 20, 'Анализ: 20 из 21 файла…'],
  ])('reads in %s for %d files, %d done: %s', (language, count, done, text) => {
    const fixed = i18n.getFixedT(language);
    expect(fixed('statusBar.analysing', { done, count })).toBe(text);
    expect(fixed('planPreview.analysing', { done, count })).toBe(text);
  });
});
