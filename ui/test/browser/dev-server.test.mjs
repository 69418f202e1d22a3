// The page from Vite's development server (what a CAISSE_DEV_SERVER build of
// the window loads) in headless Chromium: the server sends the page's policy,
// and under it the page, its style and Vite's live-reload socket all work
// while an inline script is still refused. The server takes a free port here;
// `npm run dev` holds 127.0.0.1:1420.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { createServer } from 'vite';
import { navigateur } from '../page/banc.mjs';

const ui = join(import.meta.dirname, '..', '..');
let server;
let base;
let browser;
// Vite's pre-bundled packages go to a folder of this test, not into ui/node_modules.
const cacheDir = mkdtempSync(join(tmpdir(), 'caisse-vite-'));

before(async () => {
  server = await createServer({ root: ui, configFile: join(ui, 'vite.config.js'), cacheDir, logLevel: 'silent', server: { port: 0 } });
  await server.listen();
  const address = server.httpServer.address();
  base = `http://127.0.0.1:${address.port}/`;
  browser = await navigateur();
});

after(async () => {
  await browser?.close();
  await server?.close();
  rmSync(cacheDir, { recursive: true, force: true });
});

test('the development server sends the page policy and the page runs under it', async () => {
  const page = await browser.newPage();
  const logs = [];
  page.on('console', (m) => logs.push(`${m.type()} ${m.text()}`));
  page.on('pageerror', (e) => logs.push(`pageerror ${e}`));
  const response = await page.goto(base);
  assert.equal(server.httpServer.address().address, '127.0.0.1');
  const csp = Object.fromEntries(
    response.headers()['content-security-policy'].split('; ').map((d) => [d.split(' ')[0], d.slice(d.indexOf(' ') + 1)]),
  );
  assert.deepEqual(csp, {
    'base-uri': "'none'",
    'connect-src': "'self' ws://127.0.0.1:1420",
    'default-src': "'self'",
    'form-action': "'none'",
    'img-src': "'self' data: asset: asset://localhost",
    'object-src': "'none'",
    'script-src': "'self'",
    'style-src': "'self' 'unsafe-inline'",
  });
  // No bridge in a plain browser: the page mounts and says the core is not there.
  await page.getByText('La caisse ne peut pas s’ouvrir').waitFor();
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(11, 15, 25)');
  // Vite's client reached its socket back on the page's origin.
  for (let k = 0; k < 50 && !logs.some((l) => l.includes('[vite] connected.')); k++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(logs.some((l) => l.includes('[vite] connected.')), logs.join('\n'));
  assert.deepEqual(logs.filter((l) => /Content Security Policy|pageerror/.test(l)), []);

  // The policy is enforced, not only sent: an inline script does not run.
  await page.addScriptTag({ content: 'window.__inline = 1' }).catch(() => {});
  assert.equal(await page.evaluate(() => window.__inline), undefined);
  assert.ok(logs.some((l) => l.includes("inline script violates the following Content Security Policy directive 'script-src 'self''")), logs.join('\n'));
  await page.close();
});
