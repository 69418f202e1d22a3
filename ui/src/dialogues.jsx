// The selling screen's dialogs and bars: category filters, the choice of an
// article's formula and options, the payment and the banner of the last
// sale. None sends a command: each hands the cashier's choice back.
import { useState } from 'preact/hooks';
import { Icone } from './icones.jsx';
import { formaterMontant, MOYENS_PAIEMENT } from './outils.js';
import { Alerte, Fenetre, PaveMontant } from './widgets.jsx';

export function Filtres({ nom, tous, choix, actif, vide, onChoisir, petit = false }) {
  const taille = petit ? 'text-sm min-h-10' : '';
  const estActif = (n) => n === actif;
  return (
    <div class="flex flex-wrap gap-2" role="group" aria-label={nom}>
      <button
        type="button"
        class={`btn ${actif == null ? 'btn-fort' : 'btn-doux'} ${taille}`}
        aria-pressed={actif == null}
        onClick={() => onChoisir(null)}
      >
        {tous}
      </button>
      {choix.map((n) => (
        <button
          key={n}
          type="button"
          class={`btn ${estActif(n) ? 'btn-fort' : 'btn-doux'} ${taille} ${!estActif(n) && vide(n) ? 'opacity-50' : ''}`}
          aria-pressed={estActif(n)}
          onClick={() => onChoisir(n)}
        >
          {n}
        </button>
      ))}
    </div>
  );
}

// The choice rules of an article's options, kept apart from the drawing.
export function groupesInsatisfaits(article, choisis) {
  return (article.option_groups ?? []).filter(
    (g) => g.options.filter((o) => choisis.includes(o.id)).length < g.min,
  );
}

export function choixRapide(article) {
  const groupes = article.option_groups ?? [];
  return groupes.length === 1 && groupes[0].min === 1 && groupes[0].max === 1 && (article.formulas ?? []).length === 0;
}

// The chosen ids after a touch of one option of a group, in the order chosen.
export function basculerOption(groupe, choisis, id) {
  if (choisis.includes(id)) return choisis.filter((x) => x !== id);
  const duGroupe = groupe.options.map((o) => o.id);
  if (groupe.max === 1) return [...choisis.filter((x) => !duGroupe.includes(x)), id];
  if (choisis.filter((x) => duGroupe.includes(x)).length < groupe.max) return [...choisis, id];
  return choisis;
}

export function ChoixArticle({ article, onAjouter, onFermer }) {
  const [choisis, setChoisis] = useState([]);
  const formules = article.formulas ?? [];
  const groupes = article.option_groups ?? [];
  const manquants = groupesInsatisfaits(article, choisis);
  const bloque = manquants.length > 0;
  const rapide = choixRapide(article);
  const toucher = (groupe, option) => {
    if (rapide) {
      onAjouter(null, [option.id]);
      return;
    }
    setChoisis(basculerOption(groupe, choisis, option.id));
  };
  return (
    <Fenetre titre={article.name} onFermer={onFermer}>
      <div class="flex flex-col gap-4">
        {formules.length > 0 && (
          <div class="flex flex-col gap-2">
            <button type="button" class="btn btn-doux w-full justify-between" disabled={bloque} onClick={() => onAjouter(null, choisis)}>
              <span class="flex items-center gap-2">
                <Icone nom="package" /> À l’unité
              </span>
              <span class="montant text-argent">{formaterMontant(article.price)} F</span>
            </button>
            {formules.map((f) => (
              <button
                key={f.id}
                type="button"
                class="btn btn-doux w-full justify-between"
                disabled={bloque}
                onClick={() => onAjouter(f.id, choisis)}
              >
                <span class="flex items-center gap-2">
                  <Icone nom="layers" /> {f.name} <span class="text-sm font-normal text-doux">{f.units} unités</span>
                </span>
                <span class="montant text-argent">{formaterMontant(f.price)} F</span>
              </button>
            ))}
          </div>
        )}
        {groupes.map((g) => (
          <div key={g.id} class="flex flex-col gap-2">
            <h3 class="font-bold">
              {g.name}{' '}
              <span class="text-sm font-normal text-doux">
                {g.min > 0 ? 'obligatoire' : 'facultatif'}
                {g.max > 1 ? ` • jusqu’à ${g.max}` : ''}
              </span>
            </h3>
            {g.options.map((o) => {
              const pris = choisis.includes(o.id);
              return (
                <button
                  key={o.id}
                  type="button"
                  class={`btn w-full justify-between ${pris ? 'border border-marque bg-marque-20' : 'btn-doux'}`}
                  aria-pressed={pris}
                  onClick={() => toucher(g, o)}
                >
                  <span class="flex items-center gap-2">
                    {pris && <Icone nom="check" />}
                    {o.name}
                    {o.out && <span class="text-sm text-rouge-300">Rupture</span>}
                  </span>
                  <span class="montant text-sm font-normal text-doux">
                    {o.extra_price === '0' ? 'inclus' : `+${formaterMontant(o.extra_price)} F`}
                  </span>
                </button>
              );
            })}
          </div>
        ))}
        {groupes.length > 0 && formules.length === 0 && !rapide && (
          <div class="collant-bas">
            <button type="button" class="btn btn-fort w-full" disabled={bloque} onClick={() => onAjouter(null, choisis)}>
              {bloque ? `Choisir : ${manquants.map((g) => g.name.toLowerCase()).join(', ')}` : 'Ajouter'}
            </button>
          </div>
        )}
      </div>
    </Fenetre>
  );
}

// What a touch of a payment method hands over: the cash digits only for cash.
export function especesRecues(method, chiffres) {
  return method === 'cash' && chiffres.length > 0 ? chiffres : null;
}

export function Paiement({ total, occupe, probleme, onPayer, onFermer, titre }) {
  const [chiffres, setChiffres] = useState('');
  return (
    <Fenetre titre={titre} onFermer={onFermer} large>
      <div class="grid gap-6 md-grid-cols-2">
        <div class="flex flex-col gap-4">
          <p class="montant text-center text-4xl font-bold text-argent tabular-nums">{formaterMontant(total)} FCFA</p>
          <div class="grid grid-cols-2 gap-3">
            {MOYENS_PAIEMENT.map((m) => (
              <button
                key={m.method}
                type="button"
                class={`btn min-h-20 text-lg ${m.method === 'cash' ? 'btn-vente' : 'btn-doux'}`}
                disabled={occupe}
                onClick={() => onPayer(m.method, especesRecues(m.method, chiffres))}
              >
                {m.label}
              </button>
            ))}
          </div>
          <Alerte texte={probleme} />
        </div>
        <div class="flex flex-col gap-3">
          <p>
            <span class="font-bold">Argent reçu </span>
            <span class="text-doux">(facultatif, pour calculer la monnaie)</span>
          </p>
          <PaveMontant valeur={chiffres} onChange={setChiffres} />
        </div>
      </div>
    </Fenetre>
  );
}

export function BandeauVente({ vente, impression, onImprimer, onFermer }) {
  return (
    <div class="bg-emeraude-20 border-emeraude-40 flex flex-wrap items-center gap-4 border-b px-4 py-3" role="status">
      <Icone nom="check" classe="icone-lg text-emeraude-300" />
      <div class="flex flex-col gap-1">
        <span class="font-bold">
          {vente.number} : <span class="montant">{formaterMontant(vente.total)} F</span>, {vente.payment_label}
        </span>
        {vente.change !== null && vente.change !== undefined && (
          <span class="montant text-2xl font-bold text-argent tabular-nums">À rendre : {formaterMontant(vente.change)} F</span>
        )}
        <span class="text-sm text-doux">{impression}</span>
      </div>
      <div class="ml-auto flex items-center gap-2">
        <button type="button" class="btn btn-doux" onClick={onImprimer}>
          <Icone nom="printer" /> Ticket
        </button>
        <button type="button" class="btn text-doux" aria-label="Masquer" onClick={onFermer}>
          <Icone nom="x" />
        </button>
      </div>
    </div>
  );
}
