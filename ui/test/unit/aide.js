// Component tests over a fake bridge: each command answers from a table of
// handlers (a value, a thrown error object or text, or a pending promise),
// and every call is recorded.
import { render } from 'preact';
import { act } from 'preact/test-utils';

export const appels = [];
let table = {};

const rappels = new Map();
const ecoutes = new Set();
let suivant = 1;

// Emits the core's event "caisse" to every page subscription.
export function emettre() {
  for (const id of ecoutes) rappels.get(id)?.({ event: 'caisse', payload: null });
}

window.__CAISSE__ = {
  assetOrigin: 'asset://localhost',
  transformCallback(fn) {
    rappels.set(suivant, fn);
    return suivant++;
  },
  async invoke(nom, args) {
    if (nom === 'plugin:event|listen') {
      ecoutes.add(args.handler);
      return { ok: true, value: args.handler };
    }
    if (nom === 'plugin:event|unlisten') {
      ecoutes.delete(args.eventId);
      return { ok: true, value: null };
    }
    // Both ways go through JSON text, as over the real bridge: each answer is a new value.
    const copie = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));
    appels.push([nom, copie(args)]);
    const h = table[nom];
    if (!h) return { ok: true, value: null };
    try {
      return { ok: true, value: copie(await h(copie(args))) };
    } catch (e) {
      return { ok: false, error: copie(e) };
    }
  },
};

export function repondre(nouvelle) {
  table = nouvelle;
  appels.length = 0;
}

export const envoyes = (nom) => appels.filter(([n]) => n === nom).map(([, a]) => a);

// A promise settled by the test, to hold an answer back.
export function enAttente() {
  let resoudre;
  let rejeter;
  const promesse = new Promise((r, j) => {
    resoudre = r;
    rejeter = j;
  });
  return { promesse, resoudre, rejeter };
}

let racine = null;
export async function monter(vnode) {
  if (racine) await demonter();
  racine = document.createElement('div');
  document.body.appendChild(racine);
  await act(() => render(vnode, racine));
  await vider();
  return racine;
}

// Draws again into the same root: the component keeps its state and sees new properties.
export async function redessiner(vnode) {
  await act(() => render(vnode, racine));
  await vider();
}

export async function demonter() {
  if (!racine) return;
  await act(() => render(null, racine));
  racine.remove();
  racine = null;
}

// Lets pending answers and the renders they cause run (works under fake timers too).
export async function vider() {
  for (let k = 0; k < 4; k++) {
    await act(async () => {
      for (let i = 0; i < 20; i++) await Promise.resolve();
    });
  }
}

const nomAccessible = (el) => (el.getAttribute('aria-label') ?? el.textContent).replace(/\s+/g, ' ').trim();

export function boutons(nom, dans = document.body) {
  return [...dans.querySelectorAll('button')].filter((b) => (nom instanceof RegExp ? nom.test(nomAccessible(b)) : nomAccessible(b) === nom));
}

export function bouton(nom, dans = document.body) {
  const trouves = boutons(nom, dans);
  if (trouves.length !== 1) throw new Error(`${trouves.length} buttons named ${nom}: ${[...dans.querySelectorAll('button')].map(nomAccessible).join(' | ')}`);
  return trouves[0];
}

export async function cliquer(el) {
  await act(() => {
    el.click();
  });
  await vider();
}

export async function appuyer(nom, dans) {
  await cliquer(bouton(nom, dans));
}

export async function taper(chiffres, dans) {
  for (const c of chiffres) await appuyer(c, dans);
}

export async function saisir(champ, valeur) {
  await act(() => {
    champ.value = valeur;
    champ.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await vider();
}

export async function changer(champ, valeur) {
  await act(() => {
    if (champ.type === 'checkbox') champ.checked = valeur;
    else champ.value = valeur;
    champ.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await vider();
}

export async function touche(key, cible = document.body) {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
  await act(() => {
    cible.dispatchEvent(e);
  });
  await vider();
  return e;
}

export const texte = () => document.body.textContent.replace(/\s+/g, ' ');
export const alertes = () => [...document.querySelectorAll('[role=alert]')].map((a) => a.textContent);
export const dialogue = (titre) =>
  [...document.querySelectorAll('[role=dialog]')].find((d) => document.getElementById(d.getAttribute('aria-labelledby'))?.textContent === titre) ?? null;
