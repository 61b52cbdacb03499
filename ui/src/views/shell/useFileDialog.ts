// The state and the actions of the page's file dialog box: which folder is shown, what is typed and selected, and
// what Enter, a click or the primary button do. The box and its parts (FileDialogParts) only draw it.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import {
  isExistingFile,
  listDialogFolder,
  startFolderOf,
  type DialogRequestPayload,
  type FolderEntry,
} from '../../state/flows/pageFileDialog';
import { clickEntry, filterExtensions, keyTarget, moveFocus, noSelection, primaryOutcome, type Selection } from '../../state/rules/intake/fileDialog';
import { folderOf, joinPath, resolveTyped } from '../../state/rules/naming/paths';

type Listing = { folder: string; entries: FolderEntry[] };

/** Lists a folder and shows it; resolves false (showing why) when it cannot be listed. A late answer is dropped. */
function useFolderListing(request: DialogRequestPayload, setPathText: (text: string) => void) {
  const kind = request.kind;
  const extensions = useMemo(() => filterExtensions(request.filters ?? []), [request.filters]);
  const [listing, setListing] = useState<Listing | null>(null);
  const [failure, setFailure] = useState('');
  const [selection, setSelection] = useState<Selection>(noSelection);
  const generation = useRef(0);
  // Set while the path field holds text the user typed: a listing that arrives meanwhile must not replace it.
  const pathTypedRef = useRef(false);

  const open = useCallback(
    async (target: string): Promise<boolean> => {
      const ticket = ++generation.current;
      const listed = await listDialogFolder(target, kind, extensions);
      if (!listed.ok) {
        if (ticket === generation.current) setFailure(listed.failure);
        return false;
      }
      if (ticket !== generation.current) return true;
      setListing({ folder: target, entries: listed.entries });
      if (!pathTypedRef.current) setPathText(target);
      setSelection(noSelection);
      setFailure('');
      return true;
    },
    [kind, extensions, setPathText],
  );

  useEffect(() => {
    const start = startFolderOf(request);
    // The path field names the folder while its listing loads.
    setPathText(start);
    void open(start).then((shown) => {
      if (!shown && start !== '/') void open('/');
    });
  }, [open, request, setPathText]);

  return { listing, failure, selection, setSelection, open, pathTypedRef };
}

interface ListKeyContext {
  selection: Selection;
  count: number;
  multiple: boolean;
  select(next: Selection): void;
  activate(index: number): void;
  goUp(): void;
}

/** The listing's keys: arrows and Home/End move, Enter opens or chooses, Space toggles, Backspace goes up, Ctrl+A. */
function handleListKey(event: KeyboardEvent<HTMLDivElement>, { selection, count, multiple, select, activate, goUp }: ListKeyContext): void {
  const modifiers = { shift: event.shiftKey, ctrl: event.ctrlKey || event.metaKey };
  const target = keyTarget(event.key, selection.focus, count);
  let handled = true;
  if (target !== null) select(moveFocus(selection, target, modifiers, multiple));
  else if (event.key === 'Enter' && selection.focus >= 0) activate(selection.focus);
  else if (event.key === ' ' && selection.focus >= 0) select(clickEntry(selection, selection.focus, modifiers, multiple));
  else if (event.key === 'Backspace') goUp();
  else if ((event.key === 'a' || event.key === 'A') && modifiers.ctrl && multiple) {
    select({ focus: selection.focus, anchor: selection.anchor, selected: Array.from({ length: count }, (_, i) => i) });
  } else handled = false;
  if (handled) event.preventDefault();
}

/** What the dialog shows at this render, as its actions read it. */
interface Shown {
  kind: DialogRequestPayload['kind'];
  multiple: boolean;
  folder: string;
  entries: FolderEntry[];
  selection: Selection;
  fileName: string;
  pathText: string;
}

interface Lister {
  open(target: string): Promise<boolean>;
  pathTypedRef: RefObject<boolean>;
}

/** Going to another folder, choosing paths (which ends the dialog) and cancelling. */
function dialogMoves(id: string, shown: Shown, lister: Lister, onFinish: (id: string, paths?: string[]) => void) {
  const { kind, multiple, folder, entries, selection, fileName, pathText } = shown;
  const enter = (target: string) => {
    lister.pathTypedRef.current = false;
    void lister.open(target);
  };
  const choose = (paths: string[]) => {
    if (paths.length === 0) return;
    onFinish(id, paths);
  };
  const cancel = () => onFinish(id);

  const act = (current: Selection) => {
    const outcome = primaryOutcome(kind, folder, entries, current, fileName);
    if (outcome.type === 'enter') enter(outcome.folder);
    else if (outcome.type === 'choose') choose(outcome.paths);
  };

  /** Enter on one entry: a folder opens, a file is chosen (with the rest of the selection when it is in it). */
  const activate = (index: number) => {
    const entry = entries[index];
    if (!entry) return;
    if (entry.isFolder) return enter(joinPath(folder, entry.name));
    if (kind === 'save') return choose([joinPath(folder, entry.name)]);
    act(selection.selected.includes(index) ? selection : clickEntry(noSelection, index, {}, multiple));
  };

  const goUp = () => {
    if (folder && folder !== '/') enter(folderOf(folder, 'posix'));
  };

  /** Enter in the path field: a folder opens, an existing file is chosen (a new file is named below, in a save). */
  const submitPath = async () => {
    const target = resolveTyped(folder || '/', pathText);
    if (!target) return;
    lister.pathTypedRef.current = false;
    if (await lister.open(target)) return;
    // The folder's own failure is already shown.
    if (kind !== 'folder' && (await isExistingFile(target))) choose([target]);
  };

  return { act, activate, goUp, submitPath, cancel };
}

export function useFileDialog(request: DialogRequestPayload, onFinish: (id: string, paths?: string[]) => void) {
  const kind = request.kind;
  const multiple = kind === 'open' && request.multiple;
  const [pathText, setPathText] = useState('');
  const [fileName, setFileName] = useState(request.defaultName ?? '');
  const lister = useFolderListing(request, setPathText);
  const { listing, failure, selection, setSelection, pathTypedRef } = lister;
  const folder = listing?.folder ?? '';
  const entries = listing?.entries ?? [];
  const shown: Shown = { kind, multiple, folder, entries, selection, fileName, pathText };
  const { act, activate, goUp, submitPath, cancel } = dialogMoves(request.id, shown, lister, onFinish);

  const select = (next: Selection) => {
    setSelection(next);
    if (kind === 'save') {
      const entry = next.selected.length === 1 ? entries[next.selected[0]] : undefined;
      if (entry && !entry.isFolder) setFileName(entry.name);
    }
  };

  const onListKey = (event: KeyboardEvent<HTMLDivElement>) => handleListKey(event, { selection, count: entries.length, multiple, select, activate, goUp });

  const clickAt = (index: number, modifiers: { shift: boolean; ctrl: boolean }) => clickEntry(selection, index, modifiers, multiple);

  const typePath = (text: string) => {
    pathTypedRef.current = true;
    setPathText(text);
  };

  const outcome = listing ? primaryOutcome(kind, folder, entries, selection, fileName) : { type: 'none' as const };
  return {
    ...{ kind, multiple, listing, folder, entries, failure, selection, pathText, fileName, outcome },
    ...{ setFileName, typePath, submitPath, goUp, activate, select, clickAt, act, cancel, onListKey },
  };
}

export type FileDialogState = ReturnType<typeof useFileDialog>;
