// For tests: a system clipboard that refuses every write, as a browser does without the permission or outside a
// secure context (the asynchronous API rejects, and the older copy command reports that it did nothing).
export function refuseClipboard(): void {
  const writeText = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  Object.defineProperty(document, 'execCommand', { value: () => false, configurable: true });
}
