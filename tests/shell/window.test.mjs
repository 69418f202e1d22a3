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

const root = process.env.CAISSE_ROOT ?? join(import.meta.dirname, '..', '..');
const build = process.env.CAISSE_BUILD ?? join(root, 'build');
const probe = join(build, 'caisse-shell-probe');
const till = join(build, 'caisse');
const cases = JSON.parse(readFileSync(join(root, 'tests/shell/bridge_cases.json'), 'utf8'));
const work = mkdtempSync(join(tmpdir(), 'caisse-window-'));
after(() => rmSync(work, { recursive: true, force: true }));

let counter = 0;
function folders() {
  const dir = join(work, String(++counter));
  const xdg = join(dir, 'xdg');
  const runtime = join(dir, 'run');
  mkdirSync(join(xdg, 'com.balvo.caisse', 'photos', 'sub'), { recursive: true });
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  return { dir, xdg, runtime, data: join(xdg, 'com.balvo.caisse'), appId: `com.balvo.caisse.test${process.pid}n${counter}` };
}

function start(program, args, env) {
  const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const run = { child, stdout: '', stderr: '' };
  child.stdout.on('data', (d) => (run.stdout += d));
  child.stderr.on('data', (d) => (run.stderr += d));
  run.exit = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  run.waitFor = async (text, ms = 20000) => {
    const t = Date.now();
    while (!run.stdout.includes(text)) {
      if (Date.now() - t > ms) throw new Error(`no "${text}" in ${ms} ms; stdout: ${run.stdout}; stderr: ${run.stderr}`);
      await new Promise((r) => setTimeout(r, 25));
    }
  };
  return run;
}

function report(run) {
  const line = run.stdout.split('\n').find((l) => l.startsWith('REPORT '));
  assert.ok(line, `no report; stderr: ${run.stderr}`);
  return JSON.parse(line.slice(7));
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
  const run = start(probe, ['--app-id', f.appId, '--script', script], { XDG_DATA_HOME: f.xdg, XDG_RUNTIME_DIR: f.runtime });
  const { code } = await run.exit;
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
  assert.equal(r.hitsAfterUnlisten, 1);
  assert.deepEqual(r.forbiddenBuiltin, { ok: false, error: 'plugin:window|close not allowed' });
  assert.deepEqual(r.photos, { inside: true, subfolder: false, outside: false, dotdot: false, encodedDotdot: false, database: false });
  assert.equal(r.windowOpenRefused, true);
  assert.equal(r.stayed, 'caisse://app/index.html');
});

async function handOver(extraEnv, fallback) {
  const f = folders();
  const env = { XDG_DATA_HOME: f.xdg, XDG_RUNTIME_DIR: f.runtime, ...extraEnv };
  const first = start(probe, ['--app-id', f.appId], env);
  try {
    await first.waitFor('STARTED');
    const second = start(probe, ['--app-id', f.appId], env);
    const { code } = await second.exit;
    assert.equal(code, 0, second.stderr);
    assert.ok(!second.stdout.includes('STARTED'), 'the second start opened no window');
    await first.waitFor('FOCUSED', 5000);
    assert.equal(existsSync(join(f.runtime, `${f.appId}.lock`)), fallback);
  } finally {
    first.child.kill('SIGTERM');
    await first.exit;
  }
}

test('a second start hands over to the first and exits 0 (session bus)', () => handOver({}, false));

test('a second start hands over without a session bus (lock file and socket)', () =>
  handOver({ DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/caisse-no-bus' }, true));

test('no display: exit 1 and the French reason', async () => {
  const run = start(till, [], { DISPLAY: '', WAYLAND_DISPLAY: '' });
  const { code } = await run.exit;
  assert.equal(code, 1);
  assert.match(run.stderr, /^La caisse n'a pas pu démarrer : .+\n$/);
});

test('a failed setup leaves the window open and every command answers its error', async () => {
  const f = folders();
  const script = join(f.dir, 'setup.js');
  writeFileSync(
    script,
    `window.addEventListener('load', async () => {
       const b = window.__CAISSE__;
       const r = { first: await b.invoke('test_null', {}), emit: await b.invoke('test_emit', {}),
                   bad: await b.invoke('test_wait', {}), unknown: await b.invoke('state', {}) };
       await new Promise((ok) => setTimeout(ok, 200));
       r.page = document.querySelector('main')?.textContent;
       document.title = 'REPORT ' + JSON.stringify(r);
     });`,
  );
  // Neither XDG_DATA_HOME nor HOME gives a data folder.
  const run = start(probe, ['--app-id', f.appId, '--script', script], { XDG_DATA_HOME: '', HOME: '', XDG_RUNTIME_DIR: f.runtime });
  const { code } = await run.exit;
  assert.equal(code, 0, run.stderr);
  const r = report(run);
  const setupError = { ok: false, error: { code: 'database', message: "Windows ne donne pas accès au dossier de la caisse. Redémarrez l'ordinateur." } };
  assert.deepEqual(r.first, setupError);
  assert.deepEqual(r.emit, setupError);
  assert.deepEqual(r.bad, { ok: false, error: 'invalid args `ms` for command `test_wait`: command test_wait missing required key ms' });
  assert.deepEqual(r.unknown, { ok: false, error: 'Command state not found' });
});
