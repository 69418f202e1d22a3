// The real page bundle served by the test host, in headless Chromium, over a
// scripted core: the look of the selling screen, the style rules that only a
// browser computes, and a sale from tile to banner.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { arreter, demarrer, navigateur } from './banc.mjs';
import { catalogueRestaurant, categoriesRestaurant, etatVente } from '../support/donnees.js';
import { installerFauxCoeur } from '../support/faux-coeur.js';

const root = process.env.CAISSE_ROOT ?? join(import.meta.dirname, '..', '..', '..');
const harness = join(process.env.CAISSE_BUILD ?? join(root, 'build'), 'caisse-harness');
const captures = process.env.CAISSE_SCREENSHOTS ?? null;

let host;
let base;
let data;
let browser;
let photo;

before(async () => {
  data = mkdtempSync(join(tmpdir(), 'caisse-page-'));
  mkdirSync(join(data, 'photos'));
  photo = join(data, 'photos', 'a'.repeat(64));
  execFileSync('convert', ['-size', '88x88', 'gradient:#f59e0b-#b91c1c', `png:${photo}`]);
  const started = demarrer(harness, ['--data', data, '--port', '0']);
  host = started.p;
  base = await started.pret;
  browser = await navigateur();
});

after(async () => {
  await browser?.close();
  await arreter(host);
  rmSync(data, { recursive: true, force: true });
});

async function ouvrir(donnees, options = {}) {
  const contexte = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...options });
  const page = await contexte.newPage();
  const problemes = [];
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) problemes.push(m.text());
  });
  page.on('pageerror', (e) => problemes.push(String(e)));
  await page.addInitScript(installerFauxCoeur, donnees);
  await page.goto(base);
  return { page, contexte, problemes };
}

function restaurant() {
  const catalogue = catalogueRestaurant();
  catalogue[0].photo = photo;
  return { etat: etatVente(), catalogue, categories: categoriesRestaurant() };
}

test('the selling screen lays out as a till and sells a plain article paid in cash', async () => {
  const { page, contexte, problemes } = await ouvrir(restaurant());
  await page.getByRole('button', { name: /Bissap/ }).waitFor();
  await page.evaluate(() => document.fonts.ready);

  // A catalogue column and a 24 rem cart column under the header.
  const panier = await page.locator('aside').boundingBox();
  assert.equal(panier.width, 384);
  assert.equal(panier.x + panier.width, 1280);
  const tuiles = await page.locator('.grid-cols-tuiles > button').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().width));
  assert.equal(tuiles.length, 8);
  for (const w of tuiles) assert.ok(w >= 168, `tile ${w} px wide`);
  assert.ok(await page.locator('img.photo').evaluate((i) => i.complete && i.naturalWidth === 88), 'the photo shows');

  for (let k = 0; k < 3; k++) await page.getByRole('button', { name: /Bissap/ }).click();
  await page.getByText('1 500 F', { exact: true }).first().waitFor();
  if (captures) await page.screenshot({ path: join(captures, 'vendre-1280x800.png') });
  await page.getByRole('button', { name: 'Encaisser' }).click();
  const dialogue = page.getByRole('dialog', { name: 'Encaisser' });
  await dialogue.waitFor();
  for (const c of '2000') await page.keyboard.press(c);
  if (captures) await page.screenshot({ path: join(captures, 'paiement-1280x800.png') });
  await dialogue.getByRole('button', { name: 'Espèces' }).click();
  await page.getByText('À rendre : 500 F').waitFor();
  assert.equal(await page.getByText('ABC-000001 : 1 500 F, Espèces').count(), 1);
  const checkout = (await page.evaluate(() => window.__appels)).filter(([n]) => n === 'checkout');
  assert.equal(checkout.length, 1);
  assert.match(checkout[0][1].uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.deepEqual(checkout[0][1].cart, [{ product_id: 1, quantity: '3', formula_id: null, options: [], from_sale: null }]);
  assert.deepEqual(checkout[0][1].payment, { method: 'cash', cash_received: '2000', shown_total: '1500' });
  if (captures) await page.screenshot({ path: join(captures, 'vendu-1280x800.png') });

  await page.setViewportSize({ width: 960, height: 640 });
  if (captures) await page.screenshot({ path: join(captures, 'vendre-960x640.png') });
  const etroit = await page.locator('aside').boundingBox();
  assert.equal(etroit.width, 384);
  assert.ok(etroit.y + etroit.height <= 640, 'the cart fits the window');
  assert.deepEqual(problemes, []);
  await contexte.close();
});

test('style rules: disabled buttons, selection, the keyboard ring', async () => {
  const { page, contexte } = await ouvrir(restaurant());
  await page.getByRole('button', { name: /Bissap/ }).waitFor();
  const styles = await page.evaluate(() => {
    const lu = (el) => { const s = getComputedStyle(el); return { opacity: s.opacity, cursor: s.cursor }; };
    const out = {};
    for (const c of ['btn-doux', 'btn-fort', 'btn-vente', 'btn-danger']) {
      const b = document.createElement('button');
      b.className = `btn ${c}`;
      b.disabled = true;
      document.body.appendChild(b);
      out[c] = lu(b);
      b.remove();
    }
    out.texte = getComputedStyle(document.querySelector('aside span')).userSelect;
    out.champ = getComputedStyle(document.querySelector('input.champ')).userSelect;
    return out;
  });
  for (const c of ['btn-doux', 'btn-fort', 'btn-vente', 'btn-danger']) assert.deepEqual(styles[c], { opacity: '0.45', cursor: 'not-allowed' }, c);
  assert.equal(styles.texte, 'none');
  assert.equal(styles.champ, 'text');

  const anneau = () => page.evaluate(() => { const s = getComputedStyle(document.activeElement); return `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor} ${s.outlineOffset}`; });
  await page.getByRole('button', { name: /Bissap/ }).click();
  assert.match(await anneau(), /^none /, 'no ring after a press');
  await page.keyboard.press('Tab');
  assert.equal(await anneau(), 'solid 3px rgb(165, 180, 252) 2px');

  // A keypad key is 3.5 rem high with its digit at 1.5 rem: the utilities win over .btn.
  await page.getByRole('button', { name: 'Encaisser' }).click();
  const touche = await page.getByRole('dialog').getByRole('button', { name: '7', exact: true }).evaluate((b) => {
    const s = getComputedStyle(b);
    return [b.getBoundingClientRect().height, s.fontSize];
  });
  assert.deepEqual(touche, [56, '24px']);
  await contexte.close();
});

test('a touch does not leave a button in its hover colour', async () => {
  const { page, contexte } = await ouvrir(restaurant(), { hasTouch: true, isMobile: false });
  const tuile = page.getByRole('button', { name: /Bissap/ });
  await tuile.waitFor();
  const bord = () => tuile.evaluate((b) => getComputedStyle(b).borderColor);
  const avant = await bord();
  await tuile.tap();
  await page.waitForTimeout(200);
  assert.equal(await bord(), avant);
  await contexte.close();
});
