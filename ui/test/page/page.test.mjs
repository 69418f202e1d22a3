// The real page bundle served by the test host, in headless Chromium, over a
// scripted core: the look of the selling screen, the style rules that only a
// browser computes, and a sale from tile to banner.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { apresEffets, arreter, demarrer, navigateur } from './banc.mjs';
import { article, catalogueRestaurant, categoriesRestaurant, etatVente } from '../support/donnees.js';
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

// A catalogue of 2,000 articles: a screenful of tiles in the document, the
// keyboard walking them past the first screen, the end of the list, the
// search and the category filter.
const N = 2000;
const MOTS = ['Bissap', 'Gin tonic', 'Café touba', 'Thiéboudienne', 'Jus de gingembre'];
const CATEGORIES = [{ name: 'Boissons', parent: null }, { name: 'Plats', parent: null }];
const catalogue = () =>
  Array.from({ length: N }, (_, i) => article(i + 1, `${MOTS[i % MOTS.length]} ${i + 1}`, 100 + i, { category: i % 5 === 3 ? 'Plats' : 'Boissons' }));

// The selling screen over a catalogue of 2,000 articles, its first tile drawn.
async function ouvrirGrand(viewport = { width: 1280, height: 800 }) {
  const ouvert = await ouvrir({ etat: etatVente(), catalogue: catalogue(), categories: CATEGORIES }, { viewport });
  await ouvert.page.locator('.grid-cols-tuiles > button').first().waitFor();
  await apresEffets(ouvert.page);
  return ouvert;
}

const nomsDessines = (page) => page.locator('.grid-cols-tuiles > button > div > span').allTextContents();

// The focused element's name and whether it lies inside the scrolling view.
const focus = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    const vue = el.closest('.overflow-y-auto');
    if (!vue) return { nom: el.textContent, dedans: false };
    const a = el.getBoundingClientRect();
    const v = vue.getBoundingClientRect();
    return { nom: el.querySelector('span').textContent, dedans: a.top >= v.top - 1 && a.bottom <= v.bottom + 1 };
  });

test('a screenful of tiles; Tab walks them in order past the first screen, each brought into view', async () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 960, height: 640 }]) {
    const { page, contexte, problemes } = await ouvrirGrand(viewport);
    const dessines = await page.locator('.grid-cols-tuiles > button').count();
    assert.ok(dessines >= 8 && dessines <= 60, `${dessines} tiles in the document at ${viewport.width}×${viewport.height}`);
    assert.deepEqual(await nomsDessines(page), catalogue().slice(0, dessines).map((a) => a.name));

    await page.getByRole('button', { name: 'Plats' }).focus();
    const attendus = catalogue().slice(0, 3 * dessines).map((a) => a.name);
    for (const nom of attendus) {
      await page.keyboard.press('Tab');
      await apresEffets(page);
      assert.deepEqual(await focus(page), { nom, dedans: true }, `after ${nom}`);
    }
    assert.ok((await page.locator('.grid-cols-tuiles > button').count()) <= dessines + 12, 'the drawn tiles stay a screenful');
    if (captures) await page.screenshot({ path: join(captures, `grille-${viewport.width}x${viewport.height}.png`) });
    // Back with Shift+Tab.
    for (const nom of attendus.slice(-6, -1).reverse()) {
      await page.keyboard.press('Shift+Tab');
      await apresEffets(page);
      assert.deepEqual(await focus(page), { nom, dedans: true });
    }
    assert.deepEqual(problemes, []);
    await contexte.close();
  }
});

test('a focused tile stays in the document while the view scrolls away; Tab goes on from it', async () => {
  const { page, contexte, problemes } = await ouvrirGrand();
  await page.getByRole('button', { name: /^Gin tonic 2 / }).focus();
  await page.locator('.overflow-y-auto').first().evaluate((v) => v.scrollTo(0, 30000));
  await apresEffets(page);
  assert.equal(await page.evaluate(() => document.activeElement.querySelector('span')?.textContent), 'Gin tonic 2');
  assert.ok((await page.locator('.grid-cols-tuiles > button').count()) <= 60);
  await page.keyboard.press('Tab');
  await apresEffets(page);
  assert.deepEqual(await focus(page), { nom: 'Café touba 3', dedans: true });
  assert.deepEqual(problemes, []);
  await contexte.close();
});

test('a narrower window lays the drawn tiles in fewer columns, in list order', async () => {
  const { page, contexte, problemes } = await ouvrirGrand();
  const rangees = () => page.locator('[data-rangee]').evaluateAll((rs) => rs.map((r) => [...r.querySelectorAll(':scope > button > div > span')].map((s) => s.textContent)));
  const noms = catalogue().map((a) => a.name);
  assert.deepEqual((await rangees()).slice(0, 2), [noms.slice(0, 4), noms.slice(4, 8)]);
  await page.setViewportSize({ width: 960, height: 640 });
  await page.waitForFunction(() => document.querySelector('[data-rangee]').children.length === 3);
  await apresEffets(page);
  const etroites = await rangees();
  assert.deepEqual(etroites.flat(), noms.slice(0, etroites.flat().length));
  assert.ok(etroites.every((r) => r.length === 3));
  assert.deepEqual(problemes, []);
  await contexte.close();
});

test('the end of the list scrolls into view and its tiles are drawn; a touch adds the last article', async () => {
  const { page, contexte, problemes } = await ouvrirGrand();
  await page.locator('.overflow-y-auto').first().evaluate((v) => v.scrollTo(0, v.scrollHeight));
  await apresEffets(page);
  await page.getByRole('button', { name: /^Jus de gingembre 2000/ }).click();
  await page.locator('aside').getByText('Jus de gingembre 2000').waitFor();
  assert.ok((await page.locator('.grid-cols-tuiles > button').count()) <= 60);
  // The blank space stood for the rows exactly: the last row ends at the bottom of the view.
  const fin = await page.locator('.overflow-y-auto').first().evaluate((v) => {
    const rangees = v.querySelectorAll('[data-rangee]');
    return v.getBoundingClientRect().bottom - rangees[rangees.length - 1].getBoundingClientRect().bottom;
  });
  assert.ok(Math.abs(fin) < 1, `${fin} px under the last row`);
  assert.deepEqual(problemes, []);
  await contexte.close();
});

test('a search and a category filter draw the matching tiles where the view stands', async () => {
  const { page, contexte, problemes } = await ouvrirGrand();
  await page.locator('.overflow-y-auto').first().evaluate((v) => v.scrollTo(0, 40000));
  const recherche = page.getByRole('searchbox', { name: 'Rechercher un article' });
  await recherche.fill('gin 19');
  await page.getByRole('button', { name: /^Jus de gingembre 1990/ }).waitFor();
  await apresEffets(page);
  // The view was far down: it stops at the end of the shorter list, whose last rows are drawn.
  const attendus = catalogue().filter((a) => /gin/i.test(a.name) && a.name.includes('19')).map((a) => a.name);
  assert.ok(attendus.length > 40);
  const trouves = await nomsDessines(page);
  assert.deepEqual(trouves, attendus.slice(attendus.length - trouves.length));
  assert.ok(trouves.length < attendus.length);
  await recherche.fill('');
  await page.locator('.overflow-y-auto').first().evaluate((v) => v.scrollTo(0, 0));
  await page.getByRole('button', { name: 'Plats' }).click();
  await page.getByRole('button', { name: /^Thiéboudienne 4 / }).waitFor();
  const plats = await nomsDessines(page);
  assert.deepEqual(plats, catalogue().filter((a) => a.category === 'Plats').slice(0, plats.length).map((a) => a.name));
  assert.deepEqual(problemes, []);
  await contexte.close();
});
