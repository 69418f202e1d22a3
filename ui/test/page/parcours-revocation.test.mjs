// A till revoked with sales waiting: paired again, it keeps and sends them.
// Then the network printer is set, and its test ticket comes out in each
// code page on a printer listening on 127.0.0.1.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { CODE, imprimanteReseau, monterBanc, ouvrirPage, preparer, vendre } from './banc.mjs';

let banc;
let imprimante;

before(async () => {
  banc = await monterBanc();
  imprimante = await imprimanteReseau();
  await preparer(banc, { fond: '0' });
  await banc.attendreEnvoi();
});

after(async () => {
  await banc?.fermer();
  await imprimante?.fermer();
});

test('revoked with 3 sales waiting, paired again: the sales are kept and sent; the network printer test', async () => {
  const { page, contexte, problemes } = await ouvrirPage(banc);
  await banc.couperBureau();
  for (const n of ['1', '2', '3']) {
    await vendre(page, { total: '500' });
    await page.getByText(`ABC-00000${n} : 500 F, Espèces`, { exact: true }).waitFor();
  }
  // The back office comes back without this device: the next pass is refused.
  await banc.relancerBureau();
  await page.getByRole('button', { name: /\. Synchroniser maintenant$/ }).click();
  await page.getByRole('heading', { name: 'Relier de nouveau cette caisse' }).waitFor();
  assert.equal(
    await page.getByRole('alert').textContent(),
    'Ce poste n’est plus autorisé. 3 opérations attendent d’être envoyées : elles sont gardées. Demandez un code pour la même caisse.',
  );
  await page.getByText('Sur BALVO web : Finances › Trésorerie & Caisses › Connecter un ordinateur.', { exact: true }).waitFor();
  await page.getByText('Adresse du serveur').click();
  assert.equal(await page.getByLabel('Adresse du serveur').inputValue(), banc.serveur);
  await page.getByPlaceholder('ABCD-2345').fill(CODE);
  await page.getByRole('button', { name: 'Relier la caisse' }).click();

  await page.getByRole('heading', { name: 'Relier de nouveau cette caisse' }).waitFor({ state: 'detached' });
  // Refused while revoked, then sent by the pass of the new pairing.
  const requetes = await banc.requetes();
  const apres = requetes.slice(requetes.findIndex((r) => r.path.endsWith('/devices/pair/')));
  const envoyees = apres.filter((r) => r.path.endsWith('/sync/push/')).flatMap((r) => JSON.parse(r.body).events);
  assert.deepEqual(
    envoyees.filter((e) => e.type === 'sale').map((e) => e.data.number),
    ['ABC-000001', 'ABC-000002', 'ABC-000003'],
  );
  await page.getByRole('button', { name: 'Ventes', exact: true }).click();
  for (const n of ['1', '2', '3']) await page.getByRole('button', { name: new RegExp(`ABC-00000${n}`) }).waitFor();

  await page.getByRole('button', { name: 'Réglages', exact: true }).click();
  await page.getByRole('heading', { name: 'Imprimante de tickets' }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Ticket d’essai' }).count(), 0);
  await page.getByRole('combobox', { name: /^Imprimante/ }).selectOption({ label: 'Imprimante réseau (adresse IP)' });
  const ip = page.getByPlaceholder('192.168.1.50');
  await ip.fill(`  ${imprimante.adresse} `);
  assert.equal(await ip.inputValue(), imprimante.adresse);
  const page_ = page.getByLabel('Page des accents');
  await page_.fill('300');
  assert.equal(await page_.inputValue(), '255');

  // The test ticket goes out with the form as shown, not yet saved.
  await page.getByRole('button', { name: 'Ticket d’essai' }).click();
  await page.getByText('Envoyé à l’imprimante', { exact: true }).waitFor();
  const tickets = await imprimante.attendre(4);
  assert.equal(tickets.length, 4);
  assert.deepEqual(tickets.map((t) => [...t.subarray(0, 4)]), [255, 19, 2, 16].map((n) => [0x1b, 0x40, 0x1b, 0x74]));
  assert.deepEqual(tickets.map((t) => t[4]), [255, 19, 2, 16]);
  for (const [k, n] of [255, 19, 2, 16].entries()) assert.ok(tickets[k].includes(`BALVO Caisse - essai page ${n}`));
  assert.equal((await banc.invoquer('printer')).kind, 'none');

  await page.getByRole('button', { name: 'Enregistrer' }).click();
  await page.getByText('Réglages enregistrés', { exact: true }).waitFor();
  assert.deepEqual(await banc.invoquer('printer'), {
    kind: 'network', target: imprimante.adresse, width: 48, codepage: 255, drawer: false, auto_print: true,
  });
  await page.getByRole('checkbox', { name: 'Imprimer le ticket après chaque vente' }).uncheck();
  assert.equal(await page.getByText('Réglages enregistrés', { exact: true }).count(), 0);
  assert.deepEqual(problemes, []);
  await contexte.close();
});
