// A recorded sale corrected: a kept line changed, an article added, paid
// again by card, approved by a manager's PIN, then tagged "Modifiée".
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { AWA, monterBanc, ouvrirPage, preparer, toucher, vendre } from './banc.mjs';

let banc;

before(async () => {
  banc = await monterBanc();
  await preparer(banc, { fond: '0' });
});

after(async () => banc?.fermer());

test('a correction: "Nouveau paiement", Carte bancaire, the manager’s PIN, then "Modifiée"', async () => {
  const { page, contexte, problemes } = await ouvrirPage(banc);
  const envois = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/__invoke/modify_sale')) envois.push(JSON.parse(r.postData()));
  });
  await vendre(page, { fois: 2, total: '1 000' });
  await page.getByText('ABC-000001 : 1 000 F, Espèces', { exact: true }).waitFor();

  await page.getByRole('button', { name: 'Ventes', exact: true }).click();
  await page.getByRole('button', { name: /ABC-000001/ }).click();
  await page.locator('aside').getByRole('button', { name: 'Modifier' }).click();

  await page
    .getByText('Correction de la vente ABC-000001. Les articles gardés conservent leur prix d’origine.', { exact: true })
    .waitFor();
  const panier = page.locator('aside');
  const total = panier.locator('.text-4xl');
  await total.getByText('1 000 F', { exact: true }).waitFor();
  assert.equal(await panier.getByRole('button', { name: 'Vider' }).count(), 0);
  await page.getByRole('button', { name: /^Crème brûlée/ }).click();
  await total.getByText('2 200 F', { exact: true }).waitFor();
  await panier.getByRole('button', { name: 'Un de moins' }).first().click();
  await total.getByText('1 700 F', { exact: true }).waitFor();

  await page.getByRole('button', { name: 'Enregistrer la correction' }).click();
  const paiement = page.getByRole('dialog', { name: 'Nouveau paiement' });
  await paiement.getByText('1 700 FCFA', { exact: true }).waitFor();
  await paiement.getByRole('button', { name: 'Carte bancaire' }).click();
  await paiement.waitFor({ state: 'detached' });

  const corriger = page.getByRole('dialog', { name: 'Corriger ABC-000001' });
  await corriger.getByText('Un responsable confirme avec son PIN.', { exact: true }).waitFor();
  await corriger.getByPlaceholder('Ex. : erreur de quantité').fill('Une seule boisson');
  await corriger.getByRole('button', { name: 'Awa', pressed: true }).waitFor();
  // A wrong PIN keeps the dialog, the held payment and the reason.
  await toucher(corriger, '000000');
  await corriger.getByRole('alert').getByText('PIN incorrect. Encore 4 essais.', { exact: true }).waitFor();
  assert.equal(await corriger.getByPlaceholder('Ex. : erreur de quantité').inputValue(), 'Une seule boisson');
  await corriger.getByRole('img', { name: '0 chiffres sur 6' }).waitFor();
  await toucher(corriger, AWA.pin);
  await corriger.waitFor({ state: 'detached' });

  await page.getByText('ABC-000001 : 1 700 F, Carte bancaire', { exact: true }).waitFor();
  assert.equal(await page.getByText(/^Correction de la vente/).count(), 0);
  assert.equal(envois.length, 2);
  assert.deepEqual(envois[1], {
    uuid: envois[1].uuid,
    cart: [
      { product_id: 3, quantity: '1', formula_id: null, options: [], from_sale: 0 },
      { product_id: 8, quantity: '1', formula_id: null, options: [], from_sale: null },
    ],
    payment: { method: 'card', cash_received: null, shown_total: '1700' },
    manager: { membership_id: AWA.membership_id, pin: AWA.pin, reason: 'Une seule boisson' },
  });

  await page.getByRole('button', { name: 'Ventes', exact: true }).click();
  const ligne = page.getByRole('button', { name: /ABC-000001/ });
  await ligne.getByText('Modifiée', { exact: true }).waitFor();
  await ligne.getByText('1 × Bissap 33 cl, 1 × Crème brûlée', { exact: true }).waitFor();
  await ligne.click();
  const detail = page.locator('aside');
  await detail.getByText('Modifiée par Awa : Une seule boisson', { exact: true }).waitFor();
  await detail.getByText(/ • Awa • Carte bancaire$/).waitFor();
  // The correction reaches the back office.
  await page.getByRole('button', { name: 'En ligne. Synchroniser maintenant' }).waitFor();
  const modif = (await banc.poussees()).filter((e) => e.type === 'sale_modify');
  assert.equal(modif.length, 1);
  assert.equal(modif[0].data.total, '1700');
  assert.deepEqual(problemes, []);
  await contexte.close();
});
