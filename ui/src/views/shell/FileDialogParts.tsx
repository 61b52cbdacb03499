// The drawn pieces of the page's file dialog box: the path bar, the folder listing, the file-name field of a save
// and the footer. They hold no state of their own; useFileDialog does.
import type { RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { formatModified, formatSize, type DialogFilter, type FolderEntry } from '../../state/rules/intake/fileDialog';
import type { FileDialogState } from './useFileDialog';

/** Enter in a field is the field's own (open a typed path, take a typed name); on a button it presses it. */
const onEnter = (action: () => void) => (event: { key: string; preventDefault(): void }) => {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  action();
};

export function PathBar({ dialog, inputRef }: { dialog: FileDialogState; inputRef?: RefObject<HTMLInputElement | null> }) {
  const { t } = useTranslation();
  const atRoot = !dialog.folder || dialog.folder === '/';
  return (
    <div className="file-dialog-pathbar">
      <button type="button" className="btn file-dialog-up" onClick={dialog.goUp} disabled={atRoot} aria-label={t('fileDialog.up')} title={t('fileDialog.up')}>
        ↑
      </button>
      <label className="file-dialog-path">
        <span className="visually-hidden">{t('fileDialog.path')}</span>
        <input
          ref={inputRef}
          className="mono"
          type="text"
          spellCheck={false}
          autoComplete="off"
          value={dialog.pathText}
          onChange={(event) => dialog.typePath(event.target.value)}
          onKeyDown={onEnter(() => void dialog.submitPath())}
        />
      </label>
    </div>
  );
}

interface EntryRowProps {
  entry: FolderEntry;
  index: number;
  id: string;
  dialog: FileDialogState;
  onClick(event: React.MouseEvent, index: number): void;
}

function EntryRow({ entry, index, id, dialog, onClick }: EntryRowProps) {
  const focused = dialog.selection.focus === index;
  return (
    <div
      id={id}
      data-index={index}
      role="option"
      aria-selected={dialog.selection.selected.includes(index)}
      className={'file-dialog-row mono' + (entry.isFolder ? ' is-folder' : '') + (focused ? ' is-focused' : '')}
      onClick={(event) => onClick(event, index)}
      onDoubleClick={() => dialog.activate(index)}
    >
      <span className="file-dialog-name" title={entry.name}>
        {entry.name}
      </span>
      <span className="file-dialog-num">{entry.isFolder ? '' : formatSize(entry.size)}</span>
      <span className="file-dialog-time">{formatModified(entry.modified)}</span>
    </div>
  );
}

interface EntryListProps {
  dialog: FileDialogState;
  listId: string;
  listRef: RefObject<HTMLDivElement | null>;
}

export function EntryList({ dialog, listId, listRef }: EntryListProps) {
  const { t } = useTranslation();
  const { selection, entries, multiple } = dialog;
  const onRowClick = (event: React.MouseEvent, index: number) => {
    dialog.select(clickEntryFrom(dialog, event, index));
    listRef.current?.focus();
  };
  return (
    <>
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
        aria-label={dialog.folder || undefined}
        aria-multiselectable={multiple || undefined}
        aria-activedescendant={selection.focus >= 0 ? `${listId}-${selection.focus}` : undefined}
        onKeyDown={dialog.onListKey}
      >
        {entries.map((entry, index) => (
          <EntryRow key={entry.name} entry={entry} index={index} id={`${listId}-${index}`} dialog={dialog} onClick={onRowClick} />
        ))}
        {dialog.listing && entries.length === 0 && !dialog.failure && <div className="file-dialog-empty">{t('fileDialog.empty')}</div>}
      </div>
      {dialog.failure && (
        <div className="file-dialog-error" role="alert">
          {t('fileDialog.error', { message: dialog.failure })}
        </div>
      )}
    </>
  );
}

function clickEntryFrom(dialog: FileDialogState, event: React.MouseEvent, index: number) {
  return dialog.clickAt(index, { shift: event.shiftKey, ctrl: event.ctrlKey || event.metaKey });
}

export function FileNameField({ dialog, inputRef }: { dialog: FileDialogState; inputRef: RefObject<HTMLInputElement | null> }) {
  const { t } = useTranslation();
  return (
    <label className="file-dialog-filename">
      <span>{t('fileDialog.fileName')}</span>
      <input
        ref={inputRef}
        className="mono"
        type="text"
        spellCheck={false}
        autoComplete="off"
        value={dialog.fileName}
        onChange={(event) => dialog.setFileName(event.target.value)}
        onKeyDown={onEnter(() => dialog.act(dialog.selection))}
      />
    </label>
  );
}

export function DialogFooter({ dialog, filters, primaryLabel }: { dialog: FileDialogState; filters: DialogFilter[]; primaryLabel: string }) {
  const { t } = useTranslation();
  const filterText = filters.map((filter) => `${filter.name} (${filter.extensions.map((e) => `*.${e}`).join(' ')})`).join(', ');
  return (
    <footer className="file-dialog-footer">
      <span className="file-dialog-filter mono">{dialog.kind === 'folder' ? '' : filterText}</span>
      <button type="button" className="btn" onClick={dialog.cancel}>
        {t('common.cancel')}
      </button>
      <button type="button" className="btn btn-primary" onClick={() => dialog.act(dialog.selection)} disabled={dialog.outcome.type === 'none'}>
        {primaryLabel}
      </button>
    </footer>
  );
}
