// A price changed on the back office while the cart is on the screen: the
// page learns it from the core's refusal, shows the new total, and pays it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { instantane, monterBanc, ouvrirPage, preparer, produit, toucher } from './banc.mjs';

let banc;

before(async () => {
  banc = await monterBanc();
  await preparer(banc, { fond: '0' });
});

after(async () => banc?.fermer());

test('a price changed behind the page is refused as total_changed, then the new total is paid', async () => {
  // No "caisse" reaches this page, and its clock is held while the price
  // changes, so nothing but the refusal can tell it.
  const { page, contexte, problemes } = await ouvrirPage(banc, {
    horloge: true,
    avant: (p) =>
      p.route('**/__events', (route) =>
        route.fulfill({ status: 200, contentType: 'text/event-stream', body: 'retry: 86400000\n: rien\n\n' }),
      ),
  });
  const tuile = page.getByRole('button', { name: /^Bissap 33 cl/ });
  await tuile.waitFor();
  await tuile.click();
  await tuile.click();
  const total = page.locator('aside .text-4xl');
  await total.getByText('1 000 F', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Encaisser', exact: true }).click();
  const paiement = page.getByRole('dialog', { name: 'Encaisser' });
  await paiement.getByText('1 000 FCFA', { exact: true }).waitFor();

  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  const plusCher = instantane({ version: 'v90', products: [produit(3, 'Bissap 33 cl', '600', 'Boissons', { tracks_stock: true, stock: '24', low_at: '5' })] });
  await banc.scripter([{ endpoint: 'sync/snapshot/', status: 200, body: plusCher }]);
  await banc.invoquer('sync_now');
  assert.equal((await banc.invoquer('catalog'))[0].price, '600');

  await paiement.getByRole('button', { name: 'Espèces' }).click();
  await paiement.waitFor({ state: 'detached' });
  const alerte = page.locator('aside').getByRole('alert');
  await alerte.getByText('Un prix vient de changer. Vérifiez le nouveau total avant d\'encaisser.', { exact: true }).waitFor();
  assert.deepEqual(await banc.invoquer('sales'), []);

  // The articles come again, the cart is quoted again and the message goes.
  await page.clock.resume();
  await total.getByText('1 200 F', { exact: true }).waitFor();
  await tuile.getByText('600 F', { exact: true }).waitFor();
  assert.equal(await alerte.count(), 0);

  await page.getByRole('button', { name: 'Encaisser', exact: true }).click();
  const second = page.getByRole('dialog', { name: 'Encaisser' });
  await second.getByText('1 200 FCFA', { exact: true }).waitFor();
  await toucher(second, '2000');
  await second.getByRole('button', { name: 'Espèces' }).click();
  await page.getByText('ABC-000001 : 1 200 F, Espèces', { exact: true }).waitFor();
  await page.getByText('À rendre : 800 F', { exact: true }).waitFor();
  const ventes = await banc.invoquer('sales');
  assert.equal(ventes.length, 1);
  assert.equal(ventes[0].total, '1200');
  assert.deepEqual(problemes, []);
  await contexte.close();
});
