// The selling screen with a catalogue of 2,000 articles, in headless Chromium
// over a scripted core: a screenful of tiles in the document, the keyboard
// walking the tiles past the first screen, the scroll to the last article,
// the search and the category filter.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { apresEffets, arreter, demarrer } from './banc.mjs';
import { article, etatVente } from '../support/donnees.js';
import { installerFauxCoeur } from '../support/faux-coeur.js';

const root = process.env.CAISSE_ROOT ?? join(import.meta.dirname, '..', '..', '..');
const harness = join(process.env.CAISSE_BUILD ?? join(root, 'build'), 'caisse-harness');

const N = 2000;
const MOTS = ['Bissap', 'Gin tonic', 'Café touba', 'Thiéboudienne', 'Jus de gingembre'];
const CATEGORIES = [{ name: 'Boissons', parent: null }, { name: 'Plats', parent: null }];
const catalogue = () =>
  Array.from({ length: N }, (_, i) => article(i + 1, `${MOTS[i % MOTS.length]} ${i + 1}`, 100 + i, { category: i % 5 === 3 ? 'Plats' : 'Boissons' }));

let host;
let base;
let data;
let browser;

before(async () => {
  data = mkdtempSync(join(tmpdir(), 'caisse-grille-'));
  const started = demarrer(harness, ['--data', data, '--port', '0']);
  host = started.p;
  base = await started.pret;
  browser = await chromium.launch({ executablePath: process.env.CAISSE_CHROMIUM ?? '/usr/bin/chromium' });
});

after(async () => {
  await browser?.close();
  await arreter(host);
  rmSync(data, { recursive: true, force: true });
});

async function ouvrir(viewport = { width: 1280, height: 800 }) {
  const contexte = await browser.newContext({ viewport });
  const page = await contexte.newPage();
  const problemes = [];
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) problemes.push(m.text());
  });
  page.on('pageerror', (e) => problemes.push(String(e)));
  await page.addInitScript(installerFauxCoeur, { etat: etatVente(), catalogue: catalogue(), categories: CATEGORIES });
  await page.goto(base);
  await page.locator('.grid-cols-tuiles > button').first().waitFor();
  await apresEffets(page);
  return { page, contexte, problemes };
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
    const { page, contexte, problemes } = await ouvrir(viewport);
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

test('the end of the list scrolls into view and its tiles are drawn; a touch adds the last article', async () => {
  const { page, contexte, problemes } = await ouvrir();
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
  const { page, contexte, problemes } = await ouvrir();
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
