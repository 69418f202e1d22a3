import { h } from 'preact';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { alertes, appuyer, bouton, demonter, dialogue, emettre, envoyes, monter, repondre, saisir, taper, texte, vider } from './aide.js';
import { etatVente } from '../support/donnees.js';
import { App } from '../../src/App.jsx';
import { ConnexionEnLigne, QuiEncaisse, Relier, SERVEUR_PAR_DEFAUT } from '../../src/acces.jsx';

afterEach(async () => {
  await demonter();
  vi.useRealTimers();
});

const nonRelie = (plus) => etatVente({ paired: false, server: '', user: null, session: null, ...plus });

describe('App chooses the screen from the state alone', () => {
  test('a failed first read shows the error screen until a read succeeds', async () => {
    vi.useFakeTimers();
    let reponse = () => {
      throw { code: 'database', message: 'Les données de la caisse sont illisibles.' };
    };
    repondre({ state: () => reponse(), staff: () => [] });
    await monter(h(App));
    expect(texte()).toContain('La caisse ne peut pas s’ouvrir');
    expect(alertes()).toEqual(['Les données de la caisse sont illisibles.']);
    reponse = () => etatVente({ user: null });
    await vi.advanceTimersByTimeAsync(10000);
    await vider();
    expect(texte()).toContain('Qui encaisse ?');
    // A later failure changes nothing on screen.
    reponse = () => {
      throw 'Command state not found';
    };
    await vi.advanceTimersByTimeAsync(10000);
    await vider();
    expect(texte()).toContain('Qui encaisse ?');
    expect(envoyes('state')).toHaveLength(3);
  });

  test('a revoked till shows the pairing screen even with someone signed in', async () => {
    repondre({ state: () => etatVente({ revoked: true, sync: { ...etatVente().sync, pending: 3 } }) });
    await monter(h(App));
    expect(texte()).toContain('Relier de nouveau cette caisse');
    expect(alertes()).toEqual(['Ce poste n’est plus autorisé. 3 opérations attendent d’être envoyées : elles sont gardées. Demandez un code pour la même caisse.']);
  });

  test('with the register closed, Vendre and Ventes open it; Caisse and Réglages stay reachable', async () => {
    repondre({ state: () => etatVente({ session: null }), recent_z: () => [], printer: () => null, printers: () => [] });
    await monter(h(App));
    expect(texte()).toContain('Comptez l’argent déjà dans le tiroir');
    await appuyer(/Ventes$/);
    expect(texte()).toContain('Comptez l’argent déjà dans le tiroir');
    await appuyer(/Caisse$/);
    expect(texte()).toContain('Caisse fermée');
    expect(envoyes('z')).toEqual([]);
    await appuyer(/Réglages$/);
    expect(texte()).toContain('Cette caisse');
  });

  test('"Modifier" opens Vendre in correction mode; any tab press ends it', async () => {
    const v = { uuid: 'v-1', number: 'ABC-000004', cashier: 'Awa', occurred_at: '2024-12-17T12:30:00Z', payment_method: 'cash', payment_label: 'Espèces', total: '500', cash_received: null, change: null, lines: [{ label: 'Bissap', product_id: 1, quantity: '1', subtotal: '500' }], cancelled: false, correction: '', printed: false };
    repondre({ state: () => etatVente(), sales: () => [v], catalog: () => [], categories: () => [], quote: () => ({ lines: [{ label: 'Bissap', subtotal: '500' }], total: '500' }) });
    await monter(h(App));
    await appuyer(/Ventes$/);
    await appuyer(/ABC-000004/);
    await appuyer('Modifier');
    expect(texte()).toContain('Correction de la vente ABC-000004.');
    expect(bouton(/Vendre$/).getAttribute('aria-current')).toBe('page');
    await appuyer(/Vendre$/);
    expect(texte()).not.toContain('Correction de la vente');
  });

  test('activity: once per 15 s of presses, the first after each new member always sent', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    let etat = etatVente();
    repondre({ state: () => etat, catalog: () => [], categories: () => [] });
    await monter(h(App));
    const presser = () => window.dispatchEvent(new Event('pointerdown'));
    presser();
    vi.advanceTimersByTime(10000);
    presser();
    expect(envoyes('activity')).toHaveLength(1);
    vi.advanceTimersByTime(5000);
    presser();
    expect(envoyes('activity')).toHaveLength(1);
    vi.advanceTimersByTime(1);
    presser();
    expect(envoyes('activity')).toHaveLength(2);
    etat = etatVente({ user: { ...etat.user, membership_id: 8, first_name: 'Moussa' } });
    emettre();
    await vider();
    expect(texte()).toContain('Moussa');
    presser();
    expect(envoyes('activity')).toHaveLength(3);
  });
});

describe('Relier', () => {
  test('the code is upper-cased, sent as shown, and needs eight word characters', async () => {
    repondre({ pair: () => null });
    await monter(h(Relier, { etat: nonRelie() }));
    const [code, serveur] = document.querySelectorAll('input');
    expect(serveur.value).toBe(SERVEUR_PAR_DEFAUT);
    expect(document.activeElement).toBe(code);
    await saisir(code, 'abcd-234');
    expect(code.value).toBe('ABCD-234');
    expect(bouton(/Relier la caisse/).disabled).toBe(true);
    await saisir(code, 'abcd-2345x');
    expect(code.value).toBe('ABCD-2345');
    await saisir(serveur, ' https://bo.example/ ');
    await appuyer(/Relier la caisse/);
    expect(envoyes('pair')).toEqual([{ server: ' https://bo.example/ ', code: 'ABCD-2345' }]);
  });

  test('a stored server fills the field; a failure shows the message and keeps the fields', async () => {
    repondre({ pair: () => { throw { code: 'refused', message: 'Code inconnu.' }; } });
    await monter(h(Relier, { etat: nonRelie({ server: 'https://stocke.example' }) }));
    const [code, serveur] = document.querySelectorAll('input');
    expect(serveur.value).toBe('https://stocke.example');
    await saisir(code, 'ABCD2345');
    document.querySelector('form').dispatchEvent(new Event('submit', { cancelable: true }));
    await vider();
    expect(alertes()).toEqual(['Code inconnu.']);
    expect(code.value).toBe('ABCD2345');
  });

  test('revoked with nothing waiting reads only the first sentence', async () => {
    await monter(h(Relier, { etat: nonRelie({ paired: true, revoked: true }) }));
    expect(alertes()).toEqual(['Ce poste n’est plus autorisé.']);
  });
});

describe('ConnexionEnLigne', () => {
  test('greets, then asks the PIN twice; two different PINs start again after 150 ms', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    repondre({ login_online: () => 'Awa', choose_pin: () => null });
    let fermee = false;
    await monter(h(ConnexionEnLigne, { onFermer: () => (fermee = true) }));
    const [email, id] = document.querySelectorAll('input');
    await saisir(email, 'awa@example.com');
    await saisir(id, 'BAL-123');
    await appuyer('Continuer');
    expect(envoyes('login_online')).toEqual([{ email: 'awa@example.com', employeeCode: 'BAL-123' }]);
    expect(dialogue('Bonjour Awa')).not.toBeNull();
    expect(texte()).toContain('Choisissez un PIN à 6 chiffres');
    await taper('111111');
    expect(texte()).toContain('Saisissez-le une deuxième fois');
    await taper('2'); // ignored during the pause
    await vi.advanceTimersByTimeAsync(150);
    await vider();
    await taper('222222');
    expect(alertes()).toEqual(['Les deux PIN sont différents. Recommencez.']);
    expect(texte()).toContain('Choisissez un PIN à 6 chiffres');
    await vi.advanceTimersByTimeAsync(150);
    await vider();
    expect(document.querySelector('[aria-label$="chiffres sur 6"]').getAttribute('aria-label')).toBe('0 chiffres sur 6');
    await taper('333333');
    await vi.advanceTimersByTimeAsync(150);
    await vider();
    await taper('333333');
    expect(envoyes('choose_pin')).toEqual([{ pin: '333333' }]);
    expect(fermee).toBe(true);
  });
});

const membre = (id, nom, plus = {}) => ({ membership_id: id, first_name: nom, role: '', can_correct: false, has_pin: true, locked: false, ...plus });

describe('QuiEncaisse', () => {
  test('a wrong PIN reloads the staff; the one that locks shows the unlock at once with the core message', async () => {
    let fois = 0;
    repondre({
      staff: () => [membre(7, 'Awa', { locked: fois >= 1 }), membre(9, 'Moussa', { can_correct: true })],
      login_pin: () => {
        fois += 1;
        throw { code: 'pin_locked', message: 'PIN bloqué : un responsable doit le débloquer.' };
      },
    });
    await monter(h(QuiEncaisse, { etat: etatVente({ user: null }) }));
    expect(texte()).toContain('Le Baobab • Caisse 1');
    await appuyer(/^Awa/);
    await taper('123456');
    expect(envoyes('login_pin')).toEqual([{ membershipId: 7, pin: '123456' }]);
    expect(envoyes('staff')).toHaveLength(2);
    expect(alertes()).toEqual(['PIN bloqué : un responsable doit le débloquer.']);
    expect(bouton(/Débloquer avec un responsable/)).toBeTruthy();
    expect(document.querySelector('[aria-label$="chiffres sur 6"]')).toBeNull();
    await appuyer('Ce n’est pas moi');
    await appuyer(/^Awa/);
    expect(alertes()).toEqual(['PIN bloqué après 5 erreurs.']);
  });

  test('a member without PIN opens the online sign-in; an empty list says so', async () => {
    repondre({ staff: () => [membre(7, 'Awa', { has_pin: false })] });
    await monter(h(QuiEncaisse, { etat: etatVente({ user: null }) }));
    expect(texte()).toContain('Première connexion');
    await appuyer(/^Awa/);
    expect(dialogue('Connexion avec l’ID employé')).not.toBeNull();
    repondre({ staff: () => [] });
    await monter(h(QuiEncaisse, { etat: etatVente({ user: null }) }));
    expect(alertes()).toEqual(['Aucun employé ne peut encaisser pour l’instant. Vérifiez internet, puis synchronisez.']);
    expect(bouton(/PIN oublié ou première connexion/)).toBeTruthy();
  });

  test('unlock by a manager sends unlock_pin, closes and reloads the staff', async () => {
    repondre({ staff: () => [membre(7, 'Awa', { locked: true }), membre(9, 'Moussa', { can_correct: true })], unlock_pin: () => null });
    await monter(h(QuiEncaisse, { etat: etatVente({ user: null }) }));
    await appuyer(/^Awa/);
    await appuyer(/Débloquer avec un responsable/);
    const d = dialogue('Débloquer Awa');
    await taper('654321', d);
    expect(envoyes('unlock_pin')).toEqual([{ membershipId: 7, managerId: 9, pin: '654321' }]);
    expect(dialogue('Débloquer Awa')).toBeNull();
    expect(envoyes('staff').length).toBeGreaterThanOrEqual(3);
  });
});
