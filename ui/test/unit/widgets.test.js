import { afterEach, describe, expect, test } from 'vitest';
import { alertes, appuyer, bouton, demonter, dialogue, enAttente, envoyes, monter, repondre, taper, texte, touche, vider } from './aide.js';
import { EtatSynchro } from '../../src/Entete.jsx';
import { dureeHorsLigne, formaterDateHeure, formaterMontant, formaterQuantite, lireQuantite } from '../../src/outils.js';
import { Fenetre, PaveMontant, PavePin, PinResponsable } from '../../src/widgets.jsx';
import { h } from 'preact';
import { useState } from 'preact/hooks';

afterEach(demonter);

describe('formatters', () => {
  test.each([
    ['0', '0'], ['999', '999'], ['1000', '1 000'], ['1500', '1 500'], ['1500000', '1 500 000'],
    ['-1500', '-1 500'], ['-250000', '-250 000'], ['9999999999', '9 999 999 999'],
  ])('formaterMontant(%s) = %s', (entree, sortie) => expect(formaterMontant(entree)).toBe(sortie));

  test.each([
    [0, 'un instant'], [59, '59 min'], [60, '1 h'], [2879, '47 h'], [2880, '2 jours'], [4319, '2 jours'], [28800000, '20000 jours'],
  ])('dureeHorsLigne(%s) = %s', (minutes, sortie) => expect(dureeHorsLigne(minutes)).toBe(sortie));

  test('quantities: shown with a comma, read into whole hundredths', () => {
    expect(['2', '1.5', '0.25'].map(formaterQuantite)).toEqual(['2', '1,5', '0,25']);
    expect(['2', '1.5', '0.25', '3.1', '1234567890.12', '-0.5'].map(lireQuantite)).toEqual([200, 150, 25, 310, 123456789012, -50]);
  });

  test('date and time without year, two digits each', () => {
    expect(formaterDateHeure('2024-03-05T07:04:00Z')).toMatch(/^05\/03 \d\d:04$/);
  });
});

function PinHote({ rejeter }) {
  const [occupe, setOccupe] = useState(false);
  return h(PavePin, {
    occupe,
    onPin: (pin) => {
      window.__pins.push(pin);
      setOccupe(true);
      rejeter.promesse.then(() => setOccupe(false), () => setOccupe(false));
    },
  });
}

const points = () => document.querySelector('[aria-label$="chiffres sur 6"]').getAttribute('aria-label');

describe('PavePin', () => {
  test('six digits are handed over once, a seventh is ignored, and a refused PIN clears the pad', async () => {
    window.__pins = [];
    const verdict = enAttente();
    await monter(h(PinHote, { rejeter: verdict }));
    await taper('1234567');
    expect(window.__pins).toEqual(['123456']);
    expect(points()).toBe('6 chiffres sur 6');
    expect(texte()).toContain('Vérification…');
    await appuyer('1'); // ignored while the check runs
    verdict.rejeter(new Error('non'));
    await vider();
    expect(points()).toBe('0 chiffres sur 6');
    expect(texte()).not.toContain('Vérification…');
  });

  test('the keyboard drives the pad, except keys typed into a text field', async () => {
    window.__pins = [];
    await monter(h('div', null, h('input', { id: 'champ' }), h(PinHote, { rejeter: enAttente() })));
    await touche('4');
    await touche('2');
    await touche('Backspace');
    expect(points()).toBe('1 chiffres sur 6');
    await touche('9', document.getElementById('champ'));
    expect(points()).toBe('1 chiffres sur 6');
  });
});

function MontantHote() {
  const [v, setV] = useState('');
  return h(PaveMontant, { valeur: v, onChange: setV, onValider: () => window.__valide.push(v) });
}

test('PaveMontant: leading zeros go, nine digits at most, Enter validates', async () => {
  window.__valide = [];
  await monter(h(MontantHote));
  await taper('005');
  expect(texte()).toContain('5 FCFA');
  await taper('123456789');
  expect(texte()).toContain('512 345 678 FCFA');
  const e = await touche('Enter');
  expect(window.__valide).toEqual(['512345678']);
  expect(e.defaultPrevented).toBe(true);
  await appuyer('Effacer');
  expect(texte()).toContain('0 FCFA');
  await taper('0');
  await taper('0');
  expect(texte()).toContain('0 FCFA');
});

const membre = (id, nom, can_correct, has_pin) => ({ membership_id: id, first_name: nom, role: '', can_correct, has_pin, locked: false });

describe('PinResponsable', () => {
  test('one manager with a PIN is chosen at once and a refusal shows the core message', async () => {
    repondre({ staff: () => [membre(1, 'Awa', false, true), membre(2, 'Moussa', true, true), membre(3, 'Fatou', true, false)] });
    const recus = [];
    await monter(h(PinResponsable, { message: 'Un responsable confirme avec son PIN.', onPin: async (id, pin) => { recus.push([id, pin]); throw { code: 'pin', message: 'PIN incorrect.' }; } }));
    expect(bouton('Moussa').getAttribute('aria-pressed')).toBe('true');
    expect(texte()).not.toContain('Awa');
    await taper('123456');
    expect(recus).toEqual([[2, '123456']]);
    expect(alertes()).toEqual(['PIN incorrect.']);
    expect(points()).toBe('0 chiffres sur 6');
  });

  test('with two managers none is chosen: the dots stay and a choice is asked for', async () => {
    repondre({ staff: () => [membre(2, 'Moussa', true, true), membre(4, 'Khady', true, true)] });
    const recus = [];
    await monter(h(PinResponsable, { onPin: async (...a) => recus.push(a) }));
    await taper('123456');
    expect(recus).toEqual([]);
    expect(alertes()).toEqual(['Choisissez d’abord le responsable.']);
    expect(points()).toBe('6 chiffres sur 6');
  });

  test('no manager with a PIN shows how to get one', async () => {
    repondre({ staff: () => [membre(1, 'Awa', false, true)] });
    await monter(h(PinResponsable, { onPin: async () => {} }));
    expect(alertes()).toEqual(['Aucun responsable n’a encore de PIN sur cette caisse. Il doit d’abord se connecter avec son ID employé.']);
  });
});

test('Fenetre: Escape anywhere closes, a press on the dark layer does not', async () => {
  let fermetures = 0;
  await monter(h(Fenetre, { titre: 'Corriger ABC-000001', onFermer: () => (fermetures += 1) }, h('p', null, 'corps')));
  const d = dialogue('Corriger ABC-000001');
  expect(d.getAttribute('aria-modal')).toBe('true');
  expect(document.activeElement).toBe(d);
  d.parentElement.click();
  expect(fermetures).toBe(0);
  await touche('Escape', document.body);
  expect(fermetures).toBe(1);
  await appuyer('Fermer');
  expect(fermetures).toBe(2);
});

const sync = (plus) => ({ status: 'online', pending: 0, quarantined: 0, minutes_offline: 0, last_sync_at: null, problem: '', ...plus });

describe('EtatSynchro', () => {
  test.each([
    [{}, 'En ligne'],
    [{ status: 'pending', pending: 3 }, '3 en attente'],
    [{ status: 'offline', minutes_offline: 125 }, 'Hors ligne depuis 2 h'],
    [{ status: 'offline', minutes_offline: 3000, pending: 2 }, 'Hors ligne depuis 2 jours • 2 en attente'],
    [{ status: 'stopped', pending: 1 }, 'Synchronisation arrêtée • 1 en attente'],
  ])('%o reads %s', async (plus, lu) => {
    await monter(h(EtatSynchro, { sync: sync(plus) }));
    const chip = bouton(`${lu}. Synchroniser maintenant`);
    expect(chip.textContent).toBe(lu);
    expect(chip.title).toBe('Synchroniser maintenant');
    expect(texte()).not.toContain('À traiter');
  });

  test('the badge, the problem as tooltip, and the busy chip while sync_now runs', async () => {
    const passe = enAttente();
    repondre({ sync_now: () => passe.promesse });
    await monter(h(EtatSynchro, { sync: sync({ status: 'offline', quarantined: 2, problem: 'BALVO ne répond pas.' }) }));
    expect(texte()).toContain('À traiter : 2, prévenez le gérant');
    const chip = bouton(/Synchroniser maintenant$/);
    expect(chip.title).toBe('BALVO ne répond pas.');
    await appuyer(/Synchroniser maintenant$/);
    expect(chip.disabled).toBe(true);
    expect(chip.textContent).toBe('Synchronisation…');
    expect(envoyes('sync_now')).toEqual([{}]);
    passe.rejeter({ code: 'network', message: 'x' });
    await vider();
    expect(chip.disabled).toBe(false);
    expect(chip.textContent).toBe('Hors ligne depuis un instant');
  });

  test.each(['online', 'pending', 'offline', 'stopped'])('a pass under way turns the %s icon itself', async (status) => {
    const passe = enAttente();
    repondre({ sync_now: () => passe.promesse });
    await monter(h(EtatSynchro, { sync: sync({ status, pending: status === 'pending' ? 1 : 0 }) }));
    const chip = bouton(/Synchroniser maintenant$/);
    const icones = () => [...chip.querySelectorAll('svg')];
    const auRepos = icones().map((s) => s.innerHTML);
    expect(auRepos).toHaveLength(1);
    expect(icones()[0].classList.contains('animate-spin')).toBe(false);
    await appuyer(/Synchroniser maintenant$/);
    expect(icones().map((s) => s.innerHTML)).toEqual(auRepos);
    expect(icones()[0].classList.contains('animate-spin')).toBe(true);
    passe.resoudre(null);
    await vider();
    expect(icones()[0].classList.contains('animate-spin')).toBe(false);
  });
});
