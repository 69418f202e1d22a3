// Small fixtures of the core's answers, built by helpers, shared by the
// component tests and the browser tests.

export function etatVente(plus = {}) {
  return {
    paired: true,
    revoked: false,
    server: 'https://bo.example',
    version: '0.2.0',
    device: { code: 'ABC', register: 'Caisse 1' },
    company: { name: 'Le Baobab', address: null, phone: null, timezone: null, currency: null },
    user: { membership_id: 7, first_name: 'Awa', role: 'cashier', can_correct: false, id_changed: false },
    idle_lock_min: 5,
    session: { uuid: 's-1', opened_at: '2024-12-17T08:00:00.000+00:00', opened_by: 'Awa', opening_float: '5000', closed_at: null, closed_by: null, counted: null },
    selling: { allowed: true, level: 'ok', message: '' },
    sync: { status: 'online', pending: 0, quarantined: 0, minutes_offline: 0, last_sync_at: null, problem: '' },
    printer_ready: false,
    auto_print: true,
    last_sale: null,
    ...plus,
  };
}

export function article(id, name, price, plus = {}) {
  return {
    id, name, dish: false, unit: 'pièce', price: String(price), category: 'Boissons', photo: null,
    stock: null, stock_state: 'ok', formulas: [], option_groups: [], ...plus,
  };
}

export function groupe(id, name, min, max, options) {
  return { id, name, min, max, options };
}

export function option(id, name, extra = '0', out = false) {
  return { id, name, extra_price: String(extra), out };
}

export function catalogueRestaurant() {
  return [
    article(1, 'Bissap', 500, { stock: '24', stock_state: 'ok' }),
    article(2, 'Café touba', 300, { stock: '3', stock_state: 'low' }),
    article(3, 'Crème brûlée', 1500, { category: 'Desserts', stock: '0', stock_state: 'out' }),
    article(4, 'Thiéboudienne', 3500, {
      category: 'Plats', dish: true,
      option_groups: [groupe(10, 'Cuisson', 1, 1, [option(101, 'Poisson frit'), option(102, 'Poisson braisé', 500)])],
    }),
    article(5, 'Yassa poulet', 3000, {
      category: 'Plats', dish: true,
      formulas: [{ id: 20, name: 'Menu midi', units: 2, price: '5000' }],
      option_groups: [groupe(11, 'Accompagnement', 1, 2, [option(111, 'Riz'), option(112, 'Frites', 200), option(113, 'Alloco', 300, true)])],
    }),
    article(6, 'Eau minérale 1,5 L', 400, { stock: '12.5' }),
    article(7, 'Jus de gingembre', 600, { stock: '8' }),
    article(8, 'Dibi agneau', 4500, { category: 'Grillades', dish: true }),
  ];
}

export function categoriesRestaurant() {
  return [
    { name: 'Boissons', parent: null },
    { name: 'Plats', parent: null },
    { name: 'Grillades', parent: 'Plats' },
    { name: 'Desserts', parent: null },
  ];
}

export function vente(plus = {}) {
  return {
    uuid: 'v-1', number: 'ABC-000001', cashier: 'Awa', occurred_at: '2024-12-17T12:30:00.000+00:00',
    payment_method: 'cash', payment_label: 'Espèces', total: '1500', cash_received: '2000', change: '500',
    lines: [{ label: 'Bissap', product_id: 1, quantity: '3', subtotal: '1500' }],
    cancelled: false, correction: '', printed: false, ...plus,
  };
}

export function rapportZ(plus = {}, session = {}) {
  return {
    session: { uuid: 's-1', opened_at: '2024-12-17T08:00:00.000+00:00', opened_by: 'Awa', opening_float: '5000', closed_at: null, closed_by: null, counted: null, ...session },
    totals: {
      methods: [{ method: 'cash', label: 'Espèces', count: 2, total: '3000' }],
      count: 2, total: '3000', cancelled_count: 0, cancelled_total: '0', opening_float: '5000', expected_cash: '8000',
    },
    difference: null,
    final: false,
    ...plus,
  };
}
