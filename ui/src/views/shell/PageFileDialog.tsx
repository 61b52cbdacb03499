// The page's own file dialog, shown when the backend asks the page to choose files or a folder (browser mode,
// where no native dialog exists). (being built)
export function PageFileDialog() {
  return null;
}
