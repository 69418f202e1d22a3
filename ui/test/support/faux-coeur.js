// A scripted core for the page in a real browser, installed before the
// page's script runs (it is serialised, so it uses nothing from outside).
// It prices carts from the catalogue it holds and records every call.
export function installerFauxCoeur(d) {
  const appels = [];
  window.__appels = appels;
  window.__coeur = d;
  let vendues = 0;
  const prix = (ligne) => {
    const a = d.catalogue.find((x) => x.id === ligne.product_id);
    const [ent, frac = ''] = ligne.quantity.split('.');
    const centiemes = Number(ent) * 100 + Number((frac + '00').slice(0, 2));
    let unite = Number(a.price);
    const f = a.formulas.find((x) => x.id === ligne.formula_id);
    if (f) unite = Number(f.price);
    const noms = [];
    for (const g of a.option_groups) for (const o of g.options) if (ligne.options.includes(o.id)) { unite += Number(o.extra_price); noms.push(o.name); }
    const label = f ? `${a.name} (${f.name})` : noms.length ? `${a.name} (${noms.join(', ')})` : a.name;
    return { label, subtotal: String(Math.round((unite * centiemes) / 100)) };
  };
  const devis = (cart) => {
    const lines = cart.map(prix);
    return { lines, total: String(lines.reduce((s, l) => s + Number(l.subtotal), 0)) };
  };
  const reponses = {
    state: () => d.etat,
    staff: () => d.employes ?? [],
    catalog: () => d.catalogue,
    categories: () => d.categories,
    quote: (a) => devis(a.cart),
    checkout: (a) => {
      const q = devis(a.cart);
      vendues += 1;
      const recu = a.payment.cash_received;
      return {
        uuid: a.uuid, number: `ABC-${String(vendues).padStart(6, '0')}`, cashier: d.etat.user.first_name,
        occurred_at: '2024-12-17T12:30:00.000+00:00', payment_method: a.payment.method,
        payment_label: { cash: 'Espèces', mobile_money: 'Mobile Money', card: 'Carte bancaire', other: 'Autre' }[a.payment.method],
        total: q.total, cash_received: recu, change: recu === null ? null : String(Number(recu) - Number(q.total)),
        lines: q.lines.map((l, i) => ({ ...l, product_id: a.cart[i].product_id, quantity: a.cart[i].quantity })),
        cancelled: false, correction: '', printed: false,
      };
    },
    sales: () => d.ventes ?? [],
    z: () => d.z ?? null,
    recent_z: () => d.anciensZ ?? [],
    printer: () => ({ kind: 'none', target: '', width: 48, codepage: 19, drawer: false, auto_print: true }),
    printers: () => [],
  };
  window.__CAISSE__ = {
    assetOrigin: `${location.origin}/__asset`,
    transformCallback: () => 1,
    async invoke(nom, args) {
      appels.push([nom, args]);
      const r = reponses[nom];
      return { ok: true, value: r ? r(args) : null };
    },
  };
}
