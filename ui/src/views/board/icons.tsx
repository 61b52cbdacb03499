// Small line icons of the board, drawn in the current text colour.

export function CopyIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true" focusable="false">
      <rect x="4.5" y="4.5" width="7.5" height="7.5" rx="1.5" fill="none" stroke="currentColor" strokeWidth="1.2" />
      <path d="M9.5 2.5V2.2c0-.66-.54-1.2-1.2-1.2H3.2C2.54 1 2 1.54 2 2.2v5.1c0 .66.54 1.2 1.2 1.2h.3" fill="none" stroke="currentColor" strokeWidth="1.2" />
    </svg>
  );
}

export function FolderIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true" focusable="false">
      <path
        d="M1.5 3.6c0-.61.49-1.1 1.1-1.1h2.7l1.3 1.4h4.8c.61 0 1.1.49 1.1 1.1v5.4c0 .61-.49 1.1-1.1 1.1H2.6c-.61 0-1.1-.49-1.1-1.1z"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.2"
        strokeLinejoin="round"
      />
    </svg>
  );
}
