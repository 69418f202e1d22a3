// The page in headless Chromium against the test host, and the shared table
// of calls answered by the host with the same texts as the window's bridge.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { arreter, demarrer, navigateur } from '../page/banc.mjs';

const root = process.env.CAISSE_ROOT ?? join(import.meta.dirname, '..', '..', '..');
const harness = join(process.env.CAISSE_BUILD ?? join(root, 'build'), 'caisse-harness');
const cases = JSON.parse(readFileSync(join(root, 'tests/shell/bridge_cases.json'), 'utf8'));

let host;
let base;
let data;
let browser;

before(async () => {
  data = mkdtempSync(join(tmpdir(), 'caisse-harness-'));
  mkdirSync(join(data, 'photos', 'sub'), { recursive: true });
  for (const p of ['photos/inside', 'photos/sub/inner', 'outside', 'caisse.db']) execFileSync('convert', ['-size', '3x3', 'xc:red', `png:${join(data, p)}`]);
  const started = demarrer(harness, ['--data', data, '--port', '0', '--probe']);
  host = started.p;
  base = await started.pret;
  browser = await navigateur();
});

after(async () => {
  await browser?.close();
  if (host) assert.equal(await arreter(host), 0);
  rmSync(data, { recursive: true, force: true });
});

const invoke = (name, args) =>
  fetch(`${base}__invoke/${encodeURIComponent(name)}`, { method: 'POST', body: JSON.stringify(args) }).then((r) => r.text());

test('the host answers the shared table byte for byte', async () => {
  for (const c of cases) assert.equal(await invoke(c.name, c.args), JSON.stringify(c.envelope), c.name);
  // A body that is not JSON is the bytes payload the bridge never sends.
  const r = await fetch(`${base}__invoke/test_wait`, { method: 'POST', body: 'not json' }).then((x) => x.text());
  assert.equal(r, JSON.stringify({ ok: false, error: 'invalid args `ms` for command `test_wait`: command test_wait expected a value for key ms but the IPC call used a bytes payload' }));
});

test('the clock endpoint takes only a non-negative advance', async () => {
  const post = (body) => fetch(`${base}__clock`, { method: 'POST', body });
  assert.equal((await post('{"advance_ms":1500}')).status, 200);
  assert.equal((await post('{"advance_ms":-1}')).status, 400);
  assert.equal((await post('{}')).status, 400);
});

test('the page loads under its policy, reads the core and follows "caisse"', async () => {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) problems.push(m.text());
  });
  page.on('pageerror', (e) => problems.push(String(e)));
  const response = await page.goto(base);
  const csp = response.headers()['content-security-policy'];
  assert.match(csp, /script-src 'self' 'sha256-[A-Za-z0-9+/]{43}=';/);
  assert.match(csp, /connect-src 'self';/);
  await page.getByText('La caisse ne peut pas s’ouvrir').waitFor();
  assert.equal(await page.locator('[role=alert]').textContent(), 'Command state not found');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(11, 15, 25)');
  assert.deepEqual(problems, []);

  // Each "caisse" of the core makes the page read the state again.
  const reads = () => page.locator('main').getAttribute('data-lectures').then(Number);
  // The page's event stream opens after its first read: emit until a read follows (at most 5 s).
  const before = await reads();
  let followed = false;
  for (let k = 0; k < 25 && !followed; k++) {
    await invoke('test_emit', {});
    await new Promise((r) => setTimeout(r, 200));
    followed = (await reads()) > before;
  }
  assert.ok(followed, 'a "caisse" of the core made the page read the state');

  // An inline script is refused by the policy.
  const refused = await page.evaluate(async () => {
    const seen = new Promise((resolve) => document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true }));
    const s = document.createElement('script');
    s.textContent = 'window.__inline = 1';
    document.head.appendChild(s);
    return { directive: await seen, ran: window.__inline === 1 };
  });
  assert.deepEqual(refused, { directive: 'script-src-elem', ran: false });

  // Photos: only files directly inside the photos folder.
  const load = (path) =>
    page.evaluate(
      (src) => new Promise((resolve) => { const i = new Image(); i.onload = () => resolve(true); i.onerror = () => resolve(false); i.src = src; }),
      `${base}__asset/${encodeURIComponent(path)}`,
    );
  assert.equal(await load(join(data, 'photos', 'inside')), true);
  assert.equal(await load(join(data, 'photos', 'sub', 'inner')), false);
  assert.equal(await load(join(data, 'outside')), false);
  assert.equal(await load(`${join(data, 'photos')}/../caisse.db`), false);
  await page.close();
});
