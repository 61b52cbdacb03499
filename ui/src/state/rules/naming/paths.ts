// Paths, in one place. Three readers look at paths under different rules, and each keeps its own on purpose:
// - 'plan': the planner's output folder next to a source. A path written with backslashes only is a Windows path,
//   any other uses slashes; a bare name is its own folder and a file at the root gives the empty folder.
// - 'shell': the header's "open the output folder". Either separator counts; a bare name has no folder, a file at
//   the root lives in the root, and "C:\clip.mov" lives in "C:\".
// - 'posix': the page's file dialog, which lists the backend machine's absolute POSIX paths: only "/" separates,
//   and above the root is the root.

/** The backslash for paths written with backslashes only, the slash otherwise. */
export function pathSeparator(path: string): '/' | '\\' {
  return path.includes('\\') && !path.includes('/') ? '\\' : '/';
}

/** The folder without trailing separators, followed by its separator: what a name is appended to. */
export function folderPrefix(folder: string): string {
  return folder.replace(/[/\\]+$/, '') + pathSeparator(folder);
}

/** Joins without doubling the separator; an empty folder gives a path at the root. */
export function joinPath(folder: string, name: string): string {
  return folderPrefix(folder) + name;
}

export type FolderRule = 'plan' | 'shell' | 'posix';

/** The folder a path is in, under one of the rules above; only 'shell' may find none. */
export function folderOf(path: string, rule: 'plan' | 'posix'): string;
export function folderOf(path: string, rule: FolderRule): string | null;
export function folderOf(path: string, rule: FolderRule): string | null {
  if (rule === 'plan') {
    const cut = path.lastIndexOf(pathSeparator(path));
    return cut < 0 ? path : path.slice(0, cut);
  }
  if (rule === 'posix') {
    const cut = path.lastIndexOf('/');
    return cut <= 0 ? '/' : path.slice(0, cut);
  }
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  if (cut < 0) return null;
  if (cut === 0) return path[0]!;
  const folder = path.slice(0, cut);
  // "C:\clip.mov" lives in "C:\", not in the drive-relative "C:"
  return /^[A-Za-z]:$/.test(folder) ? folder + path[cut] : folder;
}

/** The last part of a path: after the last slash ('posix'), or after the last slash or backslash (any other rule). */
export function fileNameOf(path: string, rule: FolderRule): string {
  const cut = rule === 'posix' ? path.lastIndexOf('/') : Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

export interface FileNameParts {
  filename: string;
  stem: string;
  ext: string;
}

/** File name, stem (without the last extension) and lower-case extension of a path of either separator. */
export function fileNameParts(path: string): FileNameParts {
  const filename = fileNameOf(path, 'plan');
  const dot = filename.lastIndexOf('.');
  if (dot < 0) return { filename, stem: filename, ext: '' };
  return { filename, stem: filename.slice(0, dot), ext: filename.slice(dot + 1).toLowerCase() };
}

/** A POSIX path with repeated slashes, "." and ".." (never above the root) collapsed and no trailing slash. */
export function normalizePath(path: string): string {
  const parts: string[] = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') parts.pop();
    else parts.push(part);
  }
  return '/' + parts.join('/');
}

/** What was typed in a path field, as an absolute POSIX path: relative text is taken from the folder shown. */
export function resolveTyped(folder: string, typed: string): string | null {
  const text = typed.trim();
  if (text === '') return null;
  return normalizePath(text.startsWith('/') ? text : `${folder}/${text}`);
}
