import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { audioProbe } from '../../state/rules/__fixtures__/media';
import { BACKEND_EVENTS, setTransport } from '../../state/backend/bridge';
import { getAppStore } from '../../state/flows/appStore';
import { FakeBackend } from '../../state/testkit/fakeBackend';
import '../../texts/i18n';
import { installFileDrops } from './fileDrops';
import { TaskBoard } from './TaskBoard';

const store = () => getAppStore().getState();
const zone = (task: number, kind: 'video' | 'audio') =>
  screen.getByRole('region', { name: `Task ${task}` }).querySelector(`[data-zone-kind="${kind}"]`)!;

// The page has no layout here: each test says which element lies under which point.
let underPoint = new Map<string, Element>();
document.elementFromPoint = (x: number, y: number) => underPoint.get(`${x},${y}`) ?? document.body;

let backend: FakeBackend;
let uninstall: () => void = () => {};

function setup({ desktop }: { desktop: boolean }) {
  backend = new FakeBackend({
    expand_paths: (args) => args.paths,
    probe_audio: () => audioProbe({ durationSec: 61 }),
  });
  setTransport(backend);
  window.webkit = desktop ? { messageHandlers: { invoke: { postMessage: async () => '{"ok":null}' } } } : undefined;
  store().clearAllTasks();
  store().setAppPreference('language', 'en');
  store().addTask();
  render(<TaskBoard />);
  uninstall = installFileDrops();
}

beforeEach(() => {
  underPoint = new Map();
  for (const notification of store().notifications) store().dismissNotification(notification.id);
});
afterEach(() => {
  uninstall();
  cleanup();
  setTransport(null);
  window.webkit = undefined;
});

describe('files dropped on the desktop window', () => {
  it('find the zone under the drop point, and show it while the drag is over it', async () => {
    setup({ desktop: true });
    const audios = zone(2, 'audio');
    underPoint.set('300,400', within(audios as HTMLElement).getByText('Drop files or click + Browse'));
    await waitFor(() => expect(backend.listenerCount(BACKEND_EVENTS.fileDrop)).toBe(1));

    act(() => backend.emit(BACKEND_EVENTS.fileDrag, { phase: 'over', x: 300, y: 400 }));
    expect(audios.textContent).toContain('Release to add');
    expect(zone(2, 'video').textContent).not.toContain('Release to add');
    act(() => backend.emit(BACKEND_EVENTS.fileDrag, { phase: 'leave' }));
    expect(audios.textContent).not.toContain('Release to add');

    act(() => backend.emit(BACKEND_EVENTS.fileDrop, { paths: ['/takes/mix.wav'], x: 300, y: 400 }));
    await waitFor(() => expect(store().tasks[1]!.audios[0]?.status).toBe('ok'));
    expect(store().tasks[0]!.audios).toEqual([]);
    expect(backend.commands()).toEqual(['expand_paths', 'probe_audio']);
    expect(within(audios as HTMLElement).getByText('1:01')).toBeTruthy();
  });

  it('are ignored on a disabled task', async () => {
    setup({ desktop: true });
    act(() => store().toggleTask(store().tasks[1]!.id));
    underPoint.set('10,10', zone(2, 'video'));
    await waitFor(() => expect(backend.listenerCount(BACKEND_EVENTS.fileDrop)).toBe(1));

    act(() => backend.emit(BACKEND_EVENTS.fileDrag, { phase: 'over', x: 10, y: 10 }));
    expect(zone(2, 'video').textContent).not.toContain('Release to add');
    act(() => backend.emit(BACKEND_EVENTS.fileDrop, { paths: ['/takes/a.mp4'], x: 10, y: 10 }));
    // A second drop on an enabled task goes the same way a taken drop would, behind it: once it has been
    // added and probed, the first one had every chance to reach the backend.
    underPoint.set('20,20', zone(1, 'audio'));
    act(() => backend.emit(BACKEND_EVENTS.fileDrop, { paths: ['/takes/mix.wav'], x: 20, y: 20 }));
    await waitFor(() => expect(store().tasks[0]!.audios[0]?.status).toBe('ok'));
    expect(store().tasks.map((task) => task.videos.length + task.audios.length)).toEqual([1, 0]);
    expect(backend.calls.map(({ command, args }) => [command, args])).toEqual([
      ['expand_paths', { paths: ['/takes/mix.wav'] }],
      ['probe_audio', { args: { path: '/takes/mix.wav' } }],
    ]);
  });
});

describe('files dragged over a browser page', () => {
  const files = { dataTransfer: { types: ['Files'] } };

  it('tint the zone and, when dropped, say that the browser gives no paths', () => {
    setup({ desktop: false });
    const videos = zone(1, 'video');
    fireEvent.dragEnter(videos, files);
    expect(videos.className).toContain('file-zone--over');
    fireEvent.dragLeave(videos, { ...files, relatedTarget: document.body });
    expect(videos.className).not.toContain('file-zone--over');

    fireEvent.dragEnter(videos, files);
    const notDropped = fireEvent.drop(videos, files);
    expect(notDropped).toBe(false);
    expect(videos.className).not.toContain('file-zone--over');
    expect(store().notifications.map((n) => [n.level, n.i18nKey])).toEqual([['info', 'notifications.browserDropUnsupported']]);
    expect(store().tasks[0]!.videos).toEqual([]);
    expect(backend.calls).toEqual([]);
  });
});
