// What the views ask of the desktop around the program: a folder shown in the file manager, a page opened in the
// browser, a folder picked in a dialog. Opening is best effort: a failure changes nothing the user sees.

import { backendBridge } from '../backend/bridge';

export { errorText } from '../backend/bridge';

/** Shows a folder (or a file's folder) in the system's file manager. */
export function showInFileManager(path: string): void {
  backendBridge.openInFileManager(path).catch(() => {});
}

/** Opens an address in the system's browser. */
export function openExternalPage(url: string): void {
  backendBridge.openExternalUrl(url).catch(() => {});
}

/** Asks for a folder, starting at `initialDir` when given; null when the dialog was cancelled. Rejects when no dialog can be shown. */
export function chooseFolder(initialDir?: string): Promise<string | null> {
  return backendBridge.selectFolder(initialDir);
}
