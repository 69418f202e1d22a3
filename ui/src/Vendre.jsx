// The selling screen: catalogue with search and categories, the cart with its
// live quote, payment, the last sale, and the correction of a recorded sale.
// Cart quantities are integers in hundredths (one article is 100).
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { commandes, lireErreur, urlPhoto } from './commandes.js';
import { BandeauVente, ChoixArticle, Filtres, Paiement } from './dialogues.jsx';
import { GrilleFenetree } from './grille.jsx';
import { Icone } from './icones.jsx';
import { formaterMontant, formaterQuantite, lireQuantite, texteQuantite } from './outils.js';
import { Alerte, ChampMotif, Fenetre, PinResponsable } from './widgets.jsx';

const UN = 100;

export function cleLigne(ligne) {
  const options = (ligne.options ?? []).map(String).sort().join('.');
  return `${ligne.from_sale ?? ''}|${ligne.product_id}|${ligne.formula_id ?? ''}|${options}`;
}

export function ajouterAuPanier(panier, ligne) {
  const cle = cleLigne(ligne);
  const i = panier.findIndex((l) => cleLigne(l) === cle);
  if (i < 0) return [...panier, ligne];
  return panier.map((l, k) => (k === i ? { ...l, quantity: l.quantity + ligne.quantity } : l));
}

export function changerQuantite(panier, index, ecart) {
  return panier.map((l, k) => (k === index ? { ...l, quantity: l.quantity + ecart } : l)).filter((l) => l.quantity > 0);
}

export function normaliser(texte) {
  return texte.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

// The search key of each article, in list order. Keys of names met in the
// previous reply (`connues`, name -> key) are taken again: a reply that
// changes stocks or prices keeps its names.
export function clesRecherche(articles, connues = new Map()) {
  const parNom = new Map();
  const cles = articles.map((a) => {
    let cle = parNom.get(a.name) ?? connues.get(a.name);
    if (cle === undefined) cle = normaliser(a.name);
    parNom.set(a.name, cle);
    return cle;
  });
  return { cles, parNom };
}

// `cles()` gives the search keys of `articles`, asked for only when a search is typed.
export function filtrerArticles(articles, recherche, categories, filtre, cles = () => clesRecherche(articles).cles) {
  const mots = normaliser(recherche).split(/\s+/).filter((m) => m !== '');
  if (mots.length > 0) {
    const noms = cles();
    return articles.filter((_, i) => mots.every((m) => noms[i].includes(m)));
  }
  if (filtre == null) return articles;
  const admises = new Set([filtre, ...categories.filter((c) => c.parent === filtre).map((c) => c.name)]);
  return articles.filter((a) => admises.has(a.category));
}

export function ligneStock(a) {
  let texte;
  if (a.stock_state === 'out') texte = 'Rupture' + (a.stock !== null && a.stock !== '0' ? ` (${formaterQuantite(a.stock)})` : '');
  else if (a.stock === null) texte = a.dish ? 'Plat' : 'Service';
  else texte = `Stock : ${formaterQuantite(a.stock)}`;
  const n = (a.formulas ?? []).length;
  if (n > 0) texte += ` • ${n} formule${n > 1 ? 's' : ''}`;
  return texte;
}

// Equality of two values read from JSON (no undefined, no prototypes). A
// general deep equality took three times as long on 20,000 articles, and
// this runs at every refresh.
export function memesDonnees(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!memesDonnees(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  let cles = 0;
  for (const k in a) {
    cles += 1;
    if (!memesDonnees(a[k], b[k])) return false;
  }
  for (const k in b) cles -= 1;
  return cles === 0;
}

// The catalogue and the categories are sent again with each new state: a reply
// equal to the list shown keeps the list shown, so nothing that depends on it
// is computed or drawn again.
export function garderSiEgal(avant, reponse) {
  return memesDonnees(avant, reponse) ? avant : reponse;
}

const BORDURE_STOCK = { out: 'border-rouge-60', low: 'border-ambre-60' };
const TEXTE_STOCK = { out: 'text-rouge-300', low: 'text-ambre-300' };

const cleArticle = (a) => a.id;

function Tuile({ article, onToucher }) {
  return (
    <button
      type="button"
      class={`transition hover-border-marque active-scale-98 flex min-h-32 flex-col gap-2 rounded-2xl border bg-carte p-3 text-left ${BORDURE_STOCK[article.stock_state] ?? ''}`}
      onClick={() => onToucher(article)}
    >
      <div class="flex items-start gap-2">
        {article.photo ? (
          <img src={urlPhoto(article.photo)} alt="" class="photo" />
        ) : (
          article.dish && <Icone nom="utensils-crossed" classe="icone-lg text-marque-clair" />
        )}
        <span class="nom min-w-0 font-bold leading-tight line-clamp-2">{article.name}</span>
      </div>
      <span class="montant mt-auto text-xl font-bold text-argent tabular-nums">{formaterMontant(article.price)} F</span>
      <span class={`text-sm ${TEXTE_STOCK[article.stock_state] ?? 'text-doux'}`}>{ligneStock(article)}</span>
    </button>
  );
}

export function Vendre({ etat, correction, onFin }) {
  const [articles, setArticles] = useState([]);
  // Counts the catalogue replies: the cart is quoted again at each, equal or not.
  const [reponsesCatalogue, setReponsesCatalogue] = useState(0);
  const [recherche, setRecherche] = useState('');
  const [categories, setCategories] = useState([]);
  const [categorie, setCategorie] = useState(null);
  const [sousCategorie, setSousCategorie] = useState(null);
  const [panier, setPanier] = useState([]);
  const [devis, setDevis] = useState(null);
  const [choix, setChoix] = useState(null);
  const [uuid, setUuid] = useState(null);
  const [tenu, setTenu] = useState(null);
  const [motif, setMotif] = useState('');
  const [occupe, setOccupe] = useState(false);
  const [erreur, setErreur] = useState('');
  const [derniere, setDerniere] = useState(null);
  const [impression, setImpression] = useState('');
  const [horsLigne, setHorsLigne] = useState(false);
  const compteur = useRef(0);
  // A checkout under way holds its sale uuid: the dialog can be neither closed nor paid again.
  const enCours = useRef(false);

  const recevoirCatalogue = (liste) => {
    setArticles((avant) => garderSiEgal(avant, liste));
    setReponsesCatalogue((n) => n + 1);
  };
  useEffect(() => {
    commandes.catalogue().then(recevoirCatalogue, (r) => setErreur(lireErreur(r).message));
    commandes.categories().then((liste) => setCategories((avant) => garderSiEgal(avant, liste)), (r) => setErreur(lireErreur(r).message));
  }, [etat]);

  useEffect(() => {
    if (correction) {
      setPanier(
        correction.lines.map((l, i) => ({
          product_id: l.product_id,
          quantity: lireQuantite(l.quantity),
          formula_id: null,
          options: [],
          from_sale: i,
        })),
      );
      setDerniere(null);
    } else {
      setPanier([]);
    }
    setErreur('');
  }, [correction]);

  useEffect(() => {
    const numero = ++compteur.current;
    if (panier.length === 0) {
      setDevis(null);
      return;
    }
    commandes.devis(panier, correction ? correction.uuid : null).then(
      (q) => {
        if (compteur.current !== numero) return;
        setDevis(q);
        setErreur('');
      },
      (r) => {
        if (compteur.current !== numero) return;
        setDevis(null);
        setErreur(lireErreur(r).message);
      },
    );
  }, [panier, reponsesCatalogue, correction]);

  useEffect(() => {
    if (categories.length === 0) return;
    if (categorie !== null && !categories.some((c) => c.parent == null && c.name === categorie)) {
      setCategorie(null);
      setSousCategorie(null);
    } else if (sousCategorie !== null && !categories.some((c) => c.parent === categorie && c.name === sousCategorie)) {
      setSousCategorie(null);
    }
  }, [categories, categorie, sousCategorie]);

  const filtre = sousCategorie ?? categorie;
  // The search keys of the list shown, made once per new list: in a task of
  // their own after it is drawn, or at the first search typed before that.
  const index = useRef({ articles: null, cles: [], parNom: new Map() });
  const cles = () => {
    const i = index.current;
    if (i.articles !== articles) index.current = { articles, ...clesRecherche(articles, i.parNom) };
    return index.current.cles;
  };
  useEffect(() => {
    const t = setTimeout(cles, 0);
    return () => clearTimeout(t);
  }, [articles]);
  const visibles = useMemo(
    () => filtrerArticles(articles, recherche, categories, filtre, cles),
    [articles, recherche, categories, filtre],
  );
  const parId = useMemo(() => new Map(articles.map((a) => [a.id, a])), [articles]);
  const principales = categories.filter((c) => c.parent == null).map((c) => c.name);
  const sous = categorie === null ? [] : categories.filter((c) => c.parent === categorie).map((c) => c.name);
  const presentes = useMemo(() => new Set(articles.map((a) => a.category)), [articles]);
  const vide = (n) => !(presentes.has(n) || categories.some((c) => c.parent === n && presentes.has(c.name)));

  const paiementOuvert = uuid !== null && devis !== null;
  const selling = etat.selling ?? { allowed: false, level: 'ok', message: '' };

  const ajouter = (article, formula_id, options) => {
    setPanier((p) => ajouterAuPanier(p, { product_id: article.id, quantity: UN, formula_id, options, from_sale: null }));
    setChoix(null);
    if (!paiementOuvert) setDerniere(null);
  };
  const toucher = (article) => {
    if ((article.formulas ?? []).length > 0 || (article.option_groups ?? []).length > 0) setChoix(article);
    else ajouter(article, null, []);
  };

  // The grid is drawn again only when the tiles to show change: its touch
  // handler is stable and reaches the current one.
  const toucherCourant = useRef(toucher);
  toucherCourant.current = toucher;
  const dessinerTuile = useCallback((a) => <Tuile key={a.id} article={a} onToucher={(x) => toucherCourant.current(x)} />, []);
  const grille = useMemo(
    () => (
      <GrilleFenetree
        elements={visibles}
        cle={cleArticle}
        dessiner={dessinerTuile}
        classe="min-h-0 flex-1 overflow-y-auto"
        classeRangee="grid grid-cols-tuiles content-start gap-3 pb-3"
      />
    ),
    [visibles],
  );

  const imprimer = (vente) => {
    setImpression('Envoi à l’imprimante…');
    commandes.imprimerVente(vente.uuid).then(
      () => setImpression('Ticket envoyé à l’imprimante'),
      (r) => setImpression(lireErreur(r).message),
    );
  };
  const apresVente = (vente) => {
    setUuid(null);
    setTenu(null);
    setMotif('');
    setPanier([]);
    setDerniere(vente);
    setRecherche('');
    setImpression('');
    if (etat.printer_ready && etat.auto_print) imprimer(vente);
    if (correction) onFin();
  };

  const ouvrirPaiement = () => {
    setErreur('');
    setUuid(crypto.randomUUID());
  };
  const fermerPaiement = () => {
    if (!enCours.current) setUuid(null);
  };
  const payer = async (method, cash_received) => {
    if (devis === null || uuid === null || enCours.current) return;
    if (correction) {
      setTenu({ method, cash_received });
      setUuid(null);
      return;
    }
    enCours.current = true;
    setOccupe(true);
    setErreur('');
    try {
      const vente = await commandes.encaisser(uuid, panier, { method, cash_received, shown_total: devis.total });
      apresVente(vente);
    } catch (rejet) {
      const e = lireErreur(rejet);
      setErreur(e.message);
      if (e.code === 'total_changed') {
        setUuid(null);
        commandes.catalogue().then(recevoirCatalogue, () => {});
      }
    } finally {
      enCours.current = false;
      setOccupe(false);
    }
  };
  const approuverCorrection = async (managerId, pin) => {
    const vente = await commandes.modifier(
      correction.uuid,
      panier,
      { method: tenu.method, cash_received: tenu.cash_received, shown_total: devis.total },
      { membership_id: managerId, pin, reason: motif },
    );
    apresVente(vente);
  };

  return (
    <div class="flex h-full flex-col">
      {selling.message && (
        <div
          class={`flex flex-wrap items-center gap-3 border-b px-4 py-2 font-bold ${selling.allowed ? 'bg-ambre-15 border-ambre-50 text-ambre-100' : 'bg-rouge-20 border-rouge-50 text-rouge-100'}`}
          role="status"
        >
          <span>{selling.message}</span>
          {selling.level === 'manager' && (
            <button type="button" class="btn btn-doux ml-auto" onClick={() => setHorsLigne(true)}>
              PIN du responsable
            </button>
          )}
        </div>
      )}
      {correction && (
        <div class="bg-marque-20 border-marque-50 flex flex-wrap items-center gap-3 border-b px-4 py-2">
          <span>Correction de la vente {correction.number}. Les articles gardés conservent leur prix d’origine.</span>
          <button type="button" class="btn btn-doux ml-auto" onClick={onFin}>
            Abandonner
          </button>
        </div>
      )}
      {derniere && (
        <BandeauVente vente={derniere} impression={impression} onImprimer={() => imprimer(derniere)} onFermer={() => setDerniere(null)} />
      )}
      <div class="grid grid-cols-vente min-h-0 flex-1">
        <section class="flex min-h-0 flex-col gap-3 p-4">
          <div class="relative">
            <Icone nom="search" classe="icone icone-champ text-doux" />
            <input
              class="champ pl-10"
              type="search"
              aria-label="Rechercher un article"
              placeholder="Rechercher un article…"
              value={recherche}
              onInput={(e) => setRecherche(e.currentTarget.value)}
            />
          </div>
          <Filtres
            nom="Catégories"
            tous="Tous"
            choix={principales}
            actif={categorie}
            vide={vide}
            onChoisir={(n) => {
              setCategorie(n);
              setSousCategorie(null);
            }}
          />
          {sous.length > 0 && (
            <Filtres
              nom="Sous-catégories"
              tous={`Tout : ${categorie}`}
              choix={sous}
              actif={sousCategorie}
              vide={vide}
              onChoisir={setSousCategorie}
              petit
            />
          )}
          {visibles.length > 0 ? (
            grille
          ) : (
            <div class="min-h-0 flex-1 overflow-y-auto">
              <p class="py-10 text-center text-doux">
                {articles.length === 0
                  ? 'Aucun article. Ajoutez-les sur BALVO web.'
                  : recherche !== ''
                    ? 'Aucun article ne correspond.'
                    : 'Aucun article dans cette catégorie.'}
              </p>
            </div>
          )}
        </section>
        <aside class="flex min-h-0 flex-col border-l bg-panneau">
          <div class="flex items-center gap-2 px-4 py-3">
            <Icone nom="shopping-cart" />
            <span class="font-bold">Panier</span>
            {panier.length > 0 && !correction && (
              <button type="button" class="btn ml-auto text-rouge-300" onClick={() => setPanier([])}>
                <Icone nom="trash" /> Vider
              </button>
            )}
          </div>
          <div class="min-h-0 flex-1 overflow-y-auto px-4">
            {panier.length === 0 ? (
              <div class="py-10 text-center text-doux">
                {correction ? (
                  <p>Pour tout retirer, annulez plutôt la vente.</p>
                ) : (
                  <>
                    <p>Touchez un article pour commencer.</p>
                    {!derniere && etat.last_sale && (
                      <p class="mt-2 text-sm">
                        Dernière vente enregistrée : {etat.last_sale.number},{' '}
                        <span class="montant">{formaterMontant(etat.last_sale.total)} F</span>
                      </p>
                    )}
                  </>
                )}
              </div>
            ) : (
              <ul class="flex flex-col gap-2 pb-3">
                {panier.map((l, i) => {
                  const ql = devis?.lines?.[i];
                  const label = ql?.label ?? parId.get(l.product_id)?.name ?? '…';
                  return (
                    <li key={cleLigne(l)} class="flex flex-col gap-2 rounded-xl border bg-carte p-3">
                      <div class="flex items-start justify-between gap-2">
                        <span class="nom min-w-0 font-bold">{label}</span>
                        <span class="montant shrink-0 font-bold tabular-nums">{ql ? `${formaterMontant(ql.subtotal)} F` : ''}</span>
                      </div>
                      <div class="flex items-center gap-2">
                        <button type="button" class="btn btn-doux px-3" aria-label="Un de moins" onClick={() => setPanier((p) => changerQuantite(p, i, -UN))}>
                          <Icone nom="minus" />
                        </button>
                        <span class="min-w-10 text-center font-bold tabular-nums">{texteQuantite(l.quantity)}</span>
                        <button type="button" class="btn btn-doux px-3" aria-label="Un de plus" onClick={() => setPanier((p) => changerQuantite(p, i, UN))}>
                          <Icone nom="plus" />
                        </button>
                        <button
                          type="button"
                          class="btn ml-auto px-3 text-rouge-300"
                          aria-label="Retirer"
                          onClick={() => setPanier((p) => changerQuantite(p, i, -p[i].quantity))}
                        >
                          <Icone nom="x" />
                        </button>
                      </div>
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
          <div class="flex flex-col gap-3 border-t p-4">
            {!paiementOuvert && <Alerte texte={erreur} />}
            <div class="flex items-baseline justify-between gap-3">
              <span class="text-doux">Total</span>
              <span class="montant text-4xl font-bold tabular-nums">{formaterMontant(devis ? devis.total : '0')} F</span>
            </div>
            <button
              type="button"
              class="btn btn-vente min-h-16 w-full text-xl"
              disabled={devis === null || !selling.allowed}
              onClick={ouvrirPaiement}
            >
              {correction ? 'Enregistrer la correction' : 'Encaisser'}
            </button>
          </div>
        </aside>
      </div>
      {choix && <ChoixArticle key={choix.id} article={choix} onAjouter={(f, o) => ajouter(choix, f, o)} onFermer={() => setChoix(null)} />}
      {paiementOuvert && (
        <Paiement
          key={uuid}
          total={devis.total}
          occupe={occupe}
          probleme={erreur}
          onPayer={payer}
          onFermer={fermerPaiement}
          titre={correction ? 'Nouveau paiement' : 'Encaisser'}
        />
      )}
      {tenu && correction && devis && (
        <Fenetre titre={`Corriger ${correction.number}`} onFermer={() => setTenu(null)}>
          <div class="flex flex-col gap-4 court-gap-3">
            <ChampMotif valeur={motif} exemple="Ex. : erreur de quantité" onChange={setMotif} />
            <PinResponsable message="Un responsable confirme avec son PIN." onPin={approuverCorrection} />
          </div>
        </Fenetre>
      )}
      {horsLigne && (
        <Fenetre titre="Continuer hors ligne" onFermer={() => setHorsLigne(false)}>
          <PinResponsable
            message="Autorise la vente pendant 24 h de plus. Connectez la caisse à internet dès que possible."
            onPin={(managerId, pin) => commandes.autoriserHorsLigne(managerId, pin).then(() => setHorsLigne(false))}
          />
        </Fenetre>
      )}
    </div>
  );
}
