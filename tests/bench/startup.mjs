// Start-up of the real program: five rounds, each with its own session bus,
// its own unlocked gnome-keyring and throwaway HOME and XDG folders; in each
// round the till starts once on a fresh data folder and once more on the folder
// the first start left. Prints the median time from the start of the process
// to the first answered `state`, to the page's first drawn frame and to its
// first screen (built from that state). Figures only: it fails only when a
// start never gets that far within a generous bound.
// Run under a display (scripts/test.d/85-startup.sh wraps it in xvfb-run).
//   node tests/bench/startup.mjs [path/to/caisse] [rounds]
import { spawn, execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const root = process.env.CAISSE_ROOT ?? join(import.meta.dirname, '..', '..');
const till = process.argv[2] ?? join(process.env.CAISSE_BUILD ?? join(root, 'build'), 'caisse');
const rounds = Number(process.argv[3] ?? 5);
const boundMs = 30000;
const marks = ['state', 'page', 'screen'];

const work = mkdtempSync(join(tmpdir(), 'caisse-startup-'));
const started = new Set();  // every process this script started and has not yet seen end

function launch(program, args, env, { input, group = false } = {}) {
  const child = spawn(program, args, { env, stdio: ['pipe', 'pipe', 'pipe'], detached: group });
  started.add(child);
  const run = { child, stdout: '', stderr: '', ended: false };
  child.stdout.on('data', (d) => (run.stdout += d));
  child.stderr.on('data', (d) => (run.stderr += d));
  run.exit = new Promise((resolve) => child.on('exit', (code, signal) => {
    run.ended = true;
    started.delete(child);
    resolve({ code, signal });
  }));
  if (input !== undefined) child.stdin.end(input);
  else child.stdin.end();
  return run;
}

async function stop(run, group = false) {
  if (run.ended) return;
  try {
    // The window's web processes are in its group: they go with it.
    process.kill(group ? -run.child.pid : run.child.pid, 'SIGTERM');
  } catch {}
  const timer = setTimeout(() => {
    try { process.kill(group ? -run.child.pid : run.child.pid, 'SIGKILL'); } catch {}
  }, 5000);
  await run.exit;
  clearTimeout(timer);
}

const until = async (check, what, ms, run) => {
  const t = Date.now();
  for (;;) {
    const v = check();
    if (v) return v;
    if (run?.ended) throw new Error(`${what}: the process ended; stderr: ${run.stderr}`);
    if (Date.now() - t > ms) throw new Error(`${what}: nothing within ${ms} ms; stderr: ${run?.stderr ?? ''}`);
    await new Promise((r) => setTimeout(r, 5));
  }
};

// A private session bus and an unlocked keyring in throwaway folders.
async function session(dir) {
  const env = { PATH: process.env.PATH, LANG: 'C.UTF-8' };
  for (const name of ['DISPLAY', 'XAUTHORITY']) if (process.env[name]) env[name] = process.env[name];
  for (const [name, sub] of [['HOME', 'home'], ['XDG_DATA_HOME', 'data'], ['XDG_CONFIG_HOME', 'config'],
    ['XDG_CACHE_HOME', 'cache'], ['XDG_RUNTIME_DIR', 'runtime']]) {
    env[name] = join(dir, sub);
    mkdirSync(env[name], { recursive: true, mode: 0o700 });
  }
  const bus = launch('dbus-daemon', ['--session', '--nofork', '--print-address=1',
    `--address=unix:path=${join(env.XDG_RUNTIME_DIR, 'bus')}`], env);
  const address = await until(() => bus.stdout.includes('\n') && bus.stdout.split('\n')[0], 'dbus-daemon', 10000, bus);
  env.DBUS_SESSION_BUS_ADDRESS = address;
  const keyring = launch('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], env,
    { input: 'mot-de-passe-jetable' });
  await new Promise((resolve, reject) =>
    execFile('gdbus', ['wait', '--session', '--timeout', '10', 'org.freedesktop.secrets'], { env }, (e) =>
      e ? reject(new Error(`no keyring: ${keyring.stderr}`)) : resolve()));
  return { env, close: async () => { await stop(keyring); await stop(bus); } };
}

// One start: the times of the trace lines, in ms from the spawn.
async function once(env) {
  const t0 = Number(process.hrtime.bigint()) / 1e6;  // the same monotonic clock as the trace lines
  const run = launch(till, [], { ...env, CAISSE_STARTUP_TRACE: '1' }, { group: true });
  const seen = () => {
    const got = {};
    for (const m of run.stderr.matchAll(/^caisse-startup (\w+) ([\d.]+)$/gm))
      if (!(m[1] in got)) got[m[1]] = Number(m[2]) - t0;
    return marks.every((k) => k in got) && got;
  };
  try {
    return await until(seen, 'start-up', boundMs, run);
  } finally {
    await stop(run, true);
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const figures = { fresh: [], existing: [] };
let failed = false;
try {
  for (let r = 1; r <= rounds; ++r) {
    const s = await session(join(work, String(r)));
    try {
      figures.fresh.push(await once(s.env));
      figures.existing.push(await once(s.env));
    } finally {
      await s.close();
    }
  }
} catch (e) {
  failed = true;
  console.error(String(e.stack ?? e));
} finally {
  for (const child of started) try { child.kill('SIGKILL'); } catch {}
  rmSync(work, { recursive: true, force: true });
}

const fmt = (ms) => ms.toFixed(0).padStart(6);
console.log(`start-up of ${till}, ${rounds} rounds (ms from the start of the process; median [min-max])`);
console.log(`${'data folder'.padEnd(12)}${marks.map((m) => `${m.padStart(8)}${''.padEnd(12)}`).join('')}`);
for (const [kind, runs] of Object.entries(figures)) {
  if (!runs.length) continue;
  const cells = marks.map((m) => {
    const xs = runs.map((r) => r[m]);
    return `${fmt(median(xs))}  [${Math.min(...xs).toFixed(0)}-${Math.max(...xs).toFixed(0)}]`.padEnd(20);
  });
  console.log(`${kind.padEnd(12)}${cells.join('')}`);
}
if (figures.existing.length) {
  const screen = median(figures.existing.map((r) => r.screen));
  console.log(`first screen on an existing data folder: ${screen.toFixed(0)} ms median (budget 1000 ms: ${screen <= 1000 ? 'within' : 'over'})`);
}
process.exit(failed ? 1 : 0);
