// Window tests: the real GTK + WebKitGTK shell under Xvfb, driven by the
// probe program built from the same sources. Run by scripts/test.d/60-shell.sh
// (inside xvfb-run and dbus-run-session).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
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
const captures = process.env.CAISSE_SCREENSHOTS ?? null;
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

function png(path) {
  execFileSync('convert', ['-size', '3x3', 'xc:red', `png:${path}`]);
}

test('the page, the bridge, the event and the photos in the real window', async () => {
  const f = folders();
  png(join(f.data, 'photos', 'inside'));
  png(join(f.data, 'photos', 'sub', 'inner'));
  png(join(f.data, 'outside'));
  png(join(f.data, 'caisse.db'));
  // Links inside the folder to a file beside it: a hard one (two links) and a symbolic one.
  linkSync(join(f.data, 'outside'), join(f.data, 'photos', 'hard-link'));
  symlinkSync(join(f.data, 'outside'), join(f.data, 'photos', 'soft-link'));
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
  // The three answer forms, byte for byte the texts of the shared table (the
  // core's key order included), and the page's bridge gives them parsed.
  for (const c of r.cases) {
    assert.equal(c.raw, c.want, c.name);
    assert.deepEqual(c.parsed, JSON.parse(c.want), c.name);
  }
  assert.equal(r.cases.length, cases.length);
  assert.deepEqual(r.concurrent, { values: [400, 10, 150], order: [10, 150, 400] });
  assert.equal(r.eventReached, true);
  assert.equal(r.witnessReached, true);
  assert.equal(r.hitsAfterUnlisten, 1);
  assert.deepEqual(r.forbiddenBuiltin, { ok: false, error: 'plugin:window|close not allowed' });
  assert.deepEqual(r.photos, {
    inside: true, subfolder: false, outside: false, dotdot: false, encodedDotdot: false, database: false,
    hardLink: false, softLink: false,
  });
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

test('the page loads while setup runs, and calls sent before setup ends get its real answers', async () => {
  const f = folders();
  const script = join(f.dir, 'early.js');
  // Sent at document start, before the page has loaded and so before setup can end.
  writeFileSync(
    script,
    `const b = window.__CAISSE__;
     const early = { setup: b.invoke('test_setup', {}), text: b.invoke('test_text', {}), bad: b.invoke('test_wait', {}) };
     window.addEventListener('load', async () => {
       document.title = 'LOADED';
       const r = { setup: await early.setup, text: await early.text, bad: await early.bad,
                   late: await b.invoke('test_setup', {}) };
       document.title = 'REPORT ' + JSON.stringify(r);
     });`,
  );
  const run = start(probe, ['--app-id', f.appId, '--script', script, '--setup-waits-for-page'], f);
  const { code } = await run.ended();
  assert.equal(code, 0, run.stderr);
  const r = report(run);
  // Setup was still waiting when the page had loaded, and every early call waited for it.
  assert.deepEqual(r.setup, { ok: true, value: { sawPage: true } });
  assert.deepEqual(r.late, { ok: true, value: { sawPage: true } });
  assert.deepEqual(r.text, { ok: true, value: 'Awa "A"' });
  assert.deepEqual(r.bad, { ok: false, error: 'invalid args `ms` for command `test_wait`: command test_wait missing required key ms' });
  assert.ok(run.stdout.includes('STARTED'), run.stdout);
});

test('a window closed while setup runs ends the process only once setup has ended', async () => {
  const f = folders();
  const script = join(f.dir, 'close.js');
  writeFileSync(script, `window.addEventListener('load', () => { document.title = 'REPORT {}'; });`);
  const run = start(probe, ['--app-id', f.appId, '--script', script, '--setup-outlasts-window'], f);
  const { code } = await run.ended();
  assert.equal(code, 0, run.stderr);
  assert.deepEqual(report(run), {});
  assert.equal(existsSync(join(f.data, 'setup-ended')), true, 'the process ended in the middle of setup');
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
                   logout: await b.invoke('logout', {}), badArgs: await b.invoke('print_sale', {}),
                   surrogate: await b.invoke('print_sale', { uuid: 'a\\ud800b' }) };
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
    // Arguments that are no JSON text (a lone surrogate) get the test host's answer.
    assert.deepEqual(r.surrogate, {
      ok: false,
      error: 'invalid args `uuid` for command `print_sale`: command print_sale expected a value for key uuid but the IPC call used a bytes payload',
    });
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

// A screen of its own: an Xvfb of the given size with a window manager
// (openbox) that maximises windows, frames them with a title bar and keeps
// `bottom` pixels of margin out of the work area, as a panel would.
async function screen(width, height, bottom = 0) {
  const dir = mkdtempSync(join(work, 'screen-'));
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-ac'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let out = '';
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.trim());
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited ${code}`)));
  });
  const display = `:${number}`;
  const config = join(dir, 'rc.xml');
  writeFileSync(
    config,
    `<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc">\n` +
      `<margins><top>0</top><bottom>${bottom}</bottom><left>0</left><right>0</right></margins>\n</openbox_config>\n`,
  );
  const env = { ...process.env, DISPLAY: display, XDG_CONFIG_HOME: dir, XDG_CACHE_HOME: dir, HOME: dir };
  const wm = spawn('openbox', ['--sm-disable', '--config-file', config], { env, stdio: 'ignore' });
  const stop = async () => {
    for (const p of [wm, xvfb]) {
      if (p.exitCode !== null || p.signalCode !== null) continue;
      const gone = new Promise((resolve) => p.on('exit', resolve));
      p.kill('SIGTERM');
      await gone;
    }
  };
  // Ready once the window manager has published its work area.
  const t = Date.now();
  for (;;) {
    let area = '';
    try {
      area = execFileSync('xprop', ['-display', display, '-root', '_NET_WORKAREA'], { encoding: 'utf8' });
    } catch {}
    if (/= \d+, \d+, \d+, \d+/.test(area)) break;
    if (Date.now() - t > 10000) {
      await stop();
      throw new Error(`no window manager on ${display}: ${area}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return { display, stop };
}

const inside = (inner, outer) =>
  inner[0] >= outer[0] && inner[1] >= outer[1] && inner[0] + inner[2] <= outer[0] + outer[2] && inner[1] + inner[3] <= outer[1] + outer[3];

test('the maximised window lies inside the screen’s work area, whatever its size', async () => {
  const screens = [
    // screen, margin kept by a panel, the work area the window manager gives
    { screen: [1024, 600], bottom: 0, area: [0, 0, 1024, 600] },
    { screen: [1280, 800], bottom: 240, area: [0, 0, 1280, 560] },
    { screen: [1920, 1080], bottom: 0, area: [0, 0, 1920, 1080] },
  ];
  for (const c of screens) {
    const s = await screen(...c.screen, c.bottom);
    const f = folders();
    const script = join(f.dir, 'size.js');
    writeFileSync(
      script,
      `window.addEventListener('load', () => setTimeout(() => {
         document.title = 'REPORT ' + JSON.stringify({ inner: [innerWidth, innerHeight] });
       }, 300));`,
    );
    const run = start(probe, ['--app-id', f.appId, '--script', script, '--hold'], f, { DISPLAY: s.display });
    const name = `${c.screen.join('x')} with ${c.bottom} px kept`;
    try {
      await run.waitFor('WINDOW ', 30000);
      const w = report(run, 'WINDOW');
      const page = report(run);
      assert.deepEqual(w.workarea, c.area, name);
      assert.equal(w.maximized, true, name);
      // The whole window, frame and title bar included, is in the work area.
      assert.ok(inside(w.frame, c.area), `${name}: frame ${w.frame}`);
      assert.ok(inside(w.client, w.frame), `${name}: client ${w.client} in ${w.frame}`);
      assert.deepEqual(page.inner, w.client.slice(2), `${name}: the page fills the window`);
      // The least size: 960 × 640 where it fits, else the work area less the frame.
      const title = w.frame[3] - w.client[3];
      const sides = w.frame[2] - w.client[2];
      const hints = execFileSync('xprop', ['-display', s.display, '-id', String(w.xid), 'WM_NORMAL_HINTS'], { encoding: 'utf8' });
      const least = hints.match(/program specified minimum size: (\d+) by (\d+)/);
      assert.ok(least, hints);
      assert.deepEqual(
        [Number(least[1]), Number(least[2])],
        [Math.min(960, c.area[2] - sides), Math.min(640, c.area[3] - title)],
        `${name}: ${hints}`,
      );
      if (captures) execFileSync('import', ['-display', s.display, '-window', 'root', join(captures, `window-${c.screen.join('x')}-${c.bottom}.png`)]);
    } finally {
      run.child.stdin.end('quit\n');
      try {
        await run.ended();
      } finally {
        await s.stop();
      }
    }
  }
});
