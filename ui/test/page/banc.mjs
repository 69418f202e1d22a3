// The bench of the journeys on the real core: the fake back office, the test
// host with the core, headless Chromium, and a ticket printer listening on
// 127.0.0.1. Every server takes a free port and a temp folder of its own.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { throwawayHome } from '../../../tests/support/throwaway_home.mjs';

const root = process.env.CAISSE_ROOT ?? join(import.meta.dirname, '..', '..', '..');
const build = process.env.CAISSE_BUILD ?? join(root, 'build');
export const captures = process.env.CAISSE_SCREENSHOTS ?? null;

export const CODE = 'ABCD-2345';
export const AWA = { membership_id: 12, prenom: 'Awa', email: 'awa@example.com', code: 'EMP-12', pin: '123456' };
export const MOUSSA = { membership_id: 13, prenom: 'Moussa', email: 'moussa@example.com', code: 'EMP-13', pin: '654321' };

export function produit(id, name, price, category, plus = {}) {
  return {
    id, name, kind: 'simple', unit: '', price, active: true, category, photo: null,
    tracks_stock: false, stock: null, low_at: null, formulas: [], components: [], option_groups: [], ...plus,
  };
}

export function produits() {
  return [
    produit(3, 'Bissap 33 cl', '500', 'Boissons', { tracks_stock: true, stock: '24', low_at: '5' }),
    produit(8, 'Crème brûlée', '1200', 'Desserts'),
  ];
}

export function instantane(plus = {}) {
  return {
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
    products: produits(),
    sessions: [],
    problems: 0,
    ...plus,
  };
}

export function scenario() {
  return {
    pairing: [{ code: CODE, device_id: 7, device_code: 'ABC', register: 'Caisse 1', company: 'Le Baobab' }],
    logins: [AWA, MOUSSA].map((m) => ({ email: m.email, activation_code: m.code, membership_id: m.membership_id })),
    snapshot: instantane(),
    photos: {},
  };
}

// A folder of its own for a started program: its working folder, HOME and
// XDG folders; removed by `fin`.
function dossierPropre(nom) {
  const dossier = mkdtempSync(join(tmpdir(), `caisse-${nom}-`));
  return { dossier, env: { ...process.env, ...throwawayHome(dossier) }, fin: () => rmSync(dossier, { recursive: true, force: true }) };
}

// Starts a tool and gives its process and its "ready" address.
export function demarrer(programme, args) {
  const propre = dossierPropre('outil');
  const p = spawn(programme, args, { cwd: propre.dossier, env: propre.env, stdio: ['ignore', 'pipe', 'inherit'] });
  p.on('exit', propre.fin);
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

// Stops a tool with SIGTERM; gives its exit code.
export async function arreter(p) {
  if (!p || p.exitCode !== null || p.signalCode !== null) return p?.exitCode ?? null;
  const fini = new Promise((resolve) => p.on('exit', resolve));
  p.kill('SIGTERM');
  return fini;
}

// Headless Chromium (Debian's), with its own HOME and XDG folders.
export async function navigateur() {
  const propre = dossierPropre('chromium');
  try {
    const browser = await chromium.launch({ executablePath: process.env.CAISSE_CHROMIUM ?? '/usr/bin/chromium', env: propre.env });
    browser.on('disconnected', propre.fin);
    return browser;
  } catch (e) {
    propre.fin();
    throw e;
  }
}

// One request on a connection of its own: a kept-alive socket would hold the
// servers for seconds when they stop.
function http(methode, url, corps) {
  return new Promise((resolve, reject) => {
    const req = request(url, { method: methode, agent: false, headers: { 'Content-Type': 'application/json' } }, (res) => {
      const morceaux = [];
      res.on('data', (d) => morceaux.push(d));
      res.on('end', () => resolve({ status: res.statusCode, texte: Buffer.concat(morceaux).toString('utf8') }));
    });
    req.on('error', reject);
    req.end(corps === undefined ? undefined : JSON.stringify(corps));
  });
}

async function lireEnveloppe(reponse) {
  const enveloppe = JSON.parse(reponse.texte);
  if (enveloppe.ok !== true) throw new Error(`refused: ${JSON.stringify(enveloppe.error)}`);
  return enveloppe.value;
}

// Starts the fake back office and the test host over one temp folder, and the browser.
export async function monterBanc(contenu = scenario()) {
  const dossier = mkdtempSync(join(tmpdir(), 'caisse-parcours-'));
  const fichier = join(dossier, 'scenario.json');
  writeFileSync(fichier, JSON.stringify(contenu));
  const banc = { dossier, bureau: null, hote: null, browser: null };
  banc.fermer = async () => {
    await banc.browser?.close();
    await arreter(banc.hote);
    await arreter(banc.bureau);
    rmSync(dossier, { recursive: true, force: true });
  };
  const lancerBureau = async (port) => {
    const b = demarrer(join(build, 'fake-backoffice'), ['--port', String(port), '--scenario', fichier]);
    banc.bureau = b.p;
    banc.urlBureau = await b.pret;
  };
  try {
    await lancerBureau(0);
    banc.portBureau = new URL(banc.urlBureau).port;
    const h = demarrer(join(build, 'caisse-harness'), ['--data', join(dossier, 'donnees'), '--port', '0']);
    banc.hote = h.p;
    banc.urlHote = await h.pret;
    banc.browser = await navigateur();
  } catch (e) {
    await banc.fermer();
    throw e;
  }

  banc.serveur = banc.urlBureau.replace(/\/$/, '');
  banc.invoquer = async (nom, args = {}) => lireEnveloppe(await http('POST', `${banc.urlHote}__invoke/${nom}`, args));
  // Moves the core's wall and monotonic clocks forward.
  banc.avancer = async (ms) => {
    const r = await http('POST', `${banc.urlHote}__clock`, { advance_ms: ms });
    assert.equal(r.status, 200, r.texte);
  };
  banc.requetes = async () => JSON.parse((await http('GET', `${banc.urlBureau}__requests`)).texte);
  banc.poussees = async () =>
    (await banc.requetes()).filter((r) => r.path.endsWith('/sync/push/')).flatMap((r) => JSON.parse(r.body).events);
  banc.scripter = async (reponses) => {
    const r = await http('POST', `${banc.urlBureau}__script`, reponses);
    assert.equal(r.status, 200, r.texte);
  };
  // Waits until the core has nothing left to send.
  banc.attendreEnvoi = async (delai = 10000) => {
    const limite = Date.now() + delai;
    while ((await banc.invoquer('state')).sync.pending !== 0) {
      if (Date.now() > limite) throw new Error('operations still waiting to be sent');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  // The back office goes away; a new one on the same address knows no device.
  banc.couperBureau = async () => arreter(banc.bureau);
  banc.relancerBureau = async () => lancerBureau(banc.portBureau);
  return banc;
}

// Pairs the till, gives each member a PIN through the online sign-in, then
// signs in `connecte` and opens the register with `fond` when given.
export async function preparer(banc, { membres = [AWA], connecte = AWA, fond = null } = {}) {
  await banc.invoquer('pair', { server: banc.serveur, code: CODE });
  for (const m of membres) {
    await banc.invoquer('login_online', { email: m.email, employeeCode: m.code });
    await banc.invoquer('choose_pin', { pin: m.pin });
    await banc.invoquer('logout');
  }
  if (connecte) await banc.invoquer('login_pin', { membershipId: connecte.membership_id, pin: connecte.pin });
  if (connecte && fond !== null) await banc.invoquer('open_register', { openingFloat: fond });
}

// A page of its own context, watching the console: every error, uncaught
// exception and policy violation is kept in `problemes`.
export async function ouvrirPage(banc, { horloge = false, avant = null } = {}) {
  const contexte = await banc.browser.newContext({ viewport: { width: 1280, height: 800 } });
  contexte.setDefaultTimeout(Number(process.env.CAISSE_ATTENTE_MS ?? 10000));
  const page = await contexte.newPage();
  const problemes = [];
  page.on('console', (m) => {
    const texte = m.text();
    if (/Content.Security.Policy/i.test(texte)) problemes.push(`CSP: ${texte}`);
    else if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) problemes.push(texte);
  });
  page.on('pageerror', (e) => problemes.push(String(e)));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) =>
      console.error(`Content Security Policy violation: ${e.violatedDirective} ${e.blockedURI}`),
    );
  });
  if (horloge) await page.clock.install();
  if (avant) await avant(page);
  await page.goto(banc.urlHote);
  return { page, contexte, problemes };
}

export async function seConnecter(page, membre) {
  await page.getByRole('heading', { name: 'Qui encaisse ?' }).waitFor();
  await page.getByRole('button', { name: new RegExp(`^${membre.prenom}`) }).click();
  await page.getByRole('img', { name: '0 chiffres sur 6' }).waitFor();
  await toucher(page.locator('.panneau').first(), membre.pin);
}

// Resolves once the effects of the last drawing have run (they follow the
// next frame), e.g. a keypad's keyboard listener.
export async function apresEffets(page) {
  await page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)))),
  );
}

// Digits touched on the keypad of `zone`: its keys answer from the first
// drawing, while the keyboard is only heard once the pad's effect has run.
export async function toucher(zone, chiffres) {
  for (const c of chiffres) await zone.getByRole('button', { name: c, exact: true }).click();
}

// Adds a plain article `fois` times and pays in cash with `recu` typed.
export async function vendre(page, { article = 'Bissap 33 cl', fois = 1, recu = '', total }) {
  const tuile = page.getByRole('button', { name: new RegExp(`^${article}`) });
  for (let k = 0; k < fois; k++) await tuile.click();
  const pied = page.locator('aside .text-4xl');
  await pied.getByText(`${total} F`, { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Encaisser', exact: true }).click();
  const paiement = page.getByRole('dialog', { name: 'Encaisser' });
  await paiement.getByText(`${total} FCFA`, { exact: true }).waitFor();
  if (recu) await toucher(paiement, recu);
  await paiement.getByRole('button', { name: 'Espèces' }).click();
  await paiement.waitFor({ state: 'detached' });
}

// A network ticket printer: each connection is one ticket, kept whole.
export async function imprimanteReseau() {
  const tickets = [];
  const attentes = [];
  const serveur = createServer((s) => {
    const morceaux = [];
    s.on('data', (d) => morceaux.push(d));
    s.on('end', () => {
      tickets.push(Buffer.concat(morceaux));
      for (const a of attentes.splice(0)) a();
      s.end();
    });
  });
  await new Promise((resolve) => serveur.listen(0, '127.0.0.1', resolve));
  return {
    adresse: `127.0.0.1:${serveur.address().port}`,
    tickets,
    async attendre(n, delai = 10000) {
      const limite = Date.now() + delai;
      while (tickets.length < n) {
        if (Date.now() > limite) throw new Error(`${tickets.length} ticket(s) of ${n}`);
        await new Promise((resolve) => {
          attentes.push(resolve);
          setTimeout(resolve, 100);
        });
      }
      return tickets;
    },
    fermer: () => new Promise((resolve) => serveur.close(resolve)),
  };
}
