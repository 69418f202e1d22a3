// A cashier's day on the real core: the page served by the test host, the
// fake back office behind it, headless Chromium in front. Pair, sign in
// online, choose the PIN, open the register, sell and see the change.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { apresEffets, captures, monterBanc, ouvrirPage } from './banc.mjs';

let banc;

before(async () => {
  banc = await monterBanc();
});

after(async () => banc?.fermer());

test('pair, sign in online, choose the PIN, open the register, sell in cash and see the change', async () => {
  const { page, contexte, problemes } = await ouvrirPage(banc);

  await page.getByRole('heading', { name: 'Relier cette caisse à BALVO' }).waitFor();
  const code = page.getByPlaceholder('ABCD-2345');
  await code.pressSequentially('abcd-234');
  assert.equal(await code.inputValue(), 'ABCD-234');
  const relier = page.getByRole('button', { name: 'Relier la caisse' });
  assert.equal(await relier.isDisabled(), true);
  await code.press('5');
  await page.getByText('Adresse du serveur').click();
  await page.getByLabel('Adresse du serveur').fill(banc.serveur);
  await relier.click();

  await page.getByRole('heading', { name: 'Qui encaisse ?' }).waitFor();
  await page.getByText('Le Baobab • Caisse 1').waitFor();
  await page.getByRole('button', { name: /Awa.*Première connexion/ }).click();
  const connexion = page.getByRole('dialog', { name: 'Connexion avec l’ID employé' });
  await connexion.getByLabel('E-mail').fill('awa@example.com');
  await connexion.getByLabel('ID employé').fill('EMP-12');
  await connexion.getByRole('button', { name: 'Continuer' }).click();
  const bonjour = page.getByRole('dialog', { name: 'Bonjour Awa' });
  await bonjour.getByText('Choisissez un PIN à 6 chiffres').waitFor();
  await apresEffets(page);
  await page.keyboard.type('123456');
  await bonjour.getByText('Saisissez-le une deuxième fois').waitFor();
  await bonjour.getByRole('img', { name: '0 chiffres sur 6' }).waitFor();
  await page.keyboard.type('123456');

  await page.getByRole('heading', { name: 'Ouvrir la caisse' }).waitFor();
  for (const c of '005') await page.getByRole('button', { name: c, exact: true }).click();
  await page.getByText('5 FCFA').waitFor();
  await page.getByRole('button', { name: 'Ouvrir la caisse' }).click();

  const tuile = page.getByRole('button', { name: /^Bissap 33 cl/ });
  await tuile.waitFor();
  await page.getByText('Stock : 24').waitFor();
  for (let k = 0; k < 3; k++) await tuile.click();
  await page.locator('aside').getByText('1 500 F').first().waitFor();
  await page.getByRole('searchbox', { name: 'Rechercher un article' }).fill('creme');
  await page.getByRole('button', { name: /^Crème brûlée/ }).waitFor();
  assert.equal(await tuile.count(), 0);
  if (captures) await page.screenshot({ path: join(captures, 'parcours-vendre.png') });
  await page.getByRole('button', { name: 'Encaisser', exact: true }).click();
  const paiement = page.getByRole('dialog', { name: 'Encaisser' });
  await paiement.getByText('1 500 FCFA').waitFor();
  await apresEffets(page);
  await page.keyboard.type('2000');
  await paiement.getByRole('button', { name: 'Espèces' }).click();
  await page.getByText('À rendre : 500 F').waitFor();
  await page.getByText(/^ABC-000001 : 1 500 F, Espèces$/).waitFor();
  if (captures) await page.screenshot({ path: join(captures, 'parcours-vendu.png') });

  // The sale reaches the back office and the chip says so.
  await page.getByRole('button', { name: 'En ligne. Synchroniser maintenant' }).waitFor({ timeout: 15000 });
  const types = (await banc.poussees()).map((e) => e.type);
  assert.ok(types.includes('session_open'), types.join(','));
  assert.ok(types.includes('sale'), types.join(','));
  assert.deepEqual(problemes, []);
  await contexte.close();
});
