import { beforeEach, describe, expect, test } from 'vitest';

// The window's bridge, faked: records each call and answers from a queue.
const appels = [];
let reponse = { ok: true, value: null };
window.__CAISSE__ = {
  assetOrigin: 'asset://localhost',
  transformCallback: () => 7,
  invoke: async (cmd, args) => {
    appels.push([cmd, args]);
    return typeof reponse === 'function' ? reponse(cmd, args) : reponse;
  },
};
const { commandes, ecouterCaisse, lireErreur, panierPourEnvoi, texteQuantite, urlPhoto } = await import('../../src/commandes.js');

beforeEach(() => {
  appels.length = 0;
  reponse = { ok: true, value: null };
});

const ligne = { product_id: 3, quantity: 150, formula_id: null, options: [2] };
const envoyee = { product_id: 3, quantity: '1.5', formula_id: null, options: [2] };
const paiement = { method: 'cash', cash_received: '2000', shown_total: '1500' };
const responsable = { membership_id: 9, pin: '123456', reason: 'erreur' };
const imprimante = { kind: 'network', target: '127.0.0.1:9100' };

test.each([
  ['etat', [], 'state', {}],
  ['relier', ['https://b.example', 'ABCD-2345'], 'pair', { server: 'https://b.example', code: 'ABCD-2345' }],
  ['employes', [], 'staff', {}],
  ['entrerPin', [12, '123456'], 'login_pin', { membershipId: 12, pin: '123456' }],
  ['connexion', ['a@b.c', 'E1'], 'login_online', { email: 'a@b.c', employeeCode: 'E1' }],
  ['choisirPin', ['654321'], 'choose_pin', { pin: '654321' }],
  ['debloquer', [12, 9, '123456'], 'unlock_pin', { membershipId: 12, managerId: 9, pin: '123456' }],
  ['autoriserHorsLigne', [9, '123456'], 'allow_offline', { managerId: 9, pin: '123456' }],
  ['verrouiller', [], 'logout', {}],
  ['activite', [], 'activity', {}],
  ['catalogue', [], 'catalog', {}],
  ['categories', [], 'categories', {}],
  ['devis', [[ligne], null], 'quote', { cart: [envoyee], sale: null }],
  ['encaisser', ['u-1', [ligne], paiement], 'checkout', { uuid: 'u-1', cart: [envoyee], payment: paiement }],
  ['ventes', [], 'sales', {}],
  ['annuler', ['u-1', responsable, true], 'cancel_sale', { uuid: 'u-1', manager: responsable, restock: true }],
  ['modifier', ['u-1', [ligne], paiement, responsable], 'modify_sale', { uuid: 'u-1', cart: [envoyee], payment: paiement, manager: responsable }],
  ['ouvrir', ['5'], 'open_register', { openingFloat: '5' }],
  ['cloturer', ['0'], 'close_register', { counted: '0' }],
  ['z', [], 'z', { session: null }],
  ['anciensZ', [], 'recent_z', {}],
  ['imprimantes', [], 'printers', {}],
  ['imprimante', [], 'printer', {}],
  ['reglerImprimante', [imprimante], 'set_printer', { printer: imprimante }],
  ['essaiImpression', [imprimante], 'print_test', { printer: imprimante }],
  ['imprimerVente', ['u-1'], 'print_sale', { uuid: 'u-1' }],
  ['imprimerZ', ['s-1'], 'print_z', { session: 's-1' }],
  ['synchroniser', [], 'sync_now', {}],
])('%s sends %s', async (fonction, parametres, nom, args) => {
  await commandes[fonction](...parametres);
  expect(appels).toEqual([[nom, args]]);
});

test('all 28 commands have a function', () => expect(Object.keys(commandes)).toHaveLength(28));

describe('answers', () => {
  test('a value resolves, an error object and a plain text reject', async () => {
    reponse = { ok: true, value: { paired: false } };
    await expect(commandes.etat()).resolves.toEqual({ paired: false });
    reponse = { ok: false, error: { code: 'locked', message: 'Caisse verrouillée : saisissez votre PIN.' } };
    await expect(commandes.ventes()).rejects.toEqual({ code: 'locked', message: 'Caisse verrouillée : saisissez votre PIN.' });
    reponse = { ok: false, error: 'Command x not found' };
    await expect(commandes.ventes()).rejects.toBe('Command x not found');
  });

  test('lireErreur', () => {
    expect(lireErreur({ code: 'total_changed', message: 'm' })).toEqual({ code: 'total_changed', message: 'm' });
    expect(lireErreur({ message: 'm' })).toEqual({ code: '', message: 'm' });
    expect(lireErreur('texte')).toEqual({ code: '', message: 'texte' });
    expect(lireErreur(undefined)).toEqual({ code: '', message: 'La caisse a rencontré un problème. Recommencez.' });
    expect(lireErreur(null).message).toBe('La caisse a rencontré un problème. Recommencez.');
  });
});

test('quantities in hundredths become decimal texts without floating point', () => {
  expect([100, 150, 25, 5, 0, -5, 310, 123456789012].map(texteQuantite)).toEqual(['1', '1.5', '0.25', '0.05', '0', '-0.05', '3.1', '1234567890.12']);
  expect(panierPourEnvoi([ligne])).toEqual([envoyee]);
});

test('"caisse" subscription and its end go through the two built-ins', async () => {
  reponse = (cmd) => ({ ok: true, value: cmd === 'plugin:event|listen' ? 41 : null });
  const fin = await ecouterCaisse(() => {});
  await fin();
  expect(appels).toEqual([
    ['plugin:event|listen', { event: 'caisse', target: { kind: 'Any' }, handler: 7 }],
    ['plugin:event|unlisten', { event: 'caisse', eventId: 41 }],
  ]);
});

test('urlPhoto encodes the whole path', () => {
  expect(urlPhoto('/home/a b/photos/ab:c\\d')).toBe('asset://localhost/%2Fhome%2Fa%20b%2Fphotos%2Fab%3Ac%5Cd');
});
