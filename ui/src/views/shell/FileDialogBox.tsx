// The page's own file dialog box (see PageFileDialog): a folder listing with a path field, for opening files,
// choosing a folder or naming a file to save. Only browser mode ever shows it, so it is a chunk of its own.
import { useId, useLayoutEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import type { DialogRequestPayload } from '../../state/flows/pageFileDialog';
import { DialogFooter, EntryList, FileNameField, PathBar } from './FileDialogParts';
import { Modal } from '../controls/Modal';
import { useFileDialog } from './useFileDialog';
import './PageFileDialog.css';

export interface FileDialogBoxProps {
  request: DialogRequestPayload;
  onFinish(id: string, paths?: string[]): void;
}

export function FileDialogBox({ request, onFinish }: FileDialogBoxProps) {
  const { t } = useTranslation();
  const titleId = useId();
  const listId = useId();
  const listRef = useRef<HTMLDivElement>(null);
  const fileNameRef = useRef<HTMLInputElement>(null);
  const pathRef = useRef<HTMLInputElement>(null);
  const dialog = useFileDialog(request, onFinish);
  const { kind, selection, pathText } = dialog;

  // The frame has put the focus on the name field (a save) or the path field (the others); a suggested name is ready
  // to be typed over.
  useLayoutEffect(() => {
    if (kind === 'save') fileNameRef.current?.select();
  }, [kind]);

  // So is the start folder, once the path field shows it: a typed path replaces it and Enter goes there, while the
  // arrows (or End) keep it to be edited.
  const startSelected = useRef(false);
  useLayoutEffect(() => {
    const field = pathRef.current;
    if (startSelected.current || pathText === '' || !field || document.activeElement !== field) return;
    startSelected.current = true;
    field.select();
  }, [pathText]);

  useLayoutEffect(() => {
    if (selection.focus < 0) return;
    const row = listRef.current?.querySelector(`[data-index="${selection.focus}"]`);
    (row as HTMLElement | null)?.scrollIntoView?.({ block: 'nearest' });
  }, [selection.focus]);

  // Enter in the list and the two fields is theirs (open, choose, go to a typed path); on a button it presses it.
  const onKey = (event: globalThis.KeyboardEvent): boolean => {
    if (event.key !== 'Escape') return false;
    dialog.cancel();
    return true;
  };

  const primaryLabel = kind === 'save' ? t('fileDialog.save') : kind === 'folder' ? t('fileDialog.choose') : t('fileDialog.open');
  return (
    <Modal labelledBy={titleId} onKey={onKey} initialFocus={kind === 'save' ? fileNameRef : pathRef} className="file-dialog">
      <header className="file-dialog-header">
        <h2 id={titleId}>{request.title || primaryLabel}</h2>
      </header>
      <PathBar dialog={dialog} inputRef={pathRef} />
      <EntryList dialog={dialog} listId={listId} listRef={listRef} />
      {kind === 'save' && <FileNameField dialog={dialog} inputRef={fileNameRef} />}
      <DialogFooter dialog={dialog} filters={request.filters ?? []} primaryLabel={primaryLabel} />
    </Modal>
  );
}
