// The back office away for days, on the core's clock: a warning after a day,
// a manager's PIN after three, no selling after seven; and the idle lock.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { AWA, monterBanc, ouvrirPage, preparer, seConnecter, toucher } from './banc.mjs';

const HEURE = 3600 * 1000;
let banc;

before(async () => {
  banc = await monterBanc();
  await preparer(banc, { fond: '0' });
});

after(async () => banc?.fermer());

test('offline for 25 h, 80 h, 170 h: amber, a manager’s PIN, red; idle past five minutes locks', async () => {
  const { page, contexte, problemes } = await ouvrirPage(banc, { horloge: true });
  const lectures = async () => Number(await page.locator('main').getAttribute('data-lectures'));
  // One poll of the page: the state is read once more.
  const lireEtat = async () => {
    const avant = await lectures();
    await page.clock.fastForward(10000);
    await page.waitForFunction((n) => Number(document.querySelector('main').dataset.lectures) > n, avant);
  };
  // State reads are not sequenced: a read begun before the sign-in (after a
  // failed pass of the worker) can answer last and show the PIN screen again,
  // until the next poll.
  const entrer = async () => {
    await seConnecter(page, AWA);
    const verrou = page.getByTitle('Verrouiller la caisse');
    for (let essai = 0; essai < 3; essai++) {
      try {
        await verrou.waitFor({ timeout: 2000 });
        return;
      } catch {
        await lireEtat();
      }
    }
    await verrou.waitFor();
  };
  const bandeau = page.locator('[role="status"].font-bold');
  const puce = page.getByRole('button', { name: /\. Synchroniser maintenant$/ });
  const tuile = page.getByRole('button', { name: /^Bissap 33 cl/ });
  const encaisser = page.getByRole('button', { name: 'Encaisser', exact: true });
  await page.getByRole('button', { name: 'En ligne. Synchroniser maintenant' }).waitFor();
  assert.equal(await bandeau.count(), 0);
  await banc.couperBureau();

  // A day later: the member has long been idle, then sells under an amber warning.
  await banc.avancer(25 * HEURE);
  await lireEtat();
  await entrer();
  await bandeau
    .getByText('Hors ligne depuis plus d\'un jour : connectez la caisse à internet dès que possible.', { exact: true })
    .waitFor();
  assert.match(await bandeau.getAttribute('class'), /bg-ambre-15/);
  assert.match(await puce.innerText(), /^Hors ligne depuis 25 h/);
  await tuile.click();
  await page.locator('aside .text-4xl').getByText('500 F', { exact: true }).waitFor();
  assert.equal(await encaisser.isDisabled(), false);

  // Three days: a red band asking for a manager's PIN, which allows 24 h more.
  await banc.avancer(55 * HEURE);
  await lireEtat();
  await entrer();
  await bandeau
    .getByText('Hors ligne depuis 3 jours : un responsable doit saisir son PIN pour continuer 24 h.', { exact: true })
    .waitFor();
  assert.match(await bandeau.getAttribute('class'), /bg-rouge-20/);
  assert.match(await puce.innerText(), /^Hors ligne depuis 3 jours/);
  await tuile.click();
  await page.locator('aside .text-4xl').getByText('500 F', { exact: true }).waitFor();
  assert.equal(await encaisser.isDisabled(), true);
  await bandeau.getByRole('button', { name: 'PIN du responsable' }).click();
  const fenetre = page.getByRole('dialog', { name: 'Continuer hors ligne' });
  await fenetre
    .getByText('Autorise la vente pendant 24 h de plus. Connectez la caisse à internet dès que possible.', { exact: true })
    .waitFor();
  await fenetre.getByRole('button', { name: 'Awa', pressed: true }).waitFor();
  await toucher(fenetre, AWA.pin);
  await fenetre.waitFor({ state: 'detached' });
  await bandeau
    .getByText('Hors ligne depuis plus d\'un jour : connectez la caisse à internet dès que possible.', { exact: true })
    .waitFor();
  assert.match(await bandeau.getAttribute('class'), /bg-ambre-15/);
  assert.equal(await encaisser.isDisabled(), false);

  // Seven days: red, and no approval lifts it.
  await banc.avancer(90 * HEURE);
  await lireEtat();
  await entrer();
  await bandeau
    .getByText('Hors ligne depuis 7 jours : connectez la caisse à internet pour vendre de nouveau. Vos ventes sont gardées.', { exact: true })
    .waitFor();
  assert.match(await bandeau.getAttribute('class'), /bg-rouge-20/);
  assert.equal(await bandeau.getByRole('button').count(), 0);
  assert.match(await puce.innerText(), /^Hors ligne depuis 7 jours/);
  await tuile.click();
  await page.locator('aside .text-4xl').getByText('500 F', { exact: true }).waitFor();
  assert.equal(await encaisser.isDisabled(), true);

  // Four idle minutes keep the member; past five the PIN screen comes back.
  await banc.avancer(240 * 1000);
  await lireEtat();
  assert.equal(await tuile.count(), 1);
  await banc.avancer(61 * 1000);
  await lireEtat();
  await page.getByRole('heading', { name: 'Qui encaisse ?' }).waitFor();
  assert.equal((await banc.invoquer('state')).user, null);
  assert.deepEqual(problemes, []);
  await contexte.close();
});
