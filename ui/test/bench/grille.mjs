// Bench of the selling screen with large catalogues, on the real core behind
// the test host and the fake back office, in headless Chromium. It prints
// figures and the budgets they are read against; it never fails on a time.
//
//   node test/bench/grille.mjs [articles…]     (default: 2000 20000)
import { pathToFileURL } from 'node:url';
import { instantane, monterBanc, ouvrirPage, preparer, produit, scenario } from '../page/banc.mjs';


const MOTS = ['Bissap', 'Café', 'Thé', 'Crème', 'Jus', 'Gâteau', 'Poulet', 'Riz', 'Poisson', 'Gingembre', 'Tonic', 'Mangue', 'Gin', 'Beignet', 'Gigot'];
const SORTES = ['glacé', 'maison', 'brûlée', 'épicé', 'doux', 'fumé', 'grillé', 'sucré'];
const RAYONS = ['Boissons', 'Desserts', 'Plats', 'Grillades', 'Boulangerie', 'Épicerie', 'Fruits', 'Glaces'];

// A catalogue of `n` articles spread over eight categories, each with two
// sub-categories; a few of the names hold "gin".
export function catalogueGenere(n) {
  const categories = [];
  for (const r of RAYONS) categories.push({ name: r, parent: null }, { name: `${r} A`, parent: r }, { name: `${r} B`, parent: r });
  const products = [];
  for (let i = 0; i < n; i++) {
    const nom = `${MOTS[i % MOTS.length]} ${SORTES[Math.floor(i / MOTS.length) % SORTES.length]} ${i + 1}`;
    const cat = categories[(i * 5) % categories.length].name;
    const stock = i % 3 === 0 ? { tracks_stock: true, stock: String(i % 40), low_at: '5' } : {};
    products.push(produit(1000 + i, nom, String(100 * (1 + (i % 50))), cat, stock));
  }
  return { categories, products };
}

// Installed before the page's script: keeps the long tasks and the moment
// the first tile is on screen (the frame after it was drawn).
function sondes() {
  window.__longues = [];
  new PerformanceObserver((l) => {
    for (const e of l.getEntries()) window.__longues.push({ debut: e.startTime, duree: e.duration });
  }).observe({ type: 'longtask', buffered: true });
  const apresImage = (fn) =>
    requestAnimationFrame(() => {
      const c = new MessageChannel();
      c.port1.onmessage = () => fn(performance.now());
      c.port2.postMessage(null);
    });
  window.__apresImage = apresImage;
  // When each answer of a command was in, for requests started after `depuis`.
  window.__reponses = (nom, depuis = 0) =>
    performance
      .getEntriesByType('resource')
      .filter((e) => e.name.endsWith(`/__invoke/${nom}`) && e.startTime >= depuis)
      .map((e) => e.responseEnd);
  const mo = new MutationObserver(() => {
    if (!document.querySelector('.grid-cols-tuiles > button')) return;
    mo.disconnect();
    apresImage((t) => (window.__ecran = t));
  });
  mo.observe(document, { childList: true, subtree: true });
}

// In the page: from the next keydown to the frame after the catalogue column changed.
function attendreFrappe() {
  return new Promise((resolve) => {
    const colonne = document.querySelector('section');
    let t0 = null;
    const mo = new MutationObserver(() => {
      if (t0 === null) return;
      mo.disconnect();
      window.__apresImage((t) => resolve(t - t0));
    });
    // A key that changes nothing in the column answers nothing.
    setTimeout(() => {
      mo.disconnect();
      resolve(NaN);
    }, 30000);
    mo.observe(colonne, { childList: true, subtree: true, attributes: true, characterData: true });
    document.addEventListener('keydown', (e) => (t0 = e.timeStamp), { capture: true, once: true });
  });
}


const etape = (texte) => process.stderr.write(`  … ${texte}\n`);

async function mesurer(n) {
  const { categories, products } = catalogueGenere(n);
  const contenu = scenario();
  contenu.snapshot = instantane({ categories, products });
  const banc = await monterBanc(contenu);
  try {
    etape(`${n} articles: pairing and opening the register`);
    await preparer(banc, { fond: '0' });
    etape('opening the page');
    const { page, contexte, problemes } = await ouvrirPage(banc, { avant: (p) => p.addInitScript(sondes) });
    contexte.setDefaultTimeout(120000);
    const cdp = await contexte.newCDPSession(page);
    await page.waitForFunction(() => window.__ecran !== undefined, null, { timeout: 120000 });
    const arrivee = await page.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      const coeur = Math.max(...['state', 'catalog', 'categories'].map((c) => Math.min(...window.__reponses(c))));
      return {
        ecran: window.__ecran - nav.startTime,
        coeur: coeur - nav.startTime,
        tuiles: document.querySelectorAll('.grid-cols-tuiles > button').length,
      };
    });

    etape('typing a search');
    // A search typed a key at a time once the screen has settled.
    await page.waitForTimeout(1500);
    const champ = page.getByRole('searchbox', { name: 'Rechercher un article' });
    await champ.focus();
    const frappes = [];
    for (const c of 'gin') {
      const attente = page.evaluate(attendreFrappe);
      await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
      await page.keyboard.press(c);
      frappes.push(await attente);
      await page.waitForTimeout(300);
    }
    const trouvees = await page.locator('.grid-cols-tuiles > button').count();
    await champ.fill('');
    await page.waitForTimeout(500);

    etape('waiting for a refresh');
    // The next poll: a new state, then the catalogue again; the longest task meanwhile.
    const depart = await page.evaluate(() => performance.now());
    const lectures = Number(await page.locator('main').getAttribute('data-lectures'));
    await page.waitForFunction((l) => Number(document.querySelector('main').dataset.lectures) > l, lectures, { timeout: 20000 });
    await page.waitForFunction((d) => window.__reponses('catalog', d).length > 0, depart, { timeout: 20000 });
    await page.waitForTimeout(1500);
    const rafraichi = await page.evaluate((d) => {
      const taches = window.__longues.filter((t) => t.debut >= d).map((t) => t.duree);
      return { longue: taches.length ? Math.max(...taches) : 0, taches: taches.length };
    }, depart);

    await cdp.send('HeapProfiler.collectGarbage');
    const tas = (await cdp.send('Runtime.getHeapUsage')).usedSize;
    const resultat = {
      n,
      ecran: arrivee.ecran,
      apresCoeur: arrivee.ecran - arrivee.coeur,
      coeur: arrivee.coeur,
      frappe: Math.max(...frappes),
      frappes,
      trouvees,
      longue: rafraichi.longue,
      taches: rafraichi.taches,
      tas: tas / 2 ** 20,
      tuiles: arrivee.tuiles,
      problemes,
    };
    await contexte.close();
    return resultat;
  } finally {
    await banc.fermer();
  }
}

const ms = (v) => `${v.toFixed(0)} ms`;

async function principal(tailles) {
const resultats = [];
for (const n of tailles) {
  const r = await mesurer(n);
  resultats.push(r);
  console.log(`page bench, ${n} articles:`);
  console.log(`  selling screen after navigation   ${ms(r.ecran)} (core's answers in by ${ms(r.coeur)})`);
  console.log(`  selling screen after the core     ${ms(r.apresCoeur)}   budget 1500 ms`);
  console.log(`  search keystroke to grid          ${ms(r.frappe)} (g, i, n: ${r.frappes.map(ms).join(', ')}; ${r.trouvees} tiles for "gin")   budget 100 ms`);
  console.log(`  longest task on a refresh         ${ms(r.longue)} (${r.taches} task(s) over 50 ms)   budget 100 ms`);
  console.log(`  JavaScript heap                   ${r.tas.toFixed(1)} MB   budget 60 MB`);
  console.log(`  tile elements in the document     ${r.tuiles}`);
  if (r.problemes.length) console.log(`  console problems: ${r.problemes.join(' | ')}`);
}
if (resultats.length >= 2) {
  const [a, b] = [resultats[0], resultats.at(-1)];
  const rapport = (k) => (a[k] > 0 ? (b[k] / a[k]).toFixed(2) : 'n/a');
  console.log(`page bench, ${b.n} against ${a.n} articles (budget 1.5x each):`);
  for (const [k, nom] of [['apresCoeur', 'screen after the core'], ['frappe', 'keystroke'], ['longue', 'refresh task'], ['tas', 'heap'], ['tuiles', 'tiles']]) {
    console.log(`  ${nom.padEnd(22)} ${rapport(k)}x`);
  }
}
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const tailles = process.argv.slice(2).map(Number).filter((n) => n > 0);
  await principal(tailles.length ? tailles : [2000, 20000]);
}
