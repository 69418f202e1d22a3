// A throwaway HOME and XDG folders for a program a test starts: whatever it
// writes for itself (caches, settings, browser profiles) lands under `dir`,
// never in the user's home nor, through an empty HOME, in the working folder.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

export function throwawayHome(dir) {
  const env = {
    HOME: join(dir, 'home'),
    XDG_CACHE_HOME: join(dir, 'cache'),
    XDG_CONFIG_HOME: join(dir, 'config'),
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_STATE_HOME: join(dir, 'state'),
    XDG_RUNTIME_DIR: join(dir, 'run'),
  };
  for (const [name, path] of Object.entries(env)) mkdirSync(path, { recursive: true, mode: name === 'XDG_RUNTIME_DIR' ? 0o700 : 0o755 });
  return env;
}
