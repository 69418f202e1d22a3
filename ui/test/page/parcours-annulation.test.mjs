// A sale cancelled by a manager with its articles put back in stock, and its
// ticket printed again as a duplicate on a network printer.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { AWA, imprimanteReseau, monterBanc, ouvrirPage, preparer, toucher, vendre } from './banc.mjs';

let banc;
let imprimante;

before(async () => {
  banc = await monterBanc();
  imprimante = await imprimanteReseau();
  await preparer(banc, { fond: '0' });
  await banc.invoquer('set_printer', {
    printer: { kind: 'network', target: imprimante.adresse, width: 42, codepage: 19, drawer: false, auto_print: true },
  });
  // The back office stays away, so the stock shown is the till's own count.
  await banc.couperBureau();
});

after(async () => {
  await banc?.fermer();
  await imprimante?.fermer();
});

test('cancel with restock: "Annulée", the stock back, and "Réimprimer" prints duplicates', async () => {
  const { page, contexte, problemes } = await ouvrirPage(banc, { horloge: true });
  const tuile = page.getByRole('button', { name: /^Bissap 33 cl/ });
  await tuile.getByText('Stock : 24', { exact: true }).waitFor();
  await vendre(page, { fois: 2, total: '1 000' });
  await page.getByText('ABC-000001 : 1 000 F, Espèces', { exact: true }).waitFor();
  await page.getByText('Ticket envoyé à l’imprimante', { exact: true }).waitFor();
  await tuile.getByText('Stock : 22', { exact: true }).waitFor();
  const [premier] = await imprimante.attendre(1);
  assert.ok(premier.includes('ABC-000001'), 'the ticket names the sale');
  assert.ok(!premier.includes('DUPLICATA'));

  await page.getByRole('button', { name: 'Ventes', exact: true }).click();
  await page.getByRole('heading', { name: 'Ventes depuis l’ouverture' }).waitFor();
  const ligne = page.getByRole('button', { name: /ABC-000001/ });
  await ligne.getByText('2 × Bissap 33 cl', { exact: true }).waitFor();
  await ligne.click();
  const detail = page.locator('aside');
  // A printed sale reprints as a duplicate.
  await detail.getByRole('button', { name: 'Réimprimer' }).click();
  await detail.getByText('Envoyé à l’imprimante', { exact: true }).waitFor();
  const [, duplicata] = await imprimante.attendre(2);
  assert.ok(duplicata.includes('DUPLICATA'), 'the second ticket is a duplicate');
  assert.ok(duplicata.includes('ABC-000001'));
  await detail.getByRole('button', { name: 'Annuler' }).click();

  const fenetre = page.getByRole('dialog', { name: 'Annuler ABC-000001' });
  await fenetre.getByText('Un responsable confirme avec son PIN.', { exact: true }).waitFor();
  await fenetre.getByPlaceholder('Ex. : le client a changé d’avis').fill('Erreur de commande');
  assert.equal(await fenetre.getByRole('checkbox', { name: 'Remettre les articles en stock' }).isChecked(), true);
  await fenetre.getByRole('button', { name: 'Awa', pressed: true }).waitFor();
  // The keyboard goes to the reason field: the PIN is touched on the pad.
  await toucher(fenetre, AWA.pin);
  await fenetre.waitFor({ state: 'detached' });

  await ligne.getByText('Annulée', { exact: true }).waitFor();
  assert.match(await ligne.getByText('1 000 F', { exact: true }).getAttribute('class'), /line-through/);
  await detail.getByText('Annulée par Awa : Erreur de commande', { exact: true }).waitFor();
  assert.equal(await detail.getByRole('button', { name: 'Modifier' }).count(), 0);
  assert.equal(await detail.getByRole('button', { name: 'Annuler' }).count(), 0);
  const [vente] = await banc.invoquer('sales');
  assert.equal(vente.cancelled, true);

  // A cancellation starts the print count again: the first ticket of the
  // cancelled sale is no duplicate, the next one is.
  await detail.getByRole('button', { name: 'Imprimer', exact: true }).click();
  const [, , annulee] = await imprimante.attendre(3);
  assert.ok(annulee.includes('VENTE ANNUL'), 'the ticket says the sale is cancelled');
  assert.ok(!annulee.includes('DUPLICATA'));
  // A print emits nothing: the label follows at the next reading of the state.
  await page.clock.fastForward(10000);
  await detail.getByRole('button', { name: 'Réimprimer' }).click();
  const [, , , copie] = await imprimante.attendre(4);
  assert.ok(copie.includes('VENTE ANNUL') && copie.includes('DUPLICATA'), 'a duplicate of the cancelled sale');

  await page.getByRole('button', { name: 'Vendre', exact: true }).click();
  await tuile.getByText('Stock : 24', { exact: true }).waitFor();
  assert.deepEqual(problemes, []);
  await contexte.close();
});
