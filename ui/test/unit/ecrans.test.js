import { h } from 'preact';
import { afterEach, describe, expect, test } from 'vitest';
import { alertes, appuyer, bouton, boutons, changer, demonter, dialogue, envoyes, monter, redessiner, repondre, saisir, taper, texte } from './aide.js';
import { etatVente, rapportZ, vente } from '../support/donnees.js';
import { Caisse, limiterPage, OuvrirCaisse, PointZ, Reglages, Ventes } from '../../src/ecrans.jsx';

afterEach(demonter);

describe('OuvrirCaisse', () => {
  test.each([
    ['', '0'],
    ['005', '5'],
  ])('digits %j open with %j', async (chiffres, envoye) => {
    repondre({ open_register: () => null });
    await monter(h(OuvrirCaisse));
    await taper(chiffres);
    await appuyer('Ouvrir la caisse');
    expect(envoyes('open_register')).toEqual([{ openingFloat: envoye }]);
  });

  test('a refusal shows the core message', async () => {
    repondre({ open_register: () => { throw { code: 'session', message: 'La caisse est déjà ouverte.' }; } });
    await monter(h(OuvrirCaisse));
    await appuyer('Ouvrir la caisse');
    expect(alertes()).toEqual(['La caisse est déjà ouverte.']);
  });
});

describe('Ventes', () => {
  const ventes = [
    vente({ uuid: 'v-2', number: 'ABC-000002', cancelled: true, correction: 'Annulée : erreur', total: '2500', lines: [{ label: 'Bissap', product_id: 1, quantity: '1.5', subtotal: '750' }, { label: 'Café touba', product_id: 2, quantity: '2', subtotal: '600' }] }),
    vente({ uuid: 'v-1', number: 'ABC-000001', correction: 'Modifiée : quantité', payment_label: 'Carte bancaire', cash_received: null, change: null, printed: true }),
  ];

  test('a cancelled sale: tag, struck total, no actions; a corrected one reads Modifiée', async () => {
    repondre({ sales: () => ventes });
    await monter(h(Ventes, { etat: etatVente(), onModifier: () => {} }));
    const [annulee, modifiee] = boutons(/^\d\d:\d\dABC/);
    expect(annulee.textContent).toContain('Annulée');
    expect(annulee.textContent).not.toContain('Modifiée');
    expect(annulee.textContent).toContain('1,5 × Bissap, 2 × Café touba');
    expect(annulee.querySelector('.line-through').textContent).toBe('2 500 F');
    expect(modifiee.textContent).toContain('Modifiée');
    expect(texte()).toContain('Touchez une vente pour la voir.');
    await appuyer(/ABC-000002/);
    expect(texte()).toContain('Reçu 2 000 F, rendu 500 F');
    expect(boutons('Modifier')).toEqual([]);
    expect(boutons('Annuler')).toEqual([]);
    expect(bouton(/Imprimer$/)).toBeTruthy();
    await appuyer(/ABC-000001/);
    expect(texte()).not.toContain('Reçu');
    expect(bouton(/Réimprimer$/)).toBeTruthy();
  });

  test('cancel with a manager PIN sends the reason and the restock box; the selection survives reloads', async () => {
    repondre({ sales: () => ventes.slice(1), cancel_sale: () => null, staff: () => [{ membership_id: 9, first_name: 'Moussa', role: '', can_correct: true, has_pin: true, locked: false }] });
    await monter(h(Ventes, { etat: etatVente(), onModifier: () => {} }));
    await appuyer(/ABC-000001/);
    await appuyer('Annuler');
    const d = dialogue('Annuler ABC-000001');
    const [motif, remettre] = d.querySelectorAll('input');
    expect(remettre.checked).toBe(true);
    await saisir(motif, 'le client a changé d’avis');
    await changer(remettre, false);
    await taper('222222', d);
    expect(envoyes('cancel_sale')).toEqual([{ uuid: 'v-1', manager: { membership_id: 9, pin: '222222', reason: 'le client a changé d’avis' }, restock: false }]);
    expect(dialogue('Annuler ABC-000001')).toBeNull();
    await redessiner(h(Ventes, { etat: etatVente(), onModifier: () => {} }));
    expect(envoyes('sales')).toHaveLength(2);
    expect(texte()).toContain('Carte bancaire');
  });
});

describe('PointZ', () => {
  test.each([
    ['-1500', 'Il manque 1 500 F'],
    ['250', 'Il y a 250 F en trop'],
    ['0', 'Aucun écart'],
  ])('difference %s reads %s', async (difference, lu) => {
    await monter(h(PointZ, { z: rapportZ({ difference }, { counted: '6500', closed_at: '2024-12-17T20:00:00Z', closed_by: 'Awa' }) }));
    expect(texte()).toContain(lu);
    expect(texte()).toContain('Espèces comptées');
  });

  test.each([
    [0, 'Total (0 vente)'],
    [1, 'Total (1 vente)'],
    [2, 'Total (2 ventes)'],
  ])('%i sales read %s', async (count, lu) => {
    const z = rapportZ();
    z.totals.count = count;
    await monter(h(PointZ, { z }));
    expect(texte()).toContain(lu);
    expect(texte()).not.toMatch(/Aucun écart|Il manque|en trop|Espèces comptées|Provisoire|Définitif/);
  });

  test('a closed session not yet final is provisional; cancelled sales are counted', async () => {
    const z = rapportZ({}, { closed_at: '2024-12-17T20:00:00Z', closed_by: 'Moussa' });
    z.totals.cancelled_count = 1;
    z.totals.cancelled_total = '1500';
    await monter(h(PointZ, { z }));
    expect(texte()).toMatch(/Ouverte \d\d\/12 \d\d:00 par Awa, clôturée \d\d\/12 \d\d:00 par Moussa/);
    expect(texte()).toContain('Ventes annulées (1)1 500 F');
    expect(texte()).toContain('Espèces (2)3 000 F');
    expect(texte()).toContain('Provisoire : des opérations ne sont pas encore confirmées par BALVO.');
  });
});

describe('Caisse', () => {
  const ferme = rapportZ({ final: true, difference: '0' }, { uuid: 's-0', closed_at: '2024-12-16T20:00:00Z', closed_by: 'Awa', counted: '8000' });

  test('no register session: "Caisse fermée", no z, the newest report unfolded', async () => {
    repondre({ recent_z: () => [ferme, rapportZ({}, { uuid: 's-old', closed_at: '2024-12-15T20:00:00Z' })] });
    await monter(h(Caisse, { etat: etatVente({ session: null }) }));
    expect(texte()).toContain('Caisse fermée');
    expect(texte()).toContain('Pour commencer un service, touchez « Vendre », puis comptez le fond de caisse.');
    expect(envoyes('z')).toEqual([]);
    const plis = [...document.querySelectorAll('[aria-expanded]')].map((b) => b.getAttribute('aria-expanded'));
    expect(plis).toEqual(['true', 'false']);
    expect(texte()).toContain('✓ Définitif : BALVO a tout reçu.');
    expect(texte()).toMatch(/15\/12 \d\d:00 • provisoire/);
  });

  test('closing: disabled until a digit, "0" is sent, a failure shows in the dialog only', async () => {
    let reponse = () => { throw { code: 'no_session', message: 'Ouvrez d\'abord la caisse.' }; };
    repondre({ z: () => rapportZ(), recent_z: () => [ferme], close_register: () => reponse() });
    await monter(h(Caisse, { etat: etatVente() }));
    expect(texte()).toContain('Caisse ouverte');
    expect(envoyes('z')).toEqual([{ session: null }]);
    expect(document.querySelector('[aria-expanded]').getAttribute('aria-expanded')).toBe('false');
    await appuyer('Clôturer la caisse');
    const d = dialogue('Clôturer la caisse');
    expect(bouton('Clôturer', d).disabled).toBe(true);
    await taper('0', d);
    expect(bouton('Clôturer', d).disabled).toBe(false);
    await appuyer('Clôturer', d);
    expect(envoyes('close_register')).toEqual([{ counted: '0' }]);
    expect(alertes()).toEqual(['Ouvrez d\'abord la caisse.']);
    reponse = () => rapportZ();
    await appuyer('Clôturer', d);
    expect(dialogue('Clôturer la caisse')).toBeNull();
  });
});

describe('Reglages', () => {
  const stockee = { kind: 'windows', target: 'Ancienne', width: 42, codepage: 19, drawer: false, auto_print: true };

  test('a saved printer missing from the list stays last; "Aucune" empties the target and hides the test ticket', async () => {
    repondre({ printer: () => stockee, printers: () => ['TM-T20', 'Bureau'], set_printer: () => null });
    await monter(h(Reglages, { etat: etatVente() }));
    const choix = document.querySelector('select');
    expect([...choix.options].map((o) => [o.value, o.textContent])).toEqual([
      ['none', 'Aucune'], ['w:TM-T20', 'TM-T20'], ['w:Bureau', 'Bureau'], ['w:Ancienne', 'Ancienne'], ['network', 'Imprimante réseau (adresse IP)'],
    ]);
    expect(choix.value).toBe('w:Ancienne');
    expect(bouton(/Ticket d’essai/)).toBeTruthy();
    await changer(choix, 'none');
    expect(boutons(/Ticket d’essai/)).toEqual([]);
    await appuyer('Enregistrer');
    expect(envoyes('set_printer')).toEqual([{ printer: { ...stockee, kind: 'none', target: '' } }]);
    expect(texte()).toContain('Réglages enregistrés');
    await changer(document.querySelectorAll('input[type=checkbox]')[1], true);
    expect(texte()).not.toContain('Réglages enregistrés');
  });

  test('network address trimmed, code page held within 0–255, the test ticket sends the unsaved form', async () => {
    repondre({ printer: () => stockee, printers: () => [] });
    await monter(h(Reglages, { etat: etatVente() }));
    await changer(document.querySelector('select'), 'network');
    await saisir(document.querySelector('input[placeholder="192.168.1.50"]'), ' 127.0.0.1:9100 ');
    const page = document.querySelector('input[type=number]');
    await saisir(page, '300');
    await appuyer(/Ticket d’essai/);
    expect(envoyes('print_test').at(-1)).toEqual({ printer: { ...stockee, kind: 'network', target: '127.0.0.1:9100', codepage: 255 } });
    await saisir(page, '');
    await changer(document.querySelectorAll('select')[1], '32');
    await appuyer(/Ticket d’essai/);
    expect(envoyes('print_test').at(-1).printer).toMatchObject({ codepage: 0, width: 32 });
    expect(envoyes('set_printer')).toEqual([]);
    expect([limiterPage('12'), limiterPage('-4'), limiterPage('abc'), limiterPage('256')]).toEqual([12, 0, 0, 255]);
  });

  test('the till facts', async () => {
    repondre({ printer: () => stockee, printers: () => [] });
    await monter(h(Reglages, { etat: etatVente({ sync: { status: 'offline', pending: 4, quarantined: 0, minutes_offline: 3, last_sync_at: null, problem: 'BALVO ne répond pas.' } }) }));
    expect(texte()).toContain('Caisse 1 (ABC) • Le Baobab');
    expect(texte()).toContain('Serveur : https://bo.example');
    expect(texte()).toContain('Dernière synchronisation : jamais • BALVO ne répond pas.');
    expect(texte()).toContain('Opérations en attente d’envoi : 4');
    expect(texte()).toContain('Version 0.2.0');
  });
});
