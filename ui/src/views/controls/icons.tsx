// Small line icons drawn in the text colour, so hover and pressed looks colour them with the button.
import type { ReactNode } from 'react';

function Icon({ children, size = 14 }: { children: ReactNode; size?: number }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.4"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

export const FolderIcon = () => (
  <Icon>
    <path d="M1.8 4.2c0-.7.5-1.2 1.2-1.2h3l1.4 1.5H13c.7 0 1.2.5 1.2 1.2v6.6c0 .7-.5 1.2-1.2 1.2H3c-.7 0-1.2-.5-1.2-1.2z" />
  </Icon>
);

export const BellIcon = () => (
  <Icon>
    <path d="M4 11.5V7.2a4 4 0 0 1 8 0v4.3l1.2 1.2H2.8z" />
    <path d="M6.6 14.2a1.5 1.5 0 0 0 2.8 0" />
  </Icon>
);

export const DocumentIcon = () => (
  <Icon>
    <path d="M4 1.8h5.2L12.5 5v8.2c0 .6-.4 1-1 1h-7.5c-.6 0-1-.4-1-1V2.8c0-.6.4-1 1-1z" />
    <path d="M9 1.8V5.2h3.5M5.5 8.5h5M5.5 11h5" />
  </Icon>
);

export const DownloadIcon = () => (
  <Icon>
    <path d="M8 2v8.2M4.8 7.2 8 10.4l3.2-3.2M2.5 12.2v1c0 .5.4.9.9.9h9.2c.5 0 .9-.4.9-.9v-1" />
  </Icon>
);

export const RestoreIcon = () => (
  <Icon>
    <path d="M2.8 8a5.2 5.2 0 1 0 1.6-3.8" />
    <path d="M2.6 1.9v2.9h2.9" />
  </Icon>
);

export const BinIcon = () => (
  <Icon>
    <path d="M2.5 4.2h11M6.2 4.2V2.6h3.6v1.6M3.9 4.2l.7 9.1c0 .5.5.9 1 .9h4.8c.5 0 1-.4 1-.9l.7-9.1M6.6 7v4.5M9.4 7v4.5" />
  </Icon>
);
