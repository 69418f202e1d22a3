// A cashier's day on the real core: the page served by the test host, the
// fake back office behind it, headless Chromium in front. Pair, sign in
// online, choose the PIN, open the register, sell and see the change.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';

const root = process.env.CAISSE_ROOT ?? join(import.meta.dirname, '..', '..', '..');
const build = process.env.CAISSE_BUILD ?? join(root, 'build');
const captures = process.env.CAISSE_SCREENSHOTS ?? null;

function produit(id, name, price, category, plus = {}) {
  return {
    id, name, kind: 'simple', unit: '', price, active: true, category, photo: null,
    tracks_stock: false, stock: null, low_at: null, formulas: [], components: [], option_groups: [], ...plus,
  };
}

function scenario() {
  return {
    pairing: [{ code: 'ABCD-2345', device_id: 7, device_code: 'ABC', register: 'Caisse 1', company: 'Le Baobab' }],
    logins: [{ email: 'awa@example.com', activation_code: 'EMP-12', membership_id: 12 }],
    snapshot: {
      version: 'v1',
      applied_seq: 0,
      missing_seq: [],
      device: { code: 'ABC', register: 'Caisse 1' },
      company: { name: 'Le Baobab', address: 'Rue 10, Dakar', phone: '', timezone: 'Africa/Dakar', currency: 'XOF' },
      policy: { can_sell: true, reason: '', warn_after_h: 24, manager_pin_after_h: 72, stop_after_h: 168, idle_lock_min: 5 },
      staff: [
        { membership_id: 12, first_name: 'Awa', role: 'manager', can_correct: true, pin: null, id_changed: false },
        { membership_id: 13, first_name: 'Moussa', role: 'cashier', can_correct: false, pin: null, id_changed: false },
      ],
      categories: [{ name: 'Boissons', parent: null }, { name: 'Desserts', parent: null }],
      products: [
        produit(3, 'Bissap 33 cl', '500', 'Boissons', { tracks_stock: true, stock: '24', low_at: '5' }),
        produit(8, 'Crème brûlée', '1200', 'Desserts'),
      ],
      sessions: [],
      problems: 0,
    },
    photos: {},
  };
}

function demarrer(programme, args) {
  const p = spawn(programme, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const pret = new Promise((resolve, reject) => {
    let out = '';
    p.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^ready (http:\/\/127\.0\.0\.1:\d+\/)\n/);
      if (m) resolve(m[1]);
    });
    p.on('exit', (code) => reject(new Error(`${programme} exited ${code}`)));
  });
  return { p, pret };
}

async function arreter(p) {
  if (!p || p.exitCode !== null) return;
  const fini = new Promise((resolve) => p.on('exit', resolve));
  p.kill('SIGTERM');
  await fini;
}

let dossier;
let bureau;
let hote;
let urlBureau;
let urlHote;
let browser;

before(async () => {
  dossier = mkdtempSync(join(tmpdir(), 'caisse-parcours-'));
  const fichier = join(dossier, 'scenario.json');
  writeFileSync(fichier, JSON.stringify(scenario()));
  const b = demarrer(join(build, 'fake-backoffice'), ['--port', '0', '--scenario', fichier]);
  bureau = b.p;
  urlBureau = await b.pret;
  const h = demarrer(join(build, 'caisse-harness'), ['--data', join(dossier, 'donnees'), '--port', '0']);
  hote = h.p;
  urlHote = await h.pret;
  browser = await chromium.launch({ executablePath: process.env.CAISSE_CHROMIUM ?? '/usr/bin/chromium' });
});

after(async () => {
  await browser?.close();
  await arreter(hote);
  await arreter(bureau);
  rmSync(dossier, { recursive: true, force: true });
});

test('pair, sign in online, choose the PIN, open the register, sell in cash and see the change', async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const problemes = [];
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) problemes.push(m.text());
  });
  page.on('pageerror', (e) => problemes.push(String(e)));
  await page.goto(urlHote);

  await page.getByRole('heading', { name: 'Relier cette caisse à BALVO' }).waitFor();
  const code = page.getByPlaceholder('ABCD-2345');
  await code.pressSequentially('abcd-234');
  assert.equal(await code.inputValue(), 'ABCD-234');
  const relier = page.getByRole('button', { name: 'Relier la caisse' });
  assert.equal(await relier.isDisabled(), true);
  await code.press('5');
  await page.getByText('Adresse du serveur').click();
  await page.getByLabel('Adresse du serveur').fill(urlBureau.replace(/\/$/, ''));
  await relier.click();

  await page.getByRole('heading', { name: 'Qui encaisse ?' }).waitFor();
  await page.getByText('Le Baobab • Caisse 1').waitFor();
  await page.getByRole('button', { name: /Awa.*Première connexion/ }).click();
  const connexion = page.getByRole('dialog', { name: 'Connexion avec l’ID employé' });
  await connexion.getByLabel('E-mail').fill('awa@example.com');
  await connexion.getByLabel('ID employé').fill('EMP-12');
  await connexion.getByRole('button', { name: 'Continuer' }).click();
  const bonjour = page.getByRole('dialog', { name: 'Bonjour Awa' });
  await bonjour.getByText('Choisissez un PIN à 6 chiffres').waitFor();
  await page.keyboard.type('123456');
  await bonjour.getByText('Saisissez-le une deuxième fois').waitFor();
  await bonjour.getByRole('img', { name: '0 chiffres sur 6' }).waitFor();
  await page.keyboard.type('123456');

  await page.getByRole('heading', { name: 'Ouvrir la caisse' }).waitFor();
  for (const c of '005') await page.getByRole('button', { name: c, exact: true }).click();
  await page.getByText('5 FCFA').waitFor();
  await page.getByRole('button', { name: 'Ouvrir la caisse' }).click();

  const tuile = page.getByRole('button', { name: /^Bissap 33 cl/ });
  await tuile.waitFor();
  await page.getByText('Stock : 24').waitFor();
  for (let k = 0; k < 3; k++) await tuile.click();
  await page.locator('aside').getByText('1 500 F').first().waitFor();
  await page.getByRole('searchbox', { name: 'Rechercher un article' }).fill('creme');
  await page.getByRole('button', { name: /^Crème brûlée/ }).waitFor();
  assert.equal(await tuile.count(), 0);
  if (captures) await page.screenshot({ path: join(captures, 'parcours-vendre.png') });
  await page.getByRole('button', { name: 'Encaisser', exact: true }).click();
  const paiement = page.getByRole('dialog', { name: 'Encaisser' });
  await paiement.getByText('1 500 FCFA').waitFor();
  await page.keyboard.type('2000');
  await paiement.getByRole('button', { name: 'Espèces' }).click();
  await page.getByText('À rendre : 500 F').waitFor();
  await page.getByText(/^ABC-000001 : 1 500 F, Espèces$/).waitFor();
  if (captures) await page.screenshot({ path: join(captures, 'parcours-vendu.png') });

  // The sale reaches the back office and the chip says so.
  await page.getByRole('button', { name: 'En ligne. Synchroniser maintenant' }).waitFor({ timeout: 15000 });
  const requetes = await fetch(`${urlBureau}__requests`).then((r) => r.json());
  const pousses = requetes.filter((r) => r.path.endsWith('/sync/push/')).map((r) => JSON.parse(r.body));
  const types = pousses.flatMap((b) => b.events.map((e) => e.type));
  assert.ok(types.includes('session_open'), types.join(','));
  assert.ok(types.includes('sale'), types.join(','));
  assert.deepEqual(problemes, []);
  await page.close();
});
