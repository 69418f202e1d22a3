// Formatters and tables every screen shares. Amounts are the core's Money
// texts and are only regrouped, never computed; quantities stay integers in
// hundredths on the page and are written from them.
import { texteQuantite } from './commandes.js';

export const STATE_POLL_MS = 10000;
export const ACTIVITY_MIN_GAP_MS = 15000;
export const PIN_LENGTH = 6;
export const AMOUNT_MAX_DIGITS = 9;
export const PIN_RETRY_DELAY_MS = 150;
export const PAIRING_CODE_LENGTH = 8;
export const REASON_MAX_LENGTH = 200;

export const ONGLETS = [
  { id: 'vente', label: 'Vendre', icone: 'shopping-cart' },
  { id: 'ventes', label: 'Ventes', icone: 'receipt-text' },
  { id: 'caisse', label: 'Caisse', icone: 'wallet' },
  { id: 'reglages', label: 'Réglages', icone: 'settings' },
];

export const MOYENS_PAIEMENT = [
  { method: 'cash', label: 'Espèces' },
  { method: 'mobile_money', label: 'Mobile Money' },
  { method: 'card', label: 'Carte bancaire' },
  { method: 'other', label: 'Autre' },
];

// A space before each run of whole groups of three digits that ends the number.
export function formaterMontant(texte) {
  return String(texte).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
}

export function formaterQuantite(texte) {
  return String(texte).replace('.', ',');
}

export function formaterHeure(temps) {
  return new Date(temps).toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit' });
}

export function formaterDateHeure(temps) {
  return new Date(temps).toLocaleString('fr-FR', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' });
}

export function dureeHorsLigne(minutes) {
  if (minutes < 1) return 'un instant';
  if (minutes < 60) return `${minutes} min`;
  if (minutes < 2880) return `${Math.floor(minutes / 60)} h`;
  return `${Math.floor(minutes / 1440)} jours`;
}

// A Quantity text of the core ("2", "1.5", "0.25") as whole hundredths,
// read digit by digit so that no binary fraction creeps in.
export function lireQuantite(texte) {
  const m = /^(-?)(\d+)(?:\.(\d+))?$/.exec(String(texte).trim());
  if (!m) return 0;
  const fraction = (m[3] ?? '').padEnd(2, '0').slice(0, 2);
  const n = Number(m[2]) * 100 + Number(fraction);
  return m[1] === '-' ? -n : n;
}

export { texteQuantite };
