// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { BACKEND_EVENTS, setTransport, type DialogRequestPayload, type FolderEntry } from '../../state/backend/bridge';
import { FakeBackend } from '../../state/testkit/fakeBackend';
import { i18n } from '../../texts/i18n';
import { PageFileDialog } from './PageFileDialog';

// The machine's folders as the backend would list them: folders first, hidden entries already left out.
const tree: Record<string, FolderEntry[] | { kind: string; message: string }> = {
  '/': [folder('media'), folder('locked')],
  '/media': [folder('takes'), file('a.mp4'), file('B.MOV'), file('c.mp4'), file('notes.txt')],
  '/media/takes': [file('t1.mp4')],
  '/locked': { kind: 'Io', message: 'Permission denied (os error 13)' },
};

function folder(name: string): FolderEntry {
  return { name, isFolder: true, size: 0, modified: '2026-12-01T10:00:00Z' };
}
function file(name: string): FolderEntry {
  return { name, isFolder: false, size: 2_500_000, modified: '2026-12-01T10:00:00Z' };
}

let backend: FakeBackend;
const answers = () => backend.calls.filter((call) => call.command === 'answer_dialog').map((call) => call.args.args);

beforeEach(() => {
  backend = new FakeBackend()
    .on('list_folder', ({ args }) => {
      const { path } = args as { path: string };
      const listed = tree[path] ?? { kind: 'Io', message: `No such file or directory: ${path}` };
      if (!Array.isArray(listed)) throw listed;
      return listed;
    })
    .on('answer_dialog', () => null);
  setTransport(backend);
});

afterEach(() => {
  cleanup();
  setTransport(null);
});

const video = { name: 'Video files', extensions: ['mp4', 'mov'] };

async function ask(request: Partial<DialogRequestPayload> & { id: string }) {
  await act(async () => {
    backend.emit(BACKEND_EVENTS.dialogRequest, { kind: 'open', title: 'Add videos', filters: [video], multiple: true, ...request });
  });
}

async function showDialog(request: Partial<DialogRequestPayload> & { id: string }, folderShown: string) {
  await ask(request);
  const dialog = await screen.findByRole('dialog', { name: request.title ?? 'Add videos' });
  await waitFor(() => expect(within(dialog).getByLabelText(i18n.t('fileDialog.path'))).toHaveProperty('value', folderShown));
  return dialog;
}

const nameOf = (option: HTMLElement) => option.querySelector('.file-dialog-name')?.textContent;
const names = (dialog: HTMLElement) => within(dialog).queryAllByRole('option').map(nameOf);
const selectedNames = (dialog: HTMLElement) => within(dialog).queryAllByRole('option', { selected: true }).map(nameOf);

describe('PageFileDialog', () => {
  it('shows nothing until asked, then walks folders by keyboard and answers with the file chosen', async () => {
    const { container } = render(<PageFileDialog />);
    expect(container.innerHTML).toBe('');
    await waitFor(() => expect(backend.listenerCount(BACKEND_EVENTS.dialogRequest)).toBe(1));

    const dialog = await showDialog({ id: 'd1', multiple: false }, '/');
    const list = within(dialog).getByRole('listbox');
    expect(names(dialog)).toEqual(['locked', 'media']);
    list.focus();

    fireEvent.keyDown(list, { key: 'End' });
    fireEvent.keyDown(list, { key: 'Enter' });
    await waitFor(() => expect(names(dialog)[0]).toBe('takes'));
    // The filter leaves notes.txt out; letter case does not matter.
    expect(names(dialog)).toEqual(['takes', 'a.mp4', 'B.MOV', 'c.mp4']);

    fireEvent.keyDown(list, { key: 'ArrowDown' });
    fireEvent.keyDown(list, { key: 'Enter' });
    await waitFor(() => expect(names(dialog)).toHaveLength(1));
    fireEvent.keyDown(list, { key: 'Backspace' });
    await waitFor(() => expect(names(dialog)).toHaveLength(4));

    fireEvent.keyDown(list, { key: 'Home' });
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    fireEvent.keyDown(list, { key: 'ArrowDown', shiftKey: true });
    expect(selectedNames(dialog)).toHaveLength(1);
    fireEvent.keyDown(list, { key: 'Enter' });

    await waitFor(() => expect(answers()).toEqual([{ id: 'd1', paths: ['/media/B.MOV'] }]));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('chooses several files with Shift and Ctrl, in list order', async () => {
    render(<PageFileDialog />);
    const dialog = await showDialog({ id: 'd2', startFolder: '/media/' }, '/media');
    const list = within(dialog).getByRole('listbox');
    const option = (name: string) => within(dialog).getByRole('option', { name: new RegExp(`^${name}`) });

    fireEvent.click(option('c.mp4'));
    fireEvent.keyDown(list, { key: 'ArrowUp', shiftKey: true });
    fireEvent.keyDown(list, { key: 'ArrowUp', shiftKey: true });
    expect(selectedNames(dialog)).toEqual(['a.mp4', 'B.MOV', 'c.mp4']);
    fireEvent.click(option('B.MOV'), { ctrlKey: true });
    fireEvent.click(option('takes'), { ctrlKey: true });
    expect(selectedNames(dialog)).toEqual(['takes', 'a.mp4', 'c.mp4']);

    fireEvent.click(within(dialog).getByRole('button', { name: i18n.t('fileDialog.open') }));
    await waitFor(() => expect(answers()).toEqual([{ id: 'd2', paths: ['/media/a.mp4', '/media/c.mp4'] }]));
  });

  it('opens in the folder the backend names with the focus in the path field, its text ready to be typed over', async () => {
    render(<PageFileDialog />);
    const dialog = await showDialog({ id: 'start', startFolder: '/media/takes/' }, '/media/takes');
    const path = within(dialog).getByLabelText(i18n.t('fileDialog.path')) as HTMLInputElement;
    expect(document.activeElement).toBe(path);
    expect([path.selectionStart, path.selectionEnd]).toEqual([0, '/media/takes'.length]);
    expect(names(dialog)).toEqual(['t1.mp4']);
    fireEvent.change(path, { target: { value: '/media' } });
    fireEvent.keyDown(path, { key: 'Enter' });
    await waitFor(() => expect(names(dialog)).toEqual(['takes', 'a.mp4', 'B.MOV', 'c.mp4']));
    // A save dialog keeps the focus on its file name.
    fireEvent.keyDown(path, { key: 'Escape' });
    const save = await showDialog({ id: 'save', kind: 'save', title: 'Export', startFolder: '/media', defaultName: 'p.json', filters: [] }, '/media');
    expect(document.activeElement).toBe(within(save).getByLabelText(i18n.t('fileDialog.fileName')));
  });

  it('takes a typed path: a folder opens, a file is chosen, a bad one is told inline', async () => {
    render(<PageFileDialog />);
    const dialog = await showDialog({ id: 'd3' }, '/');
    const path = within(dialog).getByLabelText(i18n.t('fileDialog.path'));
    const type = (text: string) => {
      fireEvent.change(path, { target: { value: text } });
      fireEvent.keyDown(path, { key: 'Enter' });
    };

    type('/locked');
    expect((await within(dialog).findByRole('alert')).textContent).toContain('Permission denied (os error 13)');
    type('/nowhere/x.mp4');
    await waitFor(() => expect(within(dialog).getByRole('alert').textContent).toContain('/nowhere/x.mp4'));
    expect(answers()).toEqual([]);

    type('/media/takes');
    await waitFor(() => expect(names(dialog)).toHaveLength(1));
    expect(within(dialog).queryByRole('alert')).toBeNull();
    type('../a.mp4');
    await waitFor(() => expect(answers()).toEqual([{ id: 'd3', paths: ['/media/a.mp4'] }]));
  });

  it('keeps what is being typed when a slow listing arrives', async () => {
    let release: () => void = () => {};
    const slowRoot = new Promise<void>((resolve) => (release = resolve));
    backend.on('list_folder', async ({ args }) => {
      const { path } = args as { path: string };
      if (path === '/') await slowRoot;
      return tree[path];
    });
    render(<PageFileDialog />);
    await ask({ id: 'slow' });
    const dialog = await screen.findByRole('dialog');
    const path = within(dialog).getByLabelText(i18n.t('fileDialog.path'));
    fireEvent.change(path, { target: { value: '/media/takes' } });
    await act(async () => release());
    expect(path).toHaveProperty('value', '/media/takes');
    fireEvent.keyDown(path, { key: 'Enter' });
    await waitFor(() => expect(names(dialog)).toEqual(['t1.mp4']));
  });

  it('answers a cancel for Escape and Cancel, and shows queued requests one at a time, each once', async () => {
    render(<PageFileDialog />);
    await ask({ id: 'first', title: 'First' });
    await ask({ id: 'second', title: 'Second' });
    await ask({ id: 'first', title: 'First' });
    const first = await screen.findByRole('dialog', { name: 'First' });
    expect(screen.getAllByRole('dialog')).toHaveLength(1);

    fireEvent.keyDown(within(first).getByRole('listbox'), { key: 'Escape' });
    const second = await screen.findByRole('dialog', { name: 'Second' });
    fireEvent.click(within(second).getByRole('button', { name: i18n.t('common.cancel') }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(answers()).toEqual([{ id: 'first' }, { id: 'second' }]);
  });

  it('saves under the typed name and chooses folders', async () => {
    render(<PageFileDialog />);
    let dialog = await showDialog({ id: 's', kind: 'save', title: 'Export', startFolder: '/media', defaultName: 'Mine.json', filters: [] }, '/media');
    const name = within(dialog).getByLabelText(i18n.t('fileDialog.fileName'));
    expect(name).toHaveProperty('value', 'Mine.json');
    fireEvent.change(name, { target: { value: 'takes/Other.json' } });
    fireEvent.keyDown(name, { key: 'Enter' });
    await waitFor(() => expect(answers()).toEqual([{ id: 's', paths: ['/media/takes/Other.json'] }]));

    dialog = await showDialog({ id: 'f', kind: 'folder', title: 'Output', multiple: false, startFolder: '/media/takes' }, '/media/takes');
    expect(names(dialog)).toEqual([]);
    expect(within(dialog).getByText(i18n.t('fileDialog.empty'))).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: i18n.t('fileDialog.up') }));
    await waitFor(() => expect(names(dialog)).toEqual(['takes']));
    fireEvent.click(within(dialog).getByRole('button', { name: i18n.t('fileDialog.choose') }));
    await waitFor(() => expect(answers()[1]).toEqual({ id: 'f', paths: ['/media'] }));
  });
});
