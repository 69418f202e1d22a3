import { h } from 'preact';
import { afterEach, describe, expect, test } from 'vitest';
import { alertes, appuyer, bouton, boutons, demonter, dialogue, enAttente, envoyes, monter, redessiner, repondre, saisir, taper, texte, vider } from './aide.js';
import { article, catalogueRestaurant, categoriesRestaurant, etatVente, groupe, option, vente } from '../support/donnees.js';
import { ajouterAuPanier, changerQuantite, cleLigne, filtrerArticles, ligneStock, Vendre } from '../../src/Vendre.jsx';
import { basculerOption, choixRapide, especesRecues, Filtres, groupesInsatisfaits } from '../../src/dialogues.jsx';

afterEach(demonter);

const ligne = (product_id, plus = {}) => ({ product_id, quantity: 100, formula_id: null, options: [], from_sale: null, ...plus });

describe('cart lines', () => {
  test.each([
    ['plain article three times', [ligne(1), ligne(1), ligne(1)], [[1, 300]]],
    ['options chosen in another order', [ligne(4, { options: [9, 10] }), ligne(4, { options: [10, 9] })], [[4, 200]]],
    ['another option', [ligne(4, { options: [9] }), ligne(4, { options: [10] })], [[4, 100], [4, 100]]],
    ['a kept line and a new one', [ligne(1, { from_sale: 0 }), ligne(1)], [[1, 100], [1, 100]]],
    ['another formula', [ligne(5, { formula_id: 20 }), ligne(5)], [[5, 100], [5, 100]]],
  ])('%s', (_, ajouts, attendu) => {
    const panier = ajouts.reduce(ajouterAuPanier, []);
    expect(panier.map((l) => [l.product_id, l.quantity])).toEqual(attendu);
  });

  test('keys sort option ids as texts and write nulls as empty', () => {
    expect(cleLigne(ligne(4, { options: [9, 10], from_sale: 0 }))).toBe('0|4||10.9');
    expect(cleLigne(ligne(5, { formula_id: 20 }))).toBe('|5|20|');
  });

  test('a line at zero or below leaves the cart', () => {
    expect(changerQuantite([ligne(1), ligne(2, { quantity: 300 })], 0, -100)).toEqual([ligne(2, { quantity: 300 })]);
    expect(changerQuantite([ligne(1, { quantity: 150 })], 0, -150)).toEqual([]);
  });
});

describe('article filter', () => {
  const articles = catalogueRestaurant();
  const categories = categoriesRestaurant();
  const noms = (liste) => liste.map((a) => a.name);
  test.each([
    ['creme', null, ['Crème brûlée']],
    ['creme', 'Boissons', ['Crème brûlée']],
    ['CAFE touba', null, ['Café touba']],
    ['cafe poulet', null, []],
    ['', 'Plats', ['Thiéboudienne', 'Yassa poulet', 'Dibi agneau']],
    ['', 'Grillades', ['Dibi agneau']],
    ['  ', null, noms(articles)],
  ])('search %j in %s', (recherche, filtre, attendu) => {
    expect(noms(filtrerArticles(articles, recherche, categories, filtre))).toEqual(attendu);
  });

  test.each([
    [{ stock: null, stock_state: 'out' }, 'Rupture'],
    [{ stock: '0', stock_state: 'out' }, 'Rupture'],
    [{ stock: '-2', stock_state: 'out' }, 'Rupture (-2)'],
    [{ stock: null, dish: true }, 'Plat'],
    [{ stock: null }, 'Service'],
    [{ stock: '1.5', stock_state: 'low' }, 'Stock : 1,5'],
    [{ stock: '3', formulas: [{}, {}] }, 'Stock : 3 • 2 formules'],
    [{ stock: null, dish: true, formulas: [{}] }, 'Plat • 1 formule'],
  ])('stock line of %o', (plus, attendu) => expect(ligneStock(article(1, 'x', 1, plus))).toBe(attendu));
});

describe('article choice rules', () => {
  const sauce = groupe(1, 'Sauce', 1, 2, [option(11, 'A'), option(12, 'B'), option(13, 'C')]);
  const cuisson = groupe(2, 'Cuisson', 1, 1, [option(21, 'Saignant'), option(22, 'À point')]);
  test('quick pick: exactly one group of min 1 max 1 and no formula', () => {
    expect(choixRapide(article(1, 'x', 1, { option_groups: [cuisson] }))).toBe(true);
    expect(choixRapide(article(1, 'x', 1, { option_groups: [sauce] }))).toBe(false);
    expect(choixRapide(article(1, 'x', 1, { option_groups: [cuisson], formulas: [{ id: 1 }] }))).toBe(false);
    expect(choixRapide(article(1, 'x', 1, { option_groups: [cuisson, sauce] }))).toBe(false);
  });
  test.each([
    ['a max-2 group takes two, ignores a third', sauce, [11, 12], 13, [11, 12]],
    ['a chosen option is unchosen', sauce, [11, 12], 11, [12]],
    ['a max-1 replacement goes to the end', cuisson, [21, 11], 22, [11, 22]],
  ])('%s', (_, g, avant, id, apres) => expect(basculerOption(g, avant, id)).toEqual(apres));
  test('a group is unsatisfied below its minimum', () => {
    const a = article(1, 'x', 1, { option_groups: [sauce, groupe(3, 'Extra', 0, 3, [option(31, 'E')])] });
    expect(groupesInsatisfaits(a, []).map((g) => g.name)).toEqual(['Sauce']);
    expect(groupesInsatisfaits(a, [12])).toEqual([]);
  });
  test.each([
    ['card', '2000', null], ['cash', '', null], ['cash', '2000', '2000'], ['mobile_money', '5', null],
  ])('paying %s with digits %j hands over %j', (m, c, attendu) => expect(especesRecues(m, c)).toBe(attendu));
});

test('Filtres: no active name presses the first choice; an empty name is faded and still chosen', async () => {
  const choisis = [];
  await monter(h(Filtres, { nom: 'Catégories', tous: 'Tous', choix: ['Boissons', 'Desserts'], actif: null, vide: (n) => n === 'Desserts', onChoisir: (n) => choisis.push(n) }));
  expect(bouton('Tous').getAttribute('aria-pressed')).toBe('true');
  expect(bouton('Tous').className).toContain('btn-fort');
  expect(bouton('Desserts').className).toContain('opacity-50');
  expect(bouton('Boissons').className).not.toContain('opacity-50');
  await appuyer('Desserts');
  await appuyer('Tous');
  expect(choisis).toEqual(['Desserts', null]);
});

// A core that prices from the catalogue; `plus` overrides single commands.
function coeur(plus = {}) {
  const articles = catalogueRestaurant();
  const prix = (l) => {
    const a = articles.find((x) => x.id === l.product_id);
    const extra = a.option_groups.flatMap((g) => g.options).filter((o) => l.options.includes(o.id)).reduce((s, o) => s + Number(o.extra_price), 0);
    const f = a.formulas.find((x) => x.id === l.formula_id);
    return String(((f ? Number(f.price) : Number(a.price)) + extra) * Number(l.quantity));
  };
  return {
    catalog: () => articles,
    categories: () => categoriesRestaurant(),
    quote: ({ cart }) => {
      const lines = cart.map((l) => ({ label: articles.find((a) => a.id === l.product_id).name, subtotal: prix(l) }));
      return { lines, total: String(lines.reduce((s, l) => s + Number(l.subtotal), 0)) };
    },
    checkout: ({ uuid, payment }) => vente({ uuid, total: '1500', cash_received: payment.cash_received, change: payment.cash_received ? String(Number(payment.cash_received) - 1500) : null, payment_label: 'Espèces' }),
    staff: () => [{ membership_id: 9, first_name: 'Moussa', role: 'manager', can_correct: true, has_pin: true, locked: false }],
    ...plus,
  };
}

const tuile = (nom) => bouton(new RegExp(`^${nom}`));
const total = () => document.querySelector('aside .text-4xl').textContent;

describe('Vendre', () => {
  test('three touches make one line; "Un de moins" down to nothing empties the cart', async () => {
    repondre(coeur());
    await monter(h(Vendre, { etat: etatVente(), correction: null, onFin: () => {} }));
    for (let k = 0; k < 3; k++) await appuyer(/^Bissap/);
    expect(document.querySelectorAll('aside li')).toHaveLength(1);
    expect(total()).toBe('1 500 F');
    expect(envoyes('quote').at(-1)).toEqual({ cart: [{ product_id: 1, quantity: '3', formula_id: null, options: [], from_sale: null }], sale: null });
    for (let k = 0; k < 3; k++) await appuyer('Un de moins');
    expect(texte()).toContain('Touchez un article pour commencer.');
    expect(total()).toBe('0 F');
  });

  test('only the reply to the latest quote applies', async () => {
    const attentes = [];
    repondre(coeur({ quote: () => { const a = enAttente(); attentes.push(a); return a.promesse; } }));
    await monter(h(Vendre, { etat: etatVente(), correction: null, onFin: () => {} }));
    await appuyer(/^Bissap/);
    await appuyer(/^Bissap/);
    attentes[1].resoudre({ lines: [{ label: 'Bissap', subtotal: '1000' }], total: '1000' });
    await vider();
    attentes[0].resoudre({ lines: [{ label: 'Bissap', subtotal: '500' }], total: '500' });
    await vider();
    expect(total()).toBe('1 000 F');
  });

  test('a failed checkout keeps the dialog and its uuid; it cannot be closed while a checkout runs', async () => {
    let reponse = enAttente();
    repondre(coeur({ checkout: () => reponse.promesse }));
    await monter(h(Vendre, { etat: etatVente(), correction: null, onFin: () => {} }));
    for (let k = 0; k < 3; k++) await appuyer(/^Bissap/);
    await appuyer('Encaisser');
    const d = () => dialogue('Encaisser');
    await taper('2000', d());
    await appuyer('Espèces', d());
    expect(boutons('Espèces', d())[0].disabled).toBe(true);
    await appuyer('Fermer', d());
    expect(d()).not.toBeNull();
    reponse.rejeter({ code: 'storage', message: 'La caisse n\'a pas pu enregistrer.' });
    await vider();
    expect(d()).not.toBeNull();
    expect(alertes()).toEqual(['La caisse n\'a pas pu enregistrer.']);
    reponse = enAttente();
    await appuyer('Carte bancaire', d());
    const [premier, second] = envoyes('checkout');
    expect(second.uuid).toBe(premier.uuid);
    expect(premier.payment).toEqual({ method: 'cash', cash_received: '2000', shown_total: '1500' });
    expect(second.payment).toEqual({ method: 'card', cash_received: null, shown_total: '1500' });
    reponse.resoudre(vente({ uuid: premier.uuid }));
    await vider();
    expect(d()).toBeNull();
    expect(texte()).toContain('ABC-000001 : 1 500 F, Espèces');
    expect(texte()).toContain('À rendre : 500 F');
    // A new opening makes a new uuid.
    await appuyer(/^Bissap/);
    await appuyer('Encaisser');
    await appuyer('Autre', d());
    expect(envoyes('checkout')[2].uuid).not.toBe(premier.uuid);
  });

  test('"total_changed" closes the dialog, reloads the articles and the new quote clears the message', async () => {
    let prix = '500';
    const base = coeur();
    repondre({
      ...base,
      quote: ({ cart }) => ({ lines: [{ label: 'Bissap', subtotal: String(Number(prix) * Number(cart[0].quantity)) }], total: String(Number(prix) * Number(cart[0].quantity)) }),
      checkout: () => { throw { code: 'total_changed', message: 'Un prix vient de changer. Vérifiez le nouveau total avant d\'encaisser.' }; },
      catalog: () => base.catalog(),
    });
    await monter(h(Vendre, { etat: etatVente(), correction: null, onFin: () => {} }));
    await appuyer(/^Bissap/);
    await appuyer('Encaisser');
    prix = '600';
    const catalogues = envoyes('catalog').length;
    await appuyer('Espèces', dialogue('Encaisser'));
    expect(dialogue('Encaisser')).toBeNull();
    expect(envoyes('catalog')).toHaveLength(catalogues + 1);
    expect(total()).toBe('600 F');
    expect(alertes()).toEqual([]);
  });

  test('after a sale with a ready printer and auto print the ticket is sent at once', async () => {
    const impression = enAttente();
    repondre(coeur({ print_sale: () => impression.promesse }));
    await monter(h(Vendre, { etat: etatVente({ printer_ready: true, auto_print: true }), correction: null, onFin: () => {} }));
    await appuyer(/^Bissap/);
    await appuyer('Encaisser');
    await appuyer('Mobile Money', dialogue('Encaisser'));
    expect(envoyes('print_sale')).toEqual([{ uuid: envoyes('checkout')[0].uuid }]);
    expect(texte()).toContain('Envoi à l’imprimante…');
    impression.rejeter({ code: 'printer', message: 'L\'imprimante ne répond pas.' });
    await vider();
    expect(texte()).toContain('L\'imprimante ne répond pas.');
    expect(texte()).not.toContain('À rendre');
  });

  test('selling not allowed disables paying; the manager level offers the approval', async () => {
    repondre({ ...coeur(), allow_offline: () => null });
    const etat = etatVente({ selling: { allowed: false, level: 'manager', message: 'Hors ligne depuis 3 jours : un responsable doit autoriser.' } });
    await monter(h(Vendre, { etat, correction: null, onFin: () => {} }));
    await appuyer(/^Bissap/);
    expect(total()).toBe('500 F');
    expect(bouton('Encaisser').disabled).toBe(true);
    await appuyer('PIN du responsable');
    await taper('123456', dialogue('Continuer hors ligne'));
    expect(envoyes('allow_offline')).toEqual([{ managerId: 9, pin: '123456' }]);
    expect(dialogue('Continuer hors ligne')).toBeNull();
  });

  test('an article with a quick pick is added by one touch of its option', async () => {
    repondre(coeur());
    await monter(h(Vendre, { etat: etatVente(), correction: null, onFin: () => {} }));
    await appuyer(/^Thiéboudienne/);
    await appuyer(/^Poisson braisé/, dialogue('Thiéboudienne'));
    expect(dialogue('Thiéboudienne')).toBeNull();
    expect(envoyes('quote').at(-1).cart).toEqual([{ product_id: 4, quantity: '1', formula_id: null, options: [102], from_sale: null }]);
  });

  test('a mandatory group keeps "À l’unité" and the formulas disabled until chosen', async () => {
    repondre(coeur());
    await monter(h(Vendre, { etat: etatVente(), correction: null, onFin: () => {} }));
    await appuyer(/^Yassa poulet/);
    const d = dialogue('Yassa poulet');
    expect(bouton(/À l’unité/, d).disabled).toBe(true);
    expect(bouton(/Menu midi/, d).disabled).toBe(true);
    expect(texte()).toContain('2 unités');
    expect(texte()).toContain('obligatoire • jusqu’à 2');
    await appuyer(/^Alloco/, d); // out of stock, still chosen
    await appuyer(/^Riz/, d);
    await appuyer(/^Frites/, d); // a third is ignored
    await appuyer(/Menu midi/, d);
    expect(envoyes('quote').at(-1).cart).toEqual([{ product_id: 5, quantity: '1', formula_id: 20, options: [113, 111], from_sale: null }]);
  });

  test('an article with a min 1 max 2 group and no formula says what to choose', async () => {
    const a = article(9, 'Salade', 1000, { option_groups: [groupe(1, 'Sauce Maison', 1, 2, [option(11, 'Vinaigrette'), option(12, 'Moutarde', 100)])] });
    repondre(coeur({ catalog: () => [a] }));
    await monter(h(Vendre, { etat: etatVente(), correction: null, onFin: () => {} }));
    await appuyer(/^Salade/);
    const d = dialogue('Salade');
    expect(bouton('Choisir : sauce maison', d).disabled).toBe(true);
    expect(texte()).toContain('+100 F');
    expect(texte()).toContain('inclus');
    await appuyer(/^Vinaigrette/, d);
    expect(bouton('Ajouter', d).disabled).toBe(false);
  });

  test('correction: kept lines carry their index, a new one null; emptying asks for a cancellation', async () => {
    repondre({ ...coeur(), modify_sale: ({ uuid }) => vente({ uuid, number: 'ABC-000004', correction: 'erreur' }) });
    const corrigee = vente({ uuid: 'v-4', number: 'ABC-000004', lines: [
      { label: 'Bissap', product_id: 1, quantity: '2', subtotal: '1000' },
      { label: 'Café touba', product_id: 2, quantity: '1.5', subtotal: '450' },
    ] });
    let fin = 0;
    await monter(h(Vendre, { etat: etatVente(), correction: corrigee, onFin: () => (fin += 1) }));
    expect(texte()).toContain('Correction de la vente ABC-000004.');
    expect(boutons(/Vider/)).toEqual([]);
    expect(texte()).toContain('1.5');
    await appuyer(/^Bissap/);
    const retirer = boutons('Retirer');
    await appuyer('Retirer', retirer[0].closest('li'));
    expect(envoyes('quote').at(-1)).toEqual({
      cart: [
        { product_id: 2, quantity: '1.5', formula_id: null, options: [], from_sale: 1 },
        { product_id: 1, quantity: '1', formula_id: null, options: [], from_sale: null },
      ],
      sale: 'v-4',
    });
    await appuyer('Enregistrer la correction');
    await appuyer('Carte bancaire', dialogue('Nouveau paiement'));
    expect(dialogue('Nouveau paiement')).toBeNull();
    const d = dialogue('Corriger ABC-000004');
    await saisir(d.querySelector('input'), 'erreur de quantité');
    await taper('111111', d);
    expect(envoyes('modify_sale')).toEqual([{
      uuid: 'v-4',
      cart: envoyes('quote').at(-1).cart,
      payment: { method: 'card', cash_received: null, shown_total: '950' },
      manager: { membership_id: 9, pin: '111111', reason: 'erreur de quantité' },
    }]);
    expect(fin).toBe(1);
  });

  test('correction: a refused approval keeps the dialog; emptying the cart disables saving', async () => {
    repondre({ ...coeur(), modify_sale: () => { throw { code: 'reason', message: 'Précisez le motif de la correction.' }; } });
    const corrigee = vente({ uuid: 'v-4', number: 'ABC-000004' });
    await monter(h(Vendre, { etat: etatVente(), correction: corrigee, onFin: () => {} }));
    await appuyer('Enregistrer la correction');
    await appuyer('Espèces', dialogue('Nouveau paiement'));
    await taper('111111', dialogue('Corriger ABC-000004'));
    expect(alertes()).toEqual(['Précisez le motif de la correction.']);
    expect(dialogue('Corriger ABC-000004')).not.toBeNull();
    await appuyer('Fermer', dialogue('Corriger ABC-000004'));
    await appuyer('Retirer');
    expect(texte()).toContain('Pour tout retirer, annulez plutôt la vente.');
    expect(bouton('Enregistrer la correction').disabled).toBe(true);
  });

  test('a category missing from the next list is cleared with its sub-category', async () => {
    let categories = categoriesRestaurant();
    repondre(coeur({ categories: () => categories }));
    await monter(h(Vendre, { etat: etatVente(), correction: null, onFin: () => {} }));
    await appuyer('Plats');
    await appuyer('Grillades');
    expect(boutons(/^(Bissap|Dibi agneau)/).map((b) => b.textContent.slice(0, 5))).toEqual(['Dibi ']);
    expect(bouton('Tout : Plats')).toBeTruthy();
    categories = categories.filter((c) => c.name !== 'Plats' && c.name !== 'Grillades');
    await redessiner(h(Vendre, { etat: etatVente(), correction: null, onFin: () => {} }));
    expect(boutons(/^Tout : /)).toEqual([]);
    expect(bouton('Tous').getAttribute('aria-pressed')).toBe('true');
    expect(tuile('Bissap')).toBeTruthy();
  });
});

test('texts from the core are shown as text, never as markup', async () => {
  const piege = '<img src=x onerror="window.__pris=1">Jus';
  repondre(coeur({ catalog: () => [article(1, piege, 500)], quote: () => { throw { code: 'cart', message: '<b>Un article</b> du panier n\'est plus en vente : retirez-le.' }; } }));
  await monter(h(Vendre, { etat: etatVente({ selling: { allowed: true, level: 'warn', message: '<i>Hors ligne</i>' } }), correction: null, onFin: () => {} }));
  await appuyer(new RegExp(`^${piege.slice(0, 8)}`));
  expect(document.querySelectorAll('img, b, i')).toHaveLength(0);
  expect(texte()).toContain(piege);
  expect(alertes()).toEqual(['<b>Un article</b> du panier n\'est plus en vente : retirez-le.']);
  expect(texte()).toContain('<i>Hors ligne</i>');
});
