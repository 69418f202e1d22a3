// Wrong PINs count down to the lock; a manager unlocks; the right PIN signs in.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { AWA, MOUSSA, monterBanc, ouvrirPage, preparer, toucher } from './banc.mjs';

let banc;

before(async () => {
  banc = await monterBanc();
  await preparer(banc, { membres: [AWA, MOUSSA], connecte: null });
});

after(async () => banc?.fermer());

test('four wrong PINs count down, the fifth locks, a manager unlocks and the cashier signs in', async () => {
  const { page, contexte, problemes } = await ouvrirPage(banc);
  await page.getByRole('heading', { name: 'Qui encaisse ?' }).waitFor();
  await page.getByText('Le Baobab • Caisse 1', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Moussa Saisir mon PIN' }).click();
  const panneau = page.locator('.panneau').first();
  await panneau.getByText('Moussa', { exact: true }).waitFor();

  const alerte = page.getByRole('alert');
  for (const reste of ['Encore 4 essais', 'Encore 3 essais', 'Encore 2 essais', 'Encore 1 essai']) {
    await page.getByRole('img', { name: '0 chiffres sur 6' }).waitFor();
    await toucher(panneau, '000000');
    await alerte.getByText(`PIN incorrect. ${reste}.`, { exact: true }).waitFor();
  }
  await page.getByRole('img', { name: '0 chiffres sur 6' }).waitFor();
  await toucher(panneau, '000000');
  // The PIN that locks turns the panel into the locked form at once, the core's sentence kept.
  const deblocage = page.getByRole('button', { name: 'Débloquer avec un responsable' });
  await deblocage.waitFor();
  assert.equal(
    await alerte.textContent(),
    'PIN bloqué après 5 erreurs. Demandez à un responsable, ou reconnectez-vous avec votre ID employé.',
  );
  assert.equal(await page.getByRole('img', { name: /chiffres sur 6/ }).count(), 0);
  // The right PIN does not get through a lock.
  await assert.rejects(banc.invoquer('login_pin', { membershipId: MOUSSA.membership_id, pin: MOUSSA.pin }), /pin_locked/);

  await page.getByRole('button', { name: 'Ce n’est pas moi' }).click();
  await page.getByRole('button', { name: 'Moussa PIN bloqué' }).click();
  await alerte.getByText('PIN bloqué après 5 erreurs.', { exact: true }).waitFor();
  await deblocage.click();
  const fenetre = page.getByRole('dialog', { name: 'Débloquer Moussa' });
  // Awa is the only manager with a PIN: she is chosen at once.
  await fenetre.getByRole('button', { name: 'Awa', pressed: true }).waitFor();
  await toucher(fenetre, '999999');
  await fenetre.getByRole('alert').getByText('PIN incorrect. Encore 4 essais.', { exact: true }).waitFor();
  await fenetre.getByRole('img', { name: '0 chiffres sur 6' }).waitFor();
  await toucher(fenetre, AWA.pin);
  await fenetre.waitFor({ state: 'detached' });
  // The reloaded list shows the member unlocked: the pad is back, no alert left.
  await page.getByRole('img', { name: '0 chiffres sur 6' }).waitFor();
  assert.equal(await alerte.count(), 0);
  await toucher(panneau, MOUSSA.pin);
  await page.getByRole('heading', { name: 'Ouvrir la caisse' }).waitFor();
  await page.getByRole('button', { name: 'Moussa' }).waitFor();
  const etat = await banc.invoquer('state');
  assert.equal(etat.user.membership_id, MOUSSA.membership_id);
  assert.deepEqual(problemes, []);
  await contexte.close();
});
