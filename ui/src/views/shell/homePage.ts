// The project's home page, linked from the status bar. The address is chosen when the program is built (the build
// passes VITE_TRACKWELD_HOME_PAGE_URL); a build or test run without it uses the project's own address.

declare global {
  interface ImportMetaEnv {
    readonly VITE_TRACKWELD_HOME_PAGE_URL?: string;
  }
}

export const DEFAULT_HOME_PAGE_URL = 'https://korvane.dev/trackweld';

export function homePageUrl(configured: string | undefined = import.meta.env.VITE_TRACKWELD_HOME_PAGE_URL): string {
  const url = configured?.trim();
  return url ? url : DEFAULT_HOME_PAGE_URL;
}

/** What the link reads: the address without its scheme and without a trailing slash. */
export function homePageLabel(url: string): string {
  return url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/\/$/, '');
}
