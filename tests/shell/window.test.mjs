// Window tests: the real GTK + WebKitGTK shell under Xvfb, driven by the
// probe program built from the same sources. Run by scripts/test.d/60-shell.sh
// (inside xvfb-run and dbus-run-session).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { throwawayHome } from '../support/throwaway_home.mjs';

const root = process.env.CAISSE_ROOT ?? join(import.meta.dirname, '..', '..');
const build = process.env.CAISSE_BUILD ?? join(root, 'build');
const probe = join(build, 'caisse-shell-probe');
const till = join(build, 'caisse');
const cases = JSON.parse(readFileSync(join(root, 'tests/shell/bridge_cases.json'), 'utf8'));
const work = mkdtempSync(join(tmpdir(), 'caisse-window-'));
after(() => rmSync(work, { recursive: true, force: true }));

let counter = 0;
// Each start has its own folder: its working folder, HOME and XDG folders
// (the data one holding the till's folder), and its own application id.
function folders() {
  const dir = join(work, String(++counter));
  const env = throwawayHome(dir);
  mkdirSync(join(env.XDG_DATA_HOME, 'com.balvo.caisse', 'photos', 'sub'), { recursive: true });
  return { dir, env, runtime: env.XDG_RUNTIME_DIR, data: join(env.XDG_DATA_HOME, 'com.balvo.caisse'),
    appId: `com.balvo.caisse.test${process.pid}n${counter}` };
}

// `f` gives the working folder and the HOME and XDG folders; `env` overrides them.
function start(program, args, f, env = {}) {
  const held = args.includes('--hold');  // the probe closes when "quit" comes on stdin
  const child = spawn(program, args, {
    cwd: f.dir,
    env: { ...process.env, ...f.env, ...env },
    stdio: [held ? 'pipe' : 'ignore', 'pipe', 'pipe'],
  });
  const run = { child, stdout: '', stderr: '' };
  child.stdout.on('data', (d) => (run.stdout += d));
  child.stderr.on('data', (d) => (run.stderr += d));
  const exit = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  // A page that never reports would leave the probe running: every wait for
  // the end is bounded, and a program still running then is killed.
  run.ended = async (ms = 30000) => {
    let timer;
    const late = new Promise((resolve) => (timer = setTimeout(resolve, ms, 'late')));
    const first = await Promise.race([exit, late]);
    clearTimeout(timer);
    if (first !== 'late') return first;
    child.kill('SIGKILL');
    await exit;
    throw new Error(`${program} still running after ${ms} ms; stdout: ${run.stdout}; stderr: ${run.stderr}`);
  };
  run.waitFor = async (text, ms = 20000) => {
    const t = Date.now();
    while (!run.stdout.includes(text)) {
      if (Date.now() - t > ms) throw new Error(`no "${text}" in ${ms} ms; stdout: ${run.stdout}; stderr: ${run.stderr}`);
      await new Promise((r) => setTimeout(r, 25));
    }
  };
  return run;
}

function report(run, tag = 'REPORT') {
  const line = run.stdout.split('\n').find((l) => l.startsWith(`${tag} `));
  assert.ok(line, `no ${tag}; stderr: ${run.stderr}`);
  return JSON.parse(line.slice(tag.length + 1));
}

// Key order inside a JavaScript object carries no meaning: compare canonically.
function canonical(text) {
  const sort = (v) =>
    Array.isArray(v) ? v.map(sort) : v && typeof v === 'object' ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, sort(v[k])])) : v;
  return JSON.stringify(sort(JSON.parse(text)));
}

function png(path) {
  execFileSync('convert', ['-size', '3x3', 'xc:red', `png:${path}`]);
}

test('the page, the bridge, the event and the photos in the real window', async () => {
  const f = folders();
  png(join(f.data, 'photos', 'inside'));
  png(join(f.data, 'photos', 'sub', 'inner'));
  png(join(f.data, 'outside'));
  png(join(f.data, 'caisse.db'));
  const script = join(f.dir, 'checks.js');
  writeFileSync(script, `const CASES = ${JSON.stringify(cases)};\n${readFileSync(join(root, 'tests/shell/window_checks.js'), 'utf8')}`);
  const run = start(probe, ['--app-id', f.appId, '--script', script], f);
  const { code } = await run.ended();
  assert.equal(code, 0, run.stderr);
  const r = report(run);
  assert.equal(r.error, undefined);
  // The page loaded from the embedded assets, its client reached the core, its style applied.
  assert.ok(r.pageMounted, r.pageText);
  assert.equal(r.pageText, 'La caisse ne peut pas s’ouvrirCommand state not found');
  assert.equal(r.stylesheet, 'rgb(11, 15, 25)');
  // The policy header is enforced: the inline script was refused, nothing else was.
  assert.equal(r.inlineRan, false);
  assert.deepEqual(r.violations, ['script-src-elem inline']);
  assert.ok(r.secure && r.randomUUID);
  // The three answer forms, the same texts as the shared table.
  for (const c of r.cases) assert.equal(canonical(c.got), canonical(c.want), c.name);
  assert.equal(r.cases.length, cases.length);
  assert.deepEqual(r.concurrent, { values: [400, 10, 150], order: [10, 150, 400] });
  assert.equal(r.eventReached, true);
  assert.equal(r.witnessReached, true);
  assert.equal(r.hitsAfterUnlisten, 1);
  assert.deepEqual(r.forbiddenBuiltin, { ok: false, error: 'plugin:window|close not allowed' });
  assert.deepEqual(r.photos, { inside: true, subfolder: false, outside: false, dotdot: false, encodedDotdot: false, database: false });
  assert.equal(r.windowOpenRefused, true);
  assert.equal(r.stayed, 'caisse://app/index.html');
});

async function handOver(extraEnv, fallback) {
  const f = folders();
  const first = start(probe, ['--app-id', f.appId], f, extraEnv);
  try {
    await first.waitFor('STARTED');
    const second = start(probe, ['--app-id', f.appId], f, extraEnv);
    const { code } = await second.ended();
    assert.equal(code, 0, second.stderr);
    assert.ok(!second.stdout.includes('STARTED'), 'the second start opened no window');
    await first.waitFor('FOCUSED', 5000);
    assert.equal(existsSync(join(f.runtime, `${f.appId}.lock`)), fallback);
  } finally {
    first.child.kill('SIGTERM');
    await first.ended(10000);
  }
}

test('a second start hands over to the first and exits 0 (session bus)', () => handOver({}, false));

test('a second start hands over without a session bus (lock file and socket)', () =>
  handOver({ DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/caisse-no-bus' }, true));

test('no display: exit 1 and the French reason', async () => {
  const run = start(till, [], folders(), { DISPLAY: '', WAYLAND_DISPLAY: '' });
  const { code } = await run.ended();
  assert.equal(code, 1);
  assert.match(run.stderr, /^La caisse n'a pas pu démarrer : .+\n$/);
});

test('with no data folder at all the window opens and every command answers the setup error', async () => {
  const f = folders();
  const script = join(f.dir, 'setup.js');
  writeFileSync(
    script,
    `window.addEventListener('load', async () => {
       const b = window.__CAISSE__;
       const r = { first: await b.invoke('test_null', {}), emit: await b.invoke('test_emit', {}),
                   bad: await b.invoke('test_wait', {}), unknown: await b.invoke('state', {}) };
       document.title = 'REPORT ' + JSON.stringify(r);
     });`,
  );
  // Neither XDG_DATA_HOME nor HOME gives a data folder (what the web view
  // then writes relative to its working folder stays in the test's folder).
  const run = start(probe, ['--app-id', f.appId, '--script', script], f, { XDG_DATA_HOME: '', HOME: '' });
  const { code } = await run.ended();
  assert.equal(code, 0, run.stderr);
  const r = report(run);
  const setupError = { ok: false, error: { code: 'database', message: "Windows ne donne pas accès au dossier de la caisse. Redémarrez l'ordinateur." } };
  assert.deepEqual(r.first, setupError);
  assert.deepEqual(r.emit, setupError);
  assert.deepEqual(r.bad, { ok: false, error: 'invalid args `ms` for command `test_wait`: command test_wait missing required key ms' });
  assert.deepEqual(r.unknown, { ok: false, error: 'Command state not found' });
});

test('a data folder that cannot be made leaves the window open and the first command answers code "database"', async () => {
  const f = folders();
  // The data folder would be below a plain file: the store cannot make it.
  const blocker = join(f.dir, 'not-a-folder');
  writeFileSync(blocker, '');
  const script = join(f.dir, 'commands.js');
  writeFileSync(
    script,
    `window.addEventListener('load', async () => {
       const b = window.__CAISSE__;
       const r = { printer: await b.invoke('printer', {}), staff: await b.invoke('staff', {}),
                   logout: await b.invoke('logout', {}), badArgs: await b.invoke('print_sale', {}) };
       for (let t = 0; t < 250 && !document.querySelector('main h1'); t++) await new Promise((ok) => setTimeout(ok, 20));
       r.heading = document.querySelector('main h1')?.textContent;
       document.title = 'REPORT ' + JSON.stringify(r);
     });`,
  );
  const run = start(probe, ['--mode', 'app', '--app-id', f.appId, '--script', script, '--hold'], f, {
    XDG_DATA_HOME: join(blocker, 'xdg'),
  });
  try {
    await run.waitFor('WINDOW ');
    const r = report(run);
    const folderError = {
      ok: false,
      error: { code: 'database', message: "Le dossier de la caisse n'est pas accessible. Redémarrez l'ordinateur, puis appelez le support BALVO." },
    };
    assert.deepEqual(r.printer, folderError);
    assert.deepEqual(r.staff, folderError);
    assert.deepEqual(r.logout, folderError);
    assert.deepEqual(r.badArgs, { ok: false, error: 'invalid args `uuid` for command `print_sale`: command print_sale missing required key uuid' });
    // The page tells the cashier instead of vanishing.
    assert.equal(r.heading, 'La caisse ne peut pas s’ouvrir');
    // After the answers the window is still there, mapped, with its page.
    const w = report(run, 'WINDOW');
    assert.equal(w.found, true);
    assert.equal(w.mapped, true);
    assert.equal(run.child.exitCode, null);
  } finally {
    run.child.stdin.end('quit\n');
  }
  const { code } = await run.ended();
  assert.equal(code, 0, run.stderr);
});

test('the window: title, sizes, maximised, minimum size and icon', async () => {
  const f = folders();
  const script = join(f.dir, 'title.js');
  writeFileSync(script, `window.addEventListener('load', () => { document.title = 'REPORT {}'; });`);
  const run = start(probe, ['--app-id', f.appId, '--script', script, '--hold'], f);
  try {
    await run.waitFor('WINDOW ');
    const w = report(run, 'WINDOW');
    assert.equal(w.title, 'BALVO Caisse');
    assert.deepEqual(w.defaultSize, [1280, 800]);
    // No window manager runs under Xvfb, so the window keeps the size it takes out of the maximised state.
    assert.deepEqual(w.size, [1280, 800]);
    assert.deepEqual(w.shrunk, [960, 640]);
    assert.deepEqual(w.between, [1100, 700]);
    assert.deepEqual(w.icon.sizes, [[16, 16], [24, 24], [32, 32], [48, 48], [64, 64], [256, 256]]);
    assert.equal(w.icon.cornerAlpha, 0);
    assert.ok(w.icon.opaquePixels > 2000 && w.icon.opaquePixels < 256 * 256 / 2, String(w.icon.opaquePixels));
    // What a window manager reads from the X server.
    const props = execFileSync('xprop', ['-id', String(w.xid), '_NET_WM_NAME', 'WM_NORMAL_HINTS', '_NET_WM_STATE'], { encoding: 'utf8' });
    assert.match(props, /_NET_WM_NAME\(UTF8_STRING\) = "BALVO Caisse"/);
    assert.match(props, /program specified minimum size: 960 by 640/);
    assert.doesNotMatch(props, /maximum size/);
    assert.match(props, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_MAXIMIZED_VERT/);
    assert.match(props, /_NET_WM_STATE_MAXIMIZED_HORZ/);
    const icon = execFileSync('xprop', ['-id', String(w.xid), '-len', '8', '_NET_WM_ICON'], { encoding: 'utf8' });
    assert.match(icon, /^_NET_WM_ICON\(CARDINAL\) = /);
  } finally {
    run.child.stdin.end('quit\n');
  }
  const { code } = await run.ended();
  assert.equal(code, 0, run.stderr);
});
