// The page's own file dialog, seen from the backend: requests arrive as events (browser mode only), folders are
// listed through the backend, and the answer goes back through answerDialog. Where a dialog opens is the backend's
// to say (the folder of the last choice made for the same purpose, kept across launches): it comes as startFolder.

import { backendBridge, errorText, listenToEvent, BACKEND_EVENTS } from '../backend/bridge';
import { visibleEntries, type DialogKind, type DialogRequestPayload, type FolderEntry } from '../rules/intake/fileDialog';
import { fileNameOf, folderOf, normalizePath } from '../rules/naming/paths';

export type { DialogRequestPayload, FolderEntry };

function isDialogRequest(payload: unknown): payload is DialogRequestPayload {
  const value = payload as DialogRequestPayload | null;
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof value.id === 'string' &&
    (value.kind === 'open' || value.kind === 'save' || value.kind === 'folder')
  );
}

/** Hands every well-formed dialog request to `onRequest`; the returned function ends the subscription. */
export function listenToDialogRequests(onRequest: (request: DialogRequestPayload) => void): () => void {
  let unsubscribe: (() => void) | null = null;
  let active = true;
  listenToEvent(BACKEND_EVENTS.dialogRequest, (payload) => {
    if (isDialogRequest(payload)) onRequest(payload);
  }).then(
    (stop) => {
      if (active) unsubscribe = stop;
      else stop();
    },
    () => {},
  );
  return () => {
    active = false;
    unsubscribe?.();
  };
}

/** Answers a request with the chosen paths, or none for a cancel. */
export function answerDialog(id: string, paths?: string[]): void {
  // A refused answer would leave the command waiting: it is followed by a cancel, which frees it.
  backendBridge.answerDialog(id, paths).catch((error) => {
    console.error('answer_dialog failed', error);
    if (paths !== undefined) backendBridge.answerDialog(id).catch(() => {});
  });
}

/** Where a dialog opens: the folder the request names, else the root. */
export function startFolderOf(request: DialogRequestPayload): string {
  return request.startFolder ? normalizePath(request.startFolder) : '/';
}

export type FolderListing = { ok: true; entries: FolderEntry[] } | { ok: false; failure: string };

/** The entries a dialog of this kind shows in a folder, or the text of why the folder cannot be listed. */
export async function listDialogFolder(folder: string, kind: DialogKind, extensions?: string[]): Promise<FolderListing> {
  try {
    const listed = await backendBridge.listFolder(folder, kind === 'folder' ? undefined : extensions);
    return { ok: true, entries: visibleEntries(listed, kind, extensions) };
  } catch (error) {
    return { ok: false, failure: errorText(error) };
  }
}

/** True when `path` names an existing file (not a folder); false when it does not or cannot be told. */
export async function isExistingFile(path: string): Promise<boolean> {
  try {
    const siblings = await backendBridge.listFolder(folderOf(path, 'posix'));
    const entry = siblings.find((item) => item.name === fileNameOf(path, 'posix'));
    return entry !== undefined && !entry.isFolder;
  } catch {
    return false;
  }
}
