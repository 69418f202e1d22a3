// The command client: one function per command of the core, with the exact
// argument object each takes, and the helpers every screen shares.
import { appeler, pont } from './pont.js';

// Quantities are kept in hundredths (integers) and sent as decimal texts.
export function texteQuantite(centiemes) {
  const n = Math.trunc(centiemes);
  const signe = n < 0 ? '-' : '';
  const a = Math.abs(n);
  const entier = Math.trunc(a / 100);
  const reste = a % 100;
  if (reste === 0) return `${signe}${entier}`;
  const decimales = String(reste).padStart(2, '0').replace(/0+$/, '');
  return `${signe}${entier}.${decimales}`;
}

export function panierPourEnvoi(panier) {
  return panier.map((ligne) => ({ ...ligne, quantity: texteQuantite(ligne.quantity) }));
}

export const commandes = {
  etat: () => appeler('state'),
  relier: (server, code) => appeler('pair', { server, code }),
  employes: () => appeler('staff'),
  entrerPin: (membershipId, pin) => appeler('login_pin', { membershipId, pin }),
  connexion: (email, employeeCode) => appeler('login_online', { email, employeeCode }),
  choisirPin: (pin) => appeler('choose_pin', { pin }),
  debloquer: (membershipId, managerId, pin) => appeler('unlock_pin', { membershipId, managerId, pin }),
  autoriserHorsLigne: (managerId, pin) => appeler('allow_offline', { managerId, pin }),
  verrouiller: () => appeler('logout'),
  activite: () => appeler('activity'),
  catalogue: () => appeler('catalog'),
  categories: () => appeler('categories'),
  devis: (cart, sale) => appeler('quote', { cart: panierPourEnvoi(cart), sale }),
  encaisser: (uuid, cart, payment) => appeler('checkout', { uuid, cart: panierPourEnvoi(cart), payment }),
  ventes: () => appeler('sales'),
  annuler: (uuid, manager, restock) => appeler('cancel_sale', { uuid, manager, restock }),
  modifier: (uuid, cart, payment, manager) =>
    appeler('modify_sale', { uuid, cart: panierPourEnvoi(cart), payment, manager }),
  ouvrir: (openingFloat) => appeler('open_register', { openingFloat }),
  cloturer: (counted) => appeler('close_register', { counted }),
  z: () => appeler('z', { session: null }),
  anciensZ: () => appeler('recent_z'),
  imprimantes: () => appeler('printers'),
  imprimante: () => appeler('printer'),
  reglerImprimante: (printer) => appeler('set_printer', { printer }),
  essaiImpression: (printer) => appeler('print_test', { printer }),
  imprimerVente: (uuid) => appeler('print_sale', { uuid }),
  imprimerZ: (session) => appeler('print_z', { session }),
  synchroniser: () => appeler('sync_now'),
};

// Subscribes to the core's event "caisse"; gives the pending unsubscribe function.
export async function ecouterCaisse(gestionnaire) {
  const p = pont();
  const handler = p.transformCallback(() => gestionnaire());
  const eventId = await appeler('plugin:event|listen', { event: 'caisse', target: { kind: 'Any' }, handler });
  return () => appeler('plugin:event|unlisten', { event: 'caisse', eventId });
}

export function urlPhoto(chemin) {
  return `${pont().assetOrigin}/${encodeURIComponent(chemin)}`;
}

const PROBLEME = 'La caisse a rencontré un problème. Recommencez.';

export function lireErreur(rejet) {
  if (rejet !== null && typeof rejet === 'object' && 'message' in rejet) {
    return { code: rejet.code === undefined || rejet.code === null ? '' : String(rejet.code), message: String(rejet.message) };
  }
  if (typeof rejet === 'string') return { code: '', message: rejet };
  return { code: '', message: PROBLEME };
}
