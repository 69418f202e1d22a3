// The register closed with less cash than expected: the missing amount, a
// provisional report, then final once the back office has everything.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { monterBanc, ouvrirPage, preparer, toucher, vendre } from './banc.mjs';

let banc;

before(async () => {
  banc = await monterBanc();
  await preparer(banc, { fond: '5000' });
});

after(async () => banc?.fermer());

test('closing 500 F short: "Il manque 500 F", provisional, then "✓ Définitif : BALVO a tout reçu."', async () => {
  const { page, contexte, problemes } = await ouvrirPage(banc);
  await vendre(page, { fois: 3, recu: '2000', total: '1 500' });
  await page.getByText('À rendre : 500 F', { exact: true }).waitFor();
  const puce = page.getByRole('button', { name: /\. Synchroniser maintenant$/ });
  await page.getByRole('button', { name: 'En ligne. Synchroniser maintenant' }).waitFor();

  await page.getByRole('button', { name: 'Caisse', exact: true }).click();
  await page.getByRole('heading', { name: 'Caisse ouverte' }).waitFor();
  const ouverte = page.locator('section').first();
  const ligneZ = (nom) => ouverte.locator('div.flex.justify-between').filter({ has: page.getByText(nom, { exact: true }) });
  assert.equal(await ligneZ('Total (1 vente)').innerText(), 'Total (1 vente)\n1 500 F');
  assert.equal(await ligneZ('Fond de caisse').innerText(), 'Fond de caisse\n5 000 F');
  assert.equal(await ligneZ('Espèces attendues dans le tiroir').innerText(), 'Espèces attendues dans le tiroir\n6 500 F');

  // The next push fails once: the report stays provisional until a pass gets through.
  await banc.scripter([{ endpoint: 'sync/push/', status: 503, body: {} }]);
  await page.getByRole('button', { name: 'Clôturer la caisse' }).click();
  const fenetre = page.getByRole('dialog', { name: 'Clôturer la caisse' });
  await fenetre.getByText('Comptez toutes les espèces du tiroir, fond de caisse compris.', { exact: true }).waitFor();
  const cloturer = fenetre.getByRole('button', { name: 'Clôturer', exact: true });
  assert.equal(await cloturer.isDisabled(), true);
  await toucher(fenetre, '6000');
  await fenetre.getByText('6 000 FCFA', { exact: true }).waitFor();
  await cloturer.click();
  await fenetre.waitFor({ state: 'detached' });

  await page.getByRole('heading', { name: 'Caisse fermée' }).waitFor();
  await page.getByText('Pour commencer un service, touchez « Vendre », puis comptez le fond de caisse.', { exact: true }).waitFor();
  const boite = page.locator('section').nth(1).locator('.rounded-xl.border.bg-carte').first();
  const entete = boite.getByRole('button', { expanded: true });
  await entete.getByText(/ • provisoire$/).waitFor();
  await boite.getByText('Il manque 500 F', { exact: true }).waitFor();
  await boite.getByText('Espèces comptées', { exact: true }).waitFor();
  await boite.getByText('Provisoire : des opérations ne sont pas encore confirmées par BALVO.', { exact: true }).waitFor();
  assert.match(await entete.innerText(), /1 500 F$/);

  // The chip runs a pass, the back office has the close and says so.
  await puce.click();
  await boite.getByText('✓ Définitif : BALVO a tout reçu.', { exact: true }).waitFor();
  assert.equal(await entete.getByText(/provisoire/).count(), 0);
  await boite.getByText('Il manque 500 F', { exact: true }).waitFor();
  // Sent once to the refusing back office, once again to the one that took it.
  const fermeture = (await banc.poussees()).filter((e) => e.type === 'session_close');
  assert.equal(fermeture.length, 2);
  assert.deepEqual(fermeture[1], fermeture[0]);
  const [z] = await banc.invoquer('recent_z');
  assert.equal(z.final, true);
  assert.equal(z.difference, '-500');
  assert.deepEqual(problemes, []);
  await contexte.close();
});
