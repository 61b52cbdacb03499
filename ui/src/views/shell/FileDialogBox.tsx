// The page's own file dialog box (see PageFileDialog): a folder listing with a path field, for opening files,
// choosing a folder or naming a file to save. Only browser mode ever shows it, so it is a chunk of its own.
import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { backendBridge, errorText, type DialogRequestPayload, type FolderEntry } from '../../state/backend/bridge';
import {
  baseName,
  clickEntry,
  filterExtensions,
  formatModified,
  formatSize,
  joinPath,
  keyTarget,
  moveFocus,
  noSelection,
  normalizePath,
  parentOf,
  primaryOutcome,
  resolveTyped,
  visibleEntries,
  type Selection,
} from './fileDialogModel';
import { Modal } from './Modal';
import './PageFileDialog.css';

// The folder of the last choice, so the next dialog of this page session opens where the user was.
let lastFolder: string | null = null;

/** Forgets the remembered folder (tests). */
export function resetRememberedFolder(): void {
  lastFolder = null;
}

function rememberFolder(folder: string): void {
  lastFolder = folder;
}

export interface FileDialogBoxProps {
  request: DialogRequestPayload;
  onFinish(id: string, paths?: string[]): void;
}

type Listing = { folder: string; entries: FolderEntry[] };

export function FileDialogBox({ request, onFinish }: FileDialogBoxProps) {
  const { t } = useTranslation();
  const titleId = useId();
  const listId = useId();
  const kind = request.kind;
  const multiple = kind === 'open' && request.multiple;
  const extensions = useMemo(() => filterExtensions(request.filters ?? []), [request.filters]);

  const [listing, setListing] = useState<Listing | null>(null);
  const [pathText, setPathText] = useState('');
  const [failure, setFailure] = useState('');
  const [selection, setSelection] = useState<Selection>(noSelection);
  const [fileName, setFileName] = useState(request.defaultName ?? '');
  const generation = useRef(0);
  // Set while the path field holds text the user typed: a listing that arrives meanwhile must not replace it.
  const pathTyped = useRef(false);
  const listRef = useRef<HTMLDivElement>(null);
  const fileNameRef = useRef<HTMLInputElement>(null);

  const folder = listing?.folder ?? '';
  const entries = listing?.entries ?? [];

  /** Lists a folder and shows it; resolves false (showing why) when it cannot be listed. */
  const open = useCallback(
    async (target: string): Promise<boolean> => {
      const ticket = ++generation.current;
      try {
        const listed = await backendBridge.listFolder(target, kind === 'folder' ? undefined : extensions);
        if (ticket !== generation.current) return true;
        setListing({ folder: target, entries: visibleEntries(listed, kind, extensions) });
        if (!pathTyped.current) setPathText(target);
        setSelection(noSelection);
        setFailure('');
        return true;
      } catch (error) {
        if (ticket === generation.current) setFailure(errorText(error));
        return false;
      }
    },
    [kind, extensions],
  );

  useEffect(() => {
    const start = request.startFolder ? normalizePath(request.startFolder) : (lastFolder ?? '/');
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the path field names the folder while its listing loads
    setPathText(start);
    void open(start).then((shown) => {
      if (!shown && start !== '/') void open('/');
    });
  }, [open, request.startFolder]);

  // The frame has put the focus on the name field (a save) or the list; a suggested name is ready to be typed over.
  useLayoutEffect(() => {
    if (kind === 'save') fileNameRef.current?.select();
  }, [kind]);

  useLayoutEffect(() => {
    if (selection.focus < 0) return;
    const row = listRef.current?.querySelector(`[data-index="${selection.focus}"]`);
    (row as HTMLElement | null)?.scrollIntoView?.({ block: 'nearest' });
  }, [selection.focus]);

  const choose = (paths: string[]) => {
    if (paths.length === 0) return;
    rememberFolder(kind === 'folder' ? paths[0] : parentOf(paths[0]));
    onFinish(request.id, paths);
  };
  const cancel = () => onFinish(request.id);

  const act = (current: Selection) => {
    const outcome = primaryOutcome(kind, folder, entries, current, fileName);
    if (outcome.type === 'enter') {
      pathTyped.current = false;
      void open(outcome.folder);
    }
    else if (outcome.type === 'choose') choose(outcome.paths);
  };

  /** Enter on one entry: a folder opens, a file is chosen (with the rest of the selection when it is in it). */
  const activate = (index: number) => {
    const entry = entries[index];
    if (!entry) return;
    if (entry.isFolder) {
      pathTyped.current = false;
      void open(joinPath(folder, entry.name));
      return;
    }
    if (kind === 'save') {
      choose([joinPath(folder, entry.name)]);
      return;
    }
    const current = selection.selected.includes(index) ? selection : clickEntry(noSelection, index, {}, multiple);
    act(current);
  };

  const goUp = () => {
    if (!folder || folder === '/') return;
    pathTyped.current = false;
    void open(parentOf(folder));
  };

  /** Enter in the path field: a folder opens, an existing file is chosen (a new file is named below, in a save). */
  const submitPath = async () => {
    const target = resolveTyped(folder || '/', pathText);
    if (!target) return;
    pathTyped.current = false;
    if (await open(target)) return;
    if (kind === 'folder') return;
    try {
      const parent = parentOf(target);
      const siblings = await backendBridge.listFolder(parent);
      const entry = siblings.find((item) => item.name === baseName(target));
      if (entry && !entry.isFolder) choose([target]);
    } catch {
      // The folder's own failure is already shown.
    }
  };

  const select = (next: Selection) => {
    setSelection(next);
    if (kind === 'save') {
      const entry = next.selected.length === 1 ? entries[next.selected[0]] : undefined;
      if (entry && !entry.isFolder) setFileName(entry.name);
    }
  };

  const onListKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const modifiers = { shift: event.shiftKey, ctrl: event.ctrlKey || event.metaKey };
    const target = keyTarget(event.key, selection.focus, entries.length);
    if (target !== null) {
      event.preventDefault();
      select(moveFocus(selection, target, modifiers, multiple));
      return;
    }
    if (event.key === 'Enter' && selection.focus >= 0) {
      event.preventDefault();
      activate(selection.focus);
    } else if (event.key === ' ' && selection.focus >= 0) {
      event.preventDefault();
      select(clickEntry(selection, selection.focus, modifiers, multiple));
    } else if (event.key === 'Backspace') {
      event.preventDefault();
      goUp();
    } else if ((event.key === 'a' || event.key === 'A') && modifiers.ctrl && multiple) {
      event.preventDefault();
      select({ focus: selection.focus, anchor: selection.anchor, selected: entries.map((_, i) => i) });
    }
  };

  const onRowClick = (event: MouseEvent, index: number) => {
    select(clickEntry(selection, index, { shift: event.shiftKey, ctrl: event.ctrlKey || event.metaKey }, multiple));
    listRef.current?.focus();
  };

  // Enter in the list and the two fields is theirs (open, choose, go to a typed path); on a button it presses it.
  const onKey = (event: globalThis.KeyboardEvent): boolean => {
    if (event.key !== 'Escape') return false;
    cancel();
    return true;
  };

  const primaryLabel = kind === 'save' ? t('fileDialog.save') : kind === 'folder' ? t('fileDialog.choose') : t('fileDialog.open');
  const outcome = listing ? primaryOutcome(kind, folder, entries, selection, fileName) : { type: 'none' as const };
  const focusedId = selection.focus >= 0 ? `${listId}-${selection.focus}` : undefined;
  const filterText = (request.filters ?? [])
    .map((filter) => `${filter.name} (${filter.extensions.map((e) => `*.${e}`).join(' ')})`)
    .join(', ');

  return (
    <Modal labelledBy={titleId} onKey={onKey} initialFocus={kind === 'save' ? fileNameRef : listRef} className="file-dialog">
      <header className="file-dialog-header">
        <h2 id={titleId}>{request.title || primaryLabel}</h2>
      </header>

      <div className="file-dialog-pathbar">
        <button
          type="button"
          className="btn file-dialog-up"
          onClick={goUp}
          disabled={!folder || folder === '/'}
          aria-label={t('fileDialog.up')}
          title={t('fileDialog.up')}
        >
          ↑
        </button>
        <label className="file-dialog-path">
          <span className="visually-hidden">{t('fileDialog.path')}</span>
          <input
            className="mono"
            type="text"
            spellCheck={false}
            autoComplete="off"
            value={pathText}
            onChange={(event) => {
              pathTyped.current = true;
              setPathText(event.target.value);
            }}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                void submitPath();
              }
            }}
          />
        </label>
      </div>

      <div className="file-dialog-columns mono" aria-hidden="true">
        <span>{t('fileDialog.name')}</span>
        <span className="file-dialog-num">{t('fileDialog.size')}</span>
        <span>{t('fileDialog.modified')}</span>
      </div>
      <div
        ref={listRef}
        id={listId}
        className="file-dialog-list"
        role="listbox"
        tabIndex={0}
        aria-label={folder || undefined}
        aria-multiselectable={multiple || undefined}
        aria-activedescendant={focusedId}
        onKeyDown={onListKey}
      >
        {entries.map((entry, index) => (
          <div
            key={entry.name}
            id={`${listId}-${index}`}
            data-index={index}
            role="option"
            aria-selected={selection.selected.includes(index)}
            className={
              'file-dialog-row mono' +
              (entry.isFolder ? ' is-folder' : '') +
              (selection.focus === index ? ' is-focused' : '')
            }
            onClick={(event) => onRowClick(event, index)}
            onDoubleClick={() => activate(index)}
          >
            <span className="file-dialog-name">{entry.name}</span>
            <span className="file-dialog-num">{entry.isFolder ? '' : formatSize(entry.size)}</span>
            <span className="file-dialog-time">{formatModified(entry.modified)}</span>
          </div>
        ))}
        {listing && entries.length === 0 && !failure && <div className="file-dialog-empty">{t('fileDialog.empty')}</div>}
      </div>
      {failure && (
        <div className="file-dialog-error" role="alert">
          {t('fileDialog.error', { message: failure })}
        </div>
      )}

      {kind === 'save' && (
        <label className="file-dialog-filename">
          <span>{t('fileDialog.fileName')}</span>
          <input
            ref={fileNameRef}
            className="mono"
            type="text"
            spellCheck={false}
            autoComplete="off"
            value={fileName}
            onChange={(event) => setFileName(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                act(selection);
              }
            }}
          />
        </label>
      )}

      <footer className="file-dialog-footer">
        <span className="file-dialog-filter mono">{kind === 'folder' ? '' : filterText}</span>
        <button type="button" className="btn" onClick={cancel}>
          {t('common.cancel')}
        </button>
        <button type="button" className="btn btn-primary" onClick={() => act(selection)} disabled={outcome.type === 'none'}>
          {primaryLabel}
        </button>
      </footer>
    </Modal>
  );
}
