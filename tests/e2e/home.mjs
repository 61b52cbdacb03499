// The one temporary HOME of the end-to-end tests, for `trackweld serve` and the window alike, so nothing
// of the user's is read or written.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** A fresh HOME: its path, the environment that points the app (and GTK) into it, and remove(). */
export async function isolatedHome() {
  const home = await mkdtemp(join(tmpdir(), 'trackweld-home-'));
  return {
    home,
    env: {
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_DATA_HOME: join(home, '.local', 'share'),
      GSETTINGS_BACKEND: 'memory',
    },
    // The window's helper processes may still be writing their caches for a moment after the window closed.
    remove: () => rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }),
  };
}
