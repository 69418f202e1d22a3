// The page at the window's small sizes, on the real core: every screen's main
// action and every key of its pad on screen without scrolling the page,
// amounts kept on one line, names broken only between words, and the
// keyboard ring on text fields.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { AWA, MOUSSA, captures, instantane, monterBanc, ouvrirPage, preparer, produit, scenario, toucher } from './banc.mjs';

// The last but one is the page in a maximised window on a 1024 × 600 screen,
// under a title bar.
const TAILLES = [
  [960, 640],
  [1024, 600],
  [1024, 580],
  [1280, 800],
];

// Long names: the cart and the tiles must wrap them between words only.
const ARTICLES = [
  produit(21, 'Thiéboudienne', '3800', 'Plats', { kind: 'compose' }),
  produit(22, 'Poulet yassa au citron et aux oignons confits', '4500', 'Plats'),
  produit(23, 'Brochettes de lotte grillées sauce moutarde à l’ancienne', '12500', 'Plats'),
  produit(24, 'Jus de gingembre maison', '1000', 'Boissons'),
  produit(3, 'Bissap 33 cl', '500', 'Boissons', { tracks_stock: true, stock: '24', low_at: '5' }),
  // Options enough for a choice dialog taller than a short window.
  produit(25, 'Attiéké garni', '3000', 'Plats', {
    kind: 'compose',
    option_groups: [
      { id: 1, name: 'Accompagnement', min: 0, max: 3, options: [21, 22, 23, 24].map((p, i) => ({ id: 10 + i, product_id: p, extra_price: '0' })) },
      { id: 2, name: 'Boisson', min: 1, max: 2, options: [3, 24, 22, 21].map((p, i) => ({ id: 20 + i, product_id: p, extra_price: '500' })) },
    ],
  }),
];

let banc;

before(async () => {
  const contenu = scenario();
  contenu.snapshot = instantane({
    categories: [{ name: 'Boissons', parent: null }, { name: 'Plats', parent: null }],
    products: ARTICLES,
  });
  banc = await monterBanc(contenu);
  // Awa and Moussa have their PINs; nobody is signed in yet.
  await preparer(banc, { membres: [AWA, MOUSSA], connecte: null });
});

after(async () => banc?.fermer());

// What of `selecteur` (every element it matches) is outside the window or
// cut by a scrolling or clipping box around it, and whether the document
// itself scrolls. An element counts as shown only when the point at its
// centre hits it (nothing lies over it).
function mesurer(page, selecteur) {
  return page.evaluate((sel) => {
    const dehors = [];
    const els = [...document.querySelectorAll(sel)];
    for (const el of els) {
      const r = el.getBoundingClientRect();
      const nom = el.getAttribute('aria-label') || el.textContent.trim() || el.tagName;
      const boites = [{ left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight, quoi: 'window' }];
      for (let p = el.parentElement; p; p = p.parentElement) {
        const s = getComputedStyle(p);
        if (s.overflowX !== 'visible' || s.overflowY !== 'visible') {
          const b = p.getBoundingClientRect();
          boites.push({ left: b.left + p.clientLeft, top: b.top + p.clientTop, right: b.left + p.clientLeft + p.clientWidth, bottom: b.top + p.clientTop + p.clientHeight, quoi: p.className || p.tagName });
        }
      }
      for (const b of boites)
        if (r.left < b.left - 0.5 || r.top < b.top - 0.5 || r.right > b.right + 0.5 || r.bottom > b.bottom + 0.5)
          dehors.push(`${nom} [${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}×${Math.round(r.height)}] outside ${b.quoi}`);
      const touche = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!touche || !el.contains(touche)) dehors.push(`${nom}: covered by ${touche?.className || touche?.tagName}`);
    }
    const d = document.documentElement;
    const b = document.body;
    // The header keeps one row: every part of it shares a line.
    const parts = [...(document.querySelector('header')?.children ?? [])].map((e) => e.getBoundingClientRect());
    const rangees = parts.length > 0 && Math.max(...parts.map((r) => r.top)) >= Math.min(...parts.map((r) => r.bottom)) ? 2 : 1;
    return {
      n: els.length,
      dehors,
      rangees,
      defile: d.scrollHeight > d.clientHeight || d.scrollWidth > d.clientWidth || b.scrollHeight > b.clientHeight || b.scrollWidth > b.clientWidth,
    };
  }, selecteur);
}

// The number of lines a text takes, counted from the boxes of its characters.
function lignes(locator) {
  return locator.evaluate((el) => {
    const hauts = new Set();
    const parcours = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let t = parcours.nextNode(); t; t = parcours.nextNode())
      for (let i = 0; i < t.length; i++) {
        if (/\s/.test(t.data[i])) continue;
        const r = document.createRange();
        r.setStart(t, i);
        r.setEnd(t, i + 1);
        const b = r.getBoundingClientRect();
        if (b.width > 0) hauts.add(Math.round(b.top));
      }
    return hauts.size;
  });
}

// The words of a name split across two lines.
function motsCoupes(locator) {
  return locator.evaluate((el) => {
    const coupes = [];
    const parcours = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let t = parcours.nextNode(); t; t = parcours.nextNode())
      for (const m of t.data.matchAll(/\S+/g)) {
        const hauts = new Set();
        for (let i = m.index; i < m.index + m[0].length; i++) {
          const r = document.createRange();
          r.setStart(t, i);
          r.setEnd(t, i + 1);
          const b = r.getBoundingClientRect();
          if (b.width > 0) hauts.add(Math.round(b.top));
        }
        if (hauts.size > 1) coupes.push(m[0]);
      }
    return coupes;
  });
}

async function auxTailles(page, nom, selecteur, attendu, avant = null) {
  for (const [w, h] of TAILLES) {
    await page.setViewportSize({ width: w, height: h });
    if (avant) await avant();
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    if (captures) await page.screenshot({ path: join(captures, `${nom}-${w}x${h}.png`) });
    const m = await mesurer(page, selecteur);
    assert.equal(m.n, attendu, `${nom} at ${w}×${h}: ${m.n} elements for ${selecteur}`);
    assert.deepEqual(m.dehors, [], `${nom} at ${w}×${h}`);
    assert.equal(m.defile, false, `${nom} at ${w}×${h}: the document scrolls`);
    assert.equal(m.rangees, 1, `${nom} at ${w}×${h}: the header wraps`);
  }
}

const PAVE = '.pave > button';

test('every screen’s main action and pad keys are on screen at 960×640, 1024×600 (and under a title bar) and 1280×800', async () => {
  const { page, contexte, problemes } = await ouvrirPage(banc);

  // Who sells: the member panel with its PIN pad and "Ce n’est pas moi".
  await page.getByRole('heading', { name: 'Qui encaisse ?' }).waitFor();
  await auxTailles(page, 'qui-encaisse', 'main button', 4);
  await page.getByRole('button', { name: /^Awa/ }).click();
  await page.getByRole('img', { name: '0 chiffres sur 6' }).waitFor();
  const moi = page.getByRole('button', { name: 'Ce n’est pas moi' });
  await moi.evaluate((b) => b.setAttribute('data-principal', ''));
  await auxTailles(page, 'membre', `${PAVE}, [data-principal]`, 13);

  // The register-opening screen: the amount pad and "Ouvrir la caisse".
  await page.setViewportSize({ width: 1280, height: 800 });
  await toucher(page.locator('.panneau').first(), AWA.pin);
  const ouvrir = page.getByRole('button', { name: 'Ouvrir la caisse' });
  await ouvrir.waitFor();
  await auxTailles(page, 'ouvrir', `${PAVE}, main header button`, 12 + 6, () => ouvrir.evaluate((b) => b.setAttribute('data-principal', '')));
  await auxTailles(page, 'ouvrir', '[data-principal]', 1);
  await toucher(page.locator('main'), '5000');
  await ouvrir.click();

  // The selling screen with a cart of long names: "Encaisser" and the cart.
  await page.getByRole('button', { name: /^Thiéboudienne/ }).waitFor();
  for (const nom of [/^Thiéboudienne/, /^Poulet yassa/, /^Brochettes de lotte/, /^Jus de gingembre/]) {
    await page.getByRole('button', { name: nom }).click();
  }
  await page.getByRole('button', { name: /^Brochettes de lotte/ }).click();
  await page.getByRole('button', { name: /^Brochettes de lotte/ }).click();
  const total = page.locator('aside .text-4xl');
  await total.getByText('46 800 F', { exact: true }).waitFor();
  await auxTailles(page, 'vendre', 'main header button, aside [data-principal]', 7, () =>
    page.getByRole('button', { name: 'Encaisser' }).evaluate((b) => b.setAttribute('data-principal', '')),
  );

  // A subtotal and a price on one line, a name broken only between words.
  for (const [w, h] of TAILLES) {
    await page.setViewportSize({ width: w, height: h });
    const sousTotal = page.locator('aside li').filter({ hasText: 'Brochettes de lotte' }).getByText('37 500 F', { exact: true });
    assert.equal(await lignes(sousTotal), 1, `subtotal at ${w}×${h}`);
    assert.equal(await lignes(total), 1, `total at ${w}×${h}`);
    for (const tuile of await page.locator('main section button:has(.text-argent)').all()) {
      assert.equal(await lignes(tuile.locator('.text-argent')), 1, `price at ${w}×${h}`);
      assert.deepEqual(await motsCoupes(tuile.locator('span').first()), [], `tile name at ${w}×${h}`);
    }
    for (const ligne of await page.locator('aside li span.font-bold:first-child').all())
      assert.deepEqual(await motsCoupes(ligne), [], `cart name at ${w}×${h}`);
  }

  // A choice of options taller than the window: "Choisir : …" stays in view.
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.getByRole('button', { name: /^Attiéké garni/ }).click();
  const choix = page.getByRole('dialog', { name: 'Attiéké garni' });
  await choix.getByRole('button', { name: 'Choisir : boisson' }).waitFor();
  await auxTailles(page, 'options', '[role=dialog] .collant-bas button, [role=dialog] button[aria-label=Fermer]', 2);
  await choix.getByRole('button', { name: 'Fermer' }).click();

  // Paying: the payment dialog's methods and pad.
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.getByRole('button', { name: 'Encaisser' }).click();
  const paiement = page.getByRole('dialog', { name: 'Encaisser' });
  await paiement.getByText('46 800 FCFA', { exact: true }).waitFor();
  await auxTailles(page, 'paiement', '[role=dialog] button', 12 + 4 + 1);
  await paiement.getByRole('button', { name: 'Carte bancaire' }).click();
  await paiement.waitFor({ state: 'detached' });

  // The cancellation dialog with the manager's PIN pad.
  await page.getByRole('button', { name: 'Ventes', exact: true }).click();
  await page.getByRole('button', { name: /ABC-000001/ }).click();
  await page.locator('aside').getByRole('button', { name: 'Annuler' }).waitFor();
  await auxTailles(page, 'ventes', 'main header button, main aside .grid button', 6 + 2);
  await page.locator('aside').getByRole('button', { name: 'Annuler' }).click();
  const annulation = page.getByRole('dialog', { name: 'Annuler ABC-000001' });
  await annulation.getByRole('button', { name: 'Awa', pressed: true }).waitFor();
  await auxTailles(page, 'annulation', `[role=dialog] ${PAVE}, [role=dialog] input`, 12 + 2);
  // Taller with the refusal shown: the dialog scrolls inside itself, its pad and the refusal kept in view.
  await annulation.getByPlaceholder('Ex. : le client a changé d’avis').fill('Erreur de commande');
  await toucher(annulation, '000000');
  await annulation.getByRole('alert').getByText(/^PIN incorrect/).waitFor();
  await auxTailles(page, 'annulation-refus', `[role=dialog] ${PAVE}, [role=dialog] [role=alert]`, 12 + 1);
  await annulation.getByRole('button', { name: 'Fermer' }).click();

  // The correction dialog with the same pad.
  await page.locator('aside').getByRole('button', { name: 'Modifier' }).click();
  await page.getByRole('button', { name: 'Enregistrer la correction' }).click();
  const nouveau = page.getByRole('dialog', { name: 'Nouveau paiement' });
  await nouveau.getByRole('button', { name: 'Carte bancaire' }).click();
  const correction = page.getByRole('dialog', { name: 'Corriger ABC-000001' });
  await correction.getByRole('button', { name: 'Awa', pressed: true }).waitFor();
  await auxTailles(page, 'correction', `[role=dialog] ${PAVE}, [role=dialog] input`, 12 + 1);
  await correction.getByRole('button', { name: 'Fermer' }).click();
  await page.getByRole('button', { name: 'Abandonner' }).click();

  // The register screen and its closing dialog.
  await page.getByRole('button', { name: 'Caisse', exact: true }).click();
  const cloturer = page.getByRole('button', { name: 'Clôturer la caisse' });
  await auxTailles(page, 'caisse', 'main header button, main .btn-danger', 7);
  await cloturer.click();
  const cloture = page.getByRole('dialog', { name: 'Clôturer la caisse' });
  await cloture.getByRole('button', { name: 'Clôturer', exact: true }).waitFor();
  await auxTailles(page, 'cloture', `[role=dialog] ${PAVE}, [role=dialog] .btn-danger`, 12 + 1);
  await cloture.getByRole('button', { name: 'Fermer' }).click();

  // The settings: "Enregistrer" in view.
  await page.getByRole('button', { name: 'Réglages', exact: true }).click();
  await page.getByRole('button', { name: 'Enregistrer' }).waitFor();
  await auxTailles(page, 'reglages', 'main header button, main section .btn-fort', 7);

  assert.deepEqual(problemes, []);
  await contexte.close();
});

test('pairing and the one-time sign-in fit the small sizes', async () => {
  const b = await monterBanc();
  try {
    const { page, contexte, problemes } = await ouvrirPage(b);
    await page.getByRole('button', { name: 'Relier la caisse' }).waitFor();
    await auxTailles(page, 'relier', 'main form button[type=submit], main form label input', 2);
    await b.invoquer('pair', { server: b.serveur, code: 'ABCD-2345' });
    await page.getByRole('heading', { name: 'Qui encaisse ?' }).waitFor();
    await page.getByRole('button', { name: /^PIN oublié/ }).click();
    const dialogue = page.getByRole('dialog', { name: 'Connexion avec l’ID employé' });
    await auxTailles(page, 'connexion', '[role=dialog] button, [role=dialog] input', 4);
    await dialogue.getByRole('textbox', { name: 'E-mail' }).fill(AWA.email);
    await dialogue.getByLabel('ID employé').fill(AWA.code);
    await dialogue.getByRole('button', { name: 'Continuer' }).click();
    await page.getByRole('dialog', { name: 'Bonjour Awa' }).waitFor();
    await auxTailles(page, 'choix-pin', `[role=dialog] ${PAVE}`, 12);
    const choix = page.getByRole('dialog', { name: 'Bonjour Awa' });
    await toucher(choix, AWA.pin);
    await choix.getByText('Saisissez-le une deuxième fois', { exact: true }).waitFor();
    await page.waitForTimeout(200);
    await toucher(choix, AWA.pin);
    await page.getByRole('button', { name: 'Ouvrir la caisse' }).waitFor();

    // Offline with an operation waiting: the header keeps one row, the chip's
    // long text cut with an ellipsis, its whole text still its name.
    await b.couperBureau();
    await page.getByRole('button', { name: 'Ouvrir la caisse' }).click();
    await page.getByRole('button', { name: 'Encaisser' }).waitFor();
    const puce = page.getByRole('button', { name: /^Hors ligne depuis .* • 1 en attente\. Synchroniser maintenant$/ });
    for (let k = 0; k < 3 && (await puce.count()) === 0; k++) {
      await page.getByRole('button', { name: /\. Synchroniser maintenant$/ }).click();
      await puce.waitFor({ timeout: 15000 }).catch(() => {});
    }
    await puce.waitFor();
    await auxTailles(page, 'entete-hors-ligne', 'main header button', 6);
    assert.deepEqual(problemes, []);
    await contexte.close();
  } finally {
    await b.fermer();
  }
});

test('Tab brings the 3 px ring to a text field, which shows no outline at rest', async () => {
  const etat = await banc.invoquer('state');
  if (!etat.user) await banc.invoquer('login_pin', { membershipId: AWA.membership_id, pin: AWA.pin });
  if (!etat.session) await banc.invoquer('open_register', { openingFloat: '0' });
  const { page, contexte } = await ouvrirPage(banc);
  const champ = page.getByRole('searchbox', { name: 'Rechercher un article' });
  await champ.waitFor();
  const contour = (l) => l.evaluate((el) => { const s = getComputedStyle(el); return `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor} ${s.outlineOffset}`; });
  assert.match(await contour(champ), /^none /);
  for (const [w, h] of TAILLES) {
    await page.setViewportSize({ width: w, height: h });
    await page.locator('body').evaluate((b) => document.activeElement?.blur());
    let k = 0;
    while (!(await champ.evaluate((el) => el === document.activeElement)) && k++ < 20) await page.keyboard.press('Tab');
    assert.ok(k <= 20, 'Tab reaches the search field');
    assert.equal(await contour(champ), 'solid 3px rgb(165, 180, 252) 2px', `at ${w}×${h}`);
    if (captures) await page.screenshot({ path: join(captures, `anneau-${w}x${h}.png`) });
  }
  await champ.blur();
  assert.match(await contour(champ), /^none /);
  await contexte.close();
});
