import { h } from 'preact';
import { act } from 'preact/test-utils';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { bouton, demonter, envoyes, monter, redessiner, repondre, saisir, vider } from './aide.js';
import { article, etatVente } from '../support/donnees.js';
import { GrilleFenetree, MARGE, plageRangees } from '../../src/grille.jsx';
import { clesRecherche, filtrerArticles, garderSiEgal, memesDonnees, Vendre } from '../../src/Vendre.jsx';

// jsdom lays nothing out: rows get a height, the scrolling view a height, and
// the style sheet four columns, as a browser would give them.
const PAS = 100;
const HAUTEUR_VUE = 250;
const proprietes = ['getBoundingClientRect', 'clientHeight'];
const avant = {};
beforeAll(() => {
  for (const p of proprietes) avant[p] = Object.getOwnPropertyDescriptor(HTMLElement.prototype, p);
  const rectangle = Element.prototype.getBoundingClientRect;
  HTMLElement.prototype.getBoundingClientRect = function getBoundingClientRect() {
    if (this.dataset.rangee === undefined) return rectangle.call(this);
    return { x: 0, y: 0, top: 0, left: 0, right: 40, bottom: PAS, width: 40, height: PAS };
  };
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
    configurable: true,
    get() {
      return this.classList.contains('vue-test') || this.classList.contains('overflow-y-auto') ? HAUTEUR_VUE : 0;
    },
  });
  const style = document.createElement('style');
  style.id = 'colonnes-test';
  style.textContent = '.rangee-test, .grid-cols-tuiles { grid-template-columns: 10px 10px 10px 10px; }';
  document.head.appendChild(style);
});
afterAll(() => {
  for (const p of proprietes) {
    if (avant[p]) Object.defineProperty(HTMLElement.prototype, p, avant[p]);
    else delete HTMLElement.prototype[p];
  }
  document.getElementById('colonnes-test').remove();
});
afterEach(demonter);

const nombres = (n) => Array.from({ length: n }, (_, i) => i);
const dessiner = (i) => h('button', { key: i, type: 'button' }, `n${i}`);
const cle = (i) => i;
const grille = (elements) => h(GrilleFenetree, { elements, cle, dessiner, classe: 'vue-test', classeRangee: 'rangee-test' });
const vue = () => document.querySelector('.vue-test');
const dessines = () => [...document.querySelectorAll('.vue-test button')].map((b) => Number(b.textContent.slice(1)));
const blancs = () => [...vue().children].filter((e) => e.dataset.rangee === undefined).map((e) => e.style.height);

async function defiler(haut) {
  await act(() => {
    vue().scrollTop = haut;
    vue().dispatchEvent(new Event('scroll'));
  });
  await vider();
}

describe('rows to draw', () => {
  test.each([
    // haut, hauteur, pas, rangées, attendu
    [0, 250, 100, 25, [0, 5]],
    [1000, 250, 100, 25, [8, 15]],
    [2400, 250, 100, 25, [22, 25]],
    [150, 250, 100, 3, [0, 3]],
    [0, 250, 100, 0, [0, 0]],
    [5000, 250, 100, 10, [10, 10]],
  ])('offset %i, view %i, pitch %i, %i rows', (haut, hauteur, pas, rangees, attendu) => {
    expect(plageRangees(haut, hauteur, pas, rangees)).toEqual(attendu);
  });
});

describe('windowed grid', () => {
  test.each([
    // scroll offset, first and last element drawn, blank space above and below
    [0, 0, 19, ['2000px']],
    [1000, 32, 59, ['800px', '1000px']],
    [2400, 88, 99, ['2200px']],
  ])('scrolled to %i px, draws the rows in view and %i more above and below', async (haut, premier, dernier, vides) => {
    await monter(grille(nombres(100)));
    await defiler(haut);
    expect(dessines()).toEqual(nombres(dernier - premier + 1).map((i) => i + premier));
    expect(blancs()).toEqual(vides);
    // Each drawn row holds the next four elements.
    for (const r of vue().querySelectorAll('[data-rangee]')) {
      const debut = Number(r.dataset.rangee) * 4;
      expect([...r.children].map((b) => b.textContent)).toEqual(nombres(Math.min(4, 100 - debut)).map((i) => `n${debut + i}`));
    }
  });

  test('the blank space keeps the whole list height, whatever is drawn', async () => {
    await monter(grille(nombres(100)));
    for (const haut of [0, 700, 1300, 2400]) {
      await defiler(haut);
      const dessinees = vue().querySelectorAll('[data-rangee]').length;
      const blanc = blancs().reduce((s, x) => s + parseFloat(x), 0);
      expect(blanc + dessinees * PAS).toBe(25 * PAS);
    }
  });

  test('a shorter list draws its own rows from the offset the view keeps', async () => {
    await monter(grille(nombres(100)));
    await defiler(1000);
    await redessiner(grille(nombres(30)));
    // 8 rows: the view is past their end, the last rows are drawn.
    await defiler(550);
    expect(dessines()).toEqual(nombres(30).slice(12));
    expect(MARGE).toBe(2);
  });

  test('the focused element keeps its row while scrolled away, and loses it once the focus leaves', async () => {
    await monter(grille(nombres(400)));
    const premier = bouton('n1');
    await act(() => premier.focus());
    await defiler(5000);
    expect(document.activeElement).toBe(premier);
    expect(premier.isConnected).toBe(true);
    expect(dessines().slice(0, 5)).toEqual([0, 1, 2, 3, 48 * 4]);
    // The row kept stays in its place: blank space between it and the rows in view.
    expect(blancs()).toEqual([`${(48 - 1) * PAS}px`, `${(100 - 55) * PAS}px`]);
    await act(() => premier.blur());
    await vider();
    await defiler(5010);
    expect(dessines()[0]).toBe(48 * 4);
    expect(premier.isConnected).toBe(false);
    // Below the rows in view as well.
    const bas = bouton('n217');
    await act(() => bas.focus());
    await defiler(0);
    expect(document.activeElement).toBe(bas);
    expect(dessines().slice(-5)).toEqual([19, 216, 217, 218, 219]);
    expect(blancs()).toEqual([`${(54 - 5) * PAS}px`, `${(100 - 55) * PAS}px`]);
  });

  test('nothing laid out: the first elements are drawn', async () => {
    await monter(h(GrilleFenetree, { elements: nombres(500), cle, dessiner, classe: 'vue-test', classeRangee: 'sans-colonnes' }));
    expect(dessines()).toEqual(nombres(48));
  });
});

describe('search keys', () => {
  test.each([
    ['a new name is normalised', [article(1, 'Crème Brûlée', 1)], new Map(), ['creme brulee']],
    ['a name met before takes its known key', [article(1, 'Café', 1)], new Map([['Café', 'connu']]), ['connu']],
    ['the same name twice is normalised once', [article(1, 'Thé', 1), article(2, 'Thé', 1)], new Map(), ['the', 'the']],
  ])('%s', (_, articles, connues, attendu) => {
    const { cles, parNom } = clesRecherche(articles, connues);
    expect(cles).toEqual(attendu);
    expect([...parNom.keys()]).toEqual([...new Set(articles.map((a) => a.name))]);
  });

  test('keys are asked for only when a search is typed', () => {
    const articles = [article(1, 'Gin tonic', 1), article(2, 'Bissap', 1, { category: 'Jus' })];
    let demandes = 0;
    const cles = () => {
      demandes += 1;
      return clesRecherche(articles).cles;
    };
    expect(filtrerArticles(articles, '', [], null, cles)).toBe(articles);
    expect(filtrerArticles(articles, '  ', [{ name: 'Jus', parent: null }], 'Jus', cles).map((a) => a.id)).toEqual([2]);
    expect(demandes).toBe(0);
    expect(filtrerArticles(articles, 'GIN', [], 'Jus', cles).map((a) => a.id)).toEqual([1]);
    expect(demandes).toBe(1);
  });
});

describe('equality of values read from JSON', () => {
  test.each([
    [null, null, true],
    [{ a: null }, { a: null }, true],
    [[1, 'x', { b: [true, false] }], [1, 'x', { b: [true, false] }], true],
    [{ a: 1, b: 2 }, { b: 2, a: 1 }, true],
    ['1', 1, false],
    [null, {}, false],
    [{}, null, false],
    [[], {}, false],
    [{}, [], false],
    [{ a: 1 }, { a: 1, b: 2 }, false],
    [{ a: 1, b: 2 }, { a: 1 }, false],
    [{ a: null }, { b: null }, false],
    [[1, 2], [1, 2, 3], false],
    [[{ a: [1] }], [{ a: [2] }], false],
    [{ a: { b: { c: 'x' } } }, { a: { b: { c: 'y' } } }, false],
  ])('%j and %j: %s', (a, b, attendu) => {
    expect(memesDonnees(a, b)).toBe(attendu);
    expect(memesDonnees(b, a)).toBe(attendu);
  });
});

describe('an equal reply keeps the list shown', () => {
  const liste = () => [article(1, 'Bissap', 500, { option_groups: [{ id: 1, name: 'Sucre', min: 0, max: 1, options: [{ id: 2, name: 'Peu', extra_price: '0', out: false }] }] }), article(2, 'Café', 300)];
  test.each([
    ['the same list', (l) => l, true],
    ['another stock', (l) => [l[0], { ...l[1], stock: '4' }], false],
    ['an option deep inside', (l) => [{ ...l[0], option_groups: [{ ...l[0].option_groups[0], options: [{ ...l[0].option_groups[0].options[0], out: true }] }] }, l[1]], false],
    ['one article fewer', (l) => l.slice(1), false],
  ])('%s', (_, changer, garde) => {
    const shown = liste();
    const reponse = changer(JSON.parse(JSON.stringify(shown)));
    expect(garderSiEgal(shown, reponse) === shown).toBe(garde);
    expect(garderSiEgal(shown, reponse)).toEqual(reponse);
  });
});

describe('selling screen with a large catalogue', () => {
  const MOTS = ['Gin tonic', 'Bissap', 'Café touba', 'Gingembre frais', 'Thé vert'];
  const catalogue = () => nombres(2000).map((i) => article(i + 1, `${MOTS[i % MOTS.length]} ${i + 1}`, 100 + i));
  const tuiles = () => [...document.querySelectorAll('.grid-cols-tuiles > button')];
  const nom = (tuile) => tuile.querySelector('span').textContent;
  const coeur = (plus = {}) => ({
    catalog: () => catalogue(),
    categories: () => [{ name: 'Boissons', parent: null }],
    quote: ({ cart }) => ({ lines: cart.map(() => ({ label: 'x', subtotal: '100' })), total: String(100 * cart.length) }),
    ...plus,
  });

  test('draws a screenful of the 2,000 tiles; a search draws the matching ones only', async () => {
    repondre(coeur());
    await monter(h(Vendre, { etat: etatVente(), correction: null, onFin: () => {} }));
    expect(tuiles().map(nom)).toEqual(catalogue().slice(0, 20).map((a) => a.name));
    await saisir(document.querySelector('input[type=search]'), 'gin');
    const noms = tuiles().map(nom);
    expect(noms).toHaveLength(20);
    expect(noms.every((n) => /^(Gin tonic|Gingembre frais) \d+$/.test(n))).toBe(true);
    expect(noms.slice(0, 3)).toEqual(['Gin tonic 1', 'Gingembre frais 4', 'Gin tonic 6']);
    // 800 matches in rows of four: 200 rows, 5 drawn, the rest blank.
    const blanc = [...document.querySelector('.overflow-y-auto').children].filter((e) => e.dataset.rangee === undefined);
    expect(blanc.map((e) => e.style.height)).toEqual([`${195 * PAS}px`]);
    await saisir(document.querySelector('input[type=search]'), 'gingembre 1999');
    expect(tuiles().map(nom)).toEqual(['Gingembre frais 1999']);
  });

  test('a new state with an equal catalogue redraws no tile but quotes the cart again', async () => {
    repondre(coeur());
    const etat = etatVente();
    await monter(h(Vendre, { etat, correction: null, onFin: () => {} }));
    await act(() => tuiles().find((t) => nom(t) === 'Bissap 2').click());
    await vider();
    const avantTuiles = tuiles();
    const changements = [];
    const observateur = new MutationObserver((m) => changements.push(...m));
    observateur.observe(document.querySelector('.overflow-y-auto'), { subtree: true, childList: true, attributes: true, characterData: true });
    const devis = envoyes('quote').length;
    await redessiner(h(Vendre, { etat: { ...etat }, correction: null, onFin: () => {} }));
    expect(envoyes('catalog')).toHaveLength(2);
    expect(envoyes('quote')).toHaveLength(devis + 1);
    await vider();
    expect(observateur.takeRecords().concat(changements)).toEqual([]);
    expect(tuiles()).toEqual(avantTuiles);
    expect(tuiles().every((t, i) => t === avantTuiles[i])).toBe(true);
  });

  test('a new state with a changed catalogue draws the change', async () => {
    let liste = catalogue();
    repondre(coeur({ catalog: () => liste }));
    const etat = etatVente();
    await monter(h(Vendre, { etat, correction: null, onFin: () => {} }));
    const cafe = () => tuiles().find((t) => nom(t) === 'Café touba 3');
    expect(cafe().textContent).toContain('Service');
    liste = liste.map((a) => (a.id === 3 ? { ...a, stock: '7', stock_state: 'ok' } : a));
    await redessiner(h(Vendre, { etat: { ...etat }, correction: null, onFin: () => {} }));
    expect(cafe().textContent).toContain('Stock : 7');
  });
});
