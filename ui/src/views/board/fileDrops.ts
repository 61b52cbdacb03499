// Files dropped from the system onto the page: in the window they arrive as backend events with paths and a
// position; in a browser no path is ever given. (being built)

/** Starts listening for dropped files; the returned function stops it. */
export function installFileDrops(): () => void {
  return () => {};
}
