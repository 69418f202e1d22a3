// The screens around selling: opening the register, the sales of the open
// session, the register with its Z reports, and the printer settings.
import { useEffect, useState } from 'preact/hooks';
import { commandes, lireErreur } from './commandes.js';
import { Icone } from './icones.jsx';
import { formaterDateHeure, formaterHeure, formaterMontant, formaterQuantite } from './outils.js';
import { Alerte, ChampMotif, BoutonImpression, Fenetre, LigneZ, PaveMontant, PinResponsable } from './widgets.jsx';

export function OuvrirCaisse() {
  const [fond, setFond] = useState('');
  const [occupe, setOccupe] = useState(false);
  const [erreur, setErreur] = useState('');
  const ouvrir = async () => {
    setOccupe(true);
    setErreur('');
    try {
      await commandes.ouvrir(fond === '' ? '0' : fond);
    } catch (rejet) {
      setErreur(lireErreur(rejet).message);
    } finally {
      setOccupe(false);
    }
  };
  return (
    <div class="h-full overflow-y-auto p-6 court-p-3">
      <div class="panneau mx-auto flex max-w-md flex-col gap-4 p-6 court-gap-3 court-p-4">
        <h1 class="text-2xl font-bold">Ouvrir la caisse</h1>
        <p class="text-doux">Comptez l’argent déjà dans le tiroir (fond de caisse).</p>
        <PaveMontant valeur={fond} onChange={setFond} onValider={ouvrir} />
        <Alerte texte={erreur} />
        <button type="button" class="btn btn-vente min-h-16 court-min-h-14 w-full text-xl" disabled={occupe} onClick={ouvrir}>
          Ouvrir la caisse
        </button>
      </div>
    </div>
  );
}

const lignesVente = (v) => v.lines.map((l) => `${formaterQuantite(l.quantity)} × ${l.label}`).join(', ');

function Etiquette({ vente }) {
  if (vente.cancelled) return <span class="border-rouge-50 text-rouge-300 rounded-xl border px-2 text-sm">Annulée</span>;
  if (vente.correction) return <span class="border-ambre-50 text-ambre-300 rounded-xl border px-2 text-sm">Modifiée</span>;
  return null;
}

export function Ventes({ etat, onModifier }) {
  const [ventes, setVentes] = useState([]);
  const [choisie, setChoisie] = useState(null);
  const [annulation, setAnnulation] = useState(false);
  const [motif, setMotif] = useState('');
  const [remettre, setRemettre] = useState(true);
  const [erreur, setErreur] = useState('');
  useEffect(() => {
    commandes.ventes().then(
      (l) => setVentes(l ?? []),
      (r) => setErreur(lireErreur(r).message),
    );
  }, [etat]);
  const vente = ventes.find((v) => v.uuid === choisie) ?? null;
  const annuler = async (managerId, pin) => {
    await commandes.annuler(vente.uuid, { membership_id: managerId, pin, reason: motif }, remettre);
    setAnnulation(false);
  };
  return (
    <div class="grid grid-cols-ventes h-full">
      <section class="flex min-h-0 flex-col gap-3 overflow-y-auto p-4">
        <h1 class="text-xl font-bold">Ventes depuis l’ouverture</h1>
        <Alerte texte={erreur} />
        {ventes.length === 0 ? (
          <p class="py-10 text-center text-doux">Aucune vente depuis l’ouverture de la caisse.</p>
        ) : (
          ventes.map((v) => (
            <button
              key={v.uuid}
              type="button"
              class={`transition hover-border-marque flex items-center gap-3 rounded-xl border px-4 py-3 text-left ${v.uuid === choisie ? 'bg-marque-20 border-marque' : 'bg-carte'}`}
              aria-pressed={v.uuid === choisie}
              onClick={() => setChoisie(v.uuid)}
            >
              <span class="text-doux tabular-nums">{formaterHeure(v.occurred_at)}</span>
              <span class="font-bold">{v.number}</span>
              <span class="min-w-0 flex-1 truncate text-doux">{lignesVente(v)}</span>
              <Etiquette vente={v} />
              <span class={`montant text-right font-bold tabular-nums ${v.cancelled ? 'line-through text-doux' : ''}`}>
                {formaterMontant(v.total)} F
              </span>
            </button>
          ))
        )}
      </section>
      <aside class="min-h-0 overflow-y-auto border-l bg-panneau p-4">
        {vente === null ? (
          <p class="py-10 text-center text-doux">Touchez une vente pour la voir.</p>
        ) : (
          <div class="flex flex-col gap-4">
            <div>
              <p class="text-2xl font-bold">{vente.number}</p>
              <p class="text-doux">
                {formaterDateHeure(vente.occurred_at)} • {vente.cashier} • {vente.payment_label}
              </p>
            </div>
            <div class="flex flex-col gap-1">
              {vente.lines.map((l, i) => (
                <div key={i} class="flex justify-between gap-3">
                  <span>
                    {formaterQuantite(l.quantity)} × {l.label}
                  </span>
                  <span class="montant tabular-nums">{formaterMontant(l.subtotal)}</span>
                </div>
              ))}
            </div>
            <div class="flex items-baseline justify-between border-t pt-3 text-xl font-bold">
              <span>Total</span>
              <span class="montant tabular-nums">{formaterMontant(vente.total)} F</span>
            </div>
            {vente.cash_received !== null && vente.cash_received !== undefined && (
              <p class="text-doux">
                Reçu <span class="montant">{formaterMontant(vente.cash_received)} F</span>, rendu{' '}
                <span class="montant">{formaterMontant(vente.change ?? '0')} F</span>
              </p>
            )}
            {vente.correction && <p class="rounded-xl border bg-carte p-3 text-sm">{vente.correction}</p>}
            <BoutonImpression
              key={vente.uuid}
              label={vente.printed ? 'Réimprimer' : 'Imprimer'}
              action={() => commandes.imprimerVente(vente.uuid)}
            />
            {!vente.cancelled && (
              <div class="grid grid-cols-2 gap-3 border-t pt-3">
                <button type="button" class="btn btn-doux" onClick={() => onModifier(vente)}>
                  <Icone nom="pencil" /> Modifier
                </button>
                <button
                  type="button"
                  class="btn border border-rouge-50 text-rouge-300"
                  onClick={() => {
                    setMotif('');
                    setRemettre(true);
                    setAnnulation(true);
                  }}
                >
                  <Icone nom="ban" /> Annuler
                </button>
              </div>
            )}
          </div>
        )}
      </aside>
      {annulation && vente && (
        <Fenetre titre={`Annuler ${vente.number}`} onFermer={() => setAnnulation(false)}>
          <div class="flex flex-col gap-4 court-gap-3">
            <ChampMotif valeur={motif} exemple="Ex. : le client a changé d’avis" onChange={setMotif} />
            <label class="flex items-center gap-3 text-lg">
              <input type="checkbox" class="case" checked={remettre} onChange={(e) => setRemettre(e.currentTarget.checked)} />
              Remettre les articles en stock
            </label>
            <PinResponsable message="Un responsable confirme avec son PIN." onPin={annuler} />
          </div>
        </Fenetre>
      )}
    </div>
  );
}

export function texteEcart(difference) {
  if (difference === '0') return { texte: 'Aucun écart', classe: 'border-emeraude-50 text-emeraude-300' };
  if (difference.startsWith('-')) return { texte: `Il manque ${formaterMontant(difference.slice(1))} F`, classe: 'border-ambre-50 text-ambre-300' };
  return { texte: `Il y a ${formaterMontant(difference)} F en trop`, classe: 'border-ambre-50 text-ambre-300' };
}

export function PointZ({ z }) {
  const { session, totals } = z;
  const ecart = z.difference === null || z.difference === undefined ? null : texteEcart(z.difference);
  return (
    <div class="flex flex-col gap-1">
      <p class="text-sm text-doux">
        Ouverte {formaterDateHeure(session.opened_at)} par {session.opened_by}
        {session.closed_at ? `, clôturée ${formaterDateHeure(session.closed_at)} par ${session.closed_by ?? ''}` : ''}
      </p>
      {totals.methods.map((m) => (
        <LigneZ key={m.method} nom={`${m.label} (${m.count})`} montant={m.total} />
      ))}
      <LigneZ nom={`Total (${totals.count} vente${totals.count > 1 ? 's' : ''})`} montant={totals.total} fort />
      {totals.cancelled_count > 0 && <LigneZ nom={`Ventes annulées (${totals.cancelled_count})`} montant={totals.cancelled_total} />}
      <div class="mt-2 border-t pt-2">
        <LigneZ nom="Fond de caisse" montant={totals.opening_float} />
        <LigneZ nom="Espèces attendues dans le tiroir" montant={totals.expected_cash} />
        {session.counted !== null && session.counted !== undefined && <LigneZ nom="Espèces comptées" montant={session.counted} />}
      </div>
      {ecart && <div class={`mt-2 rounded-xl border px-4 py-2 font-bold ${ecart.classe}`}>{ecart.texte}</div>}
      {session.closed_at && (
        <p class="mt-2 text-sm text-doux">
          {z.final ? '✓ Définitif : BALVO a tout reçu.' : 'Provisoire : des opérations ne sont pas encore confirmées par BALVO.'}
        </p>
      )}
    </div>
  );
}

function BoiteZ({ z, ouvert, onBasculer }) {
  return (
    <div class="rounded-xl border bg-carte">
      <button type="button" class="flex w-full items-center justify-between gap-3 px-4 py-3 text-left" aria-expanded={ouvert} onClick={onBasculer}>
        <span>
          {formaterDateHeure(z.session.closed_at ?? z.session.opened_at)}
          {z.final ? '' : ' • provisoire'}
        </span>
        <span class="montant font-bold tabular-nums">{formaterMontant(z.totals.total)} F</span>
      </button>
      {ouvert && (
        <div class="flex flex-col gap-3 border-t px-4 py-3">
          <PointZ z={z} />
          <BoutonImpression label="Imprimer le Z" action={() => commandes.imprimerZ(z.session.uuid)} />
        </div>
      )}
    </div>
  );
}

export function Caisse({ etat }) {
  const [point, setPoint] = useState(null);
  const [anciens, setAnciens] = useState([]);
  const [cloture, setCloture] = useState(false);
  const [compte, setCompte] = useState('');
  const [occupe, setOccupe] = useState(false);
  const [erreur, setErreur] = useState('');
  const [plis, setPlis] = useState({});
  useEffect(() => {
    if (etat.session) commandes.z().then(setPoint, (r) => setErreur(lireErreur(r).message));
    else setPoint(null);
    commandes.anciensZ().then(
      (l) => setAnciens(l ?? []),
      (r) => setErreur(lireErreur(r).message),
    );
  }, [etat]);
  const cloturer = async () => {
    setOccupe(true);
    setErreur('');
    try {
      await commandes.cloturer(compte);
      setCloture(false);
      setCompte('');
    } catch (rejet) {
      setErreur(lireErreur(rejet).message);
    } finally {
      setOccupe(false);
    }
  };
  return (
    <div class="h-full overflow-y-auto p-4">
      <div class="grid items-start gap-4 lg-grid-cols-2 mx-auto max-w-5xl">
        <section class="panneau flex flex-col gap-4 p-5">
          <h1 class="text-xl font-bold">{point ? 'Caisse ouverte' : 'Caisse fermée'}</h1>
          {!point && <p class="text-doux">Pour commencer un service, touchez « Vendre », puis comptez le fond de caisse.</p>}
          <Alerte texte={cloture ? '' : erreur} />
          {point && (
            <>
              <PointZ z={point} />
              <BoutonImpression label="Imprimer le point" action={() => commandes.imprimerZ(point.session.uuid)} />
              <button
                type="button"
                class="btn btn-danger min-h-16 w-full text-xl"
                onClick={() => {
                  setErreur('');
                  setCloture(true);
                }}
              >
                Clôturer la caisse
              </button>
            </>
          )}
        </section>
        <section class="panneau flex flex-col gap-3 p-5">
          <h2 class="text-xl font-bold">Dernières clôtures</h2>
          {anciens.length === 0 ? (
            <p class="text-doux">Aucune clôture pour l’instant.</p>
          ) : (
            anciens.map((z, i) => {
              const ouvert = plis[z.session.uuid] ?? (i === 0 && !point);
              return (
                <BoiteZ key={z.session.uuid} z={z} ouvert={ouvert} onBasculer={() => setPlis({ ...plis, [z.session.uuid]: !ouvert })} />
              );
            })
          )}
        </section>
      </div>
      {cloture && (
        <Fenetre titre="Clôturer la caisse" onFermer={() => setCloture(false)}>
          <div class="flex flex-col gap-4 court-gap-3">
            <p class="text-doux">Comptez toutes les espèces du tiroir, fond de caisse compris.</p>
            <PaveMontant
              valeur={compte}
              onChange={setCompte}
              onValider={() => {
                if (compte !== '') cloturer();
              }}
            />
            <div class="collant-bas flex flex-col gap-4 court-gap-3">
              <Alerte texte={erreur} />
              <button type="button" class="btn btn-danger min-h-16 court-min-h-14 w-full text-xl" disabled={occupe || compte === ''} onClick={cloturer}>
                Clôturer
              </button>
            </div>
          </div>
        </Fenetre>
      )}
    </div>
  );
}

export function limiterPage(texte) {
  const n = Number.parseInt(texte, 10);
  if (Number.isNaN(n)) return 0;
  return Math.min(255, Math.max(0, n));
}

export function Reglages({ etat }) {
  const [forme, setForme] = useState(null);
  const [noms, setNoms] = useState([]);
  const [erreur, setErreur] = useState('');
  const [note, setNote] = useState('');
  useEffect(() => {
    commandes.imprimante().then(setForme, (r) => setErreur(lireErreur(r).message));
    commandes.imprimantes().then(
      (l) => setNoms(l ?? []),
      (r) => setErreur(lireErreur(r).message),
    );
  }, []);
  const changer = (cles) => {
    setForme((f) => ({ ...f, ...cles }));
    setNote('');
  };
  const enregistrer = async () => {
    if (!forme) return;
    setErreur('');
    try {
      await commandes.reglerImprimante(forme);
      setNote('Réglages enregistrés');
    } catch (rejet) {
      setErreur(lireErreur(rejet).message);
    }
  };
  const choix = [...noms];
  if (forme?.kind === 'windows' && !choix.includes(forme.target)) choix.push(forme.target);
  const uniques = [...new Set(choix)];
  const valeur = forme ? (forme.kind === 'windows' ? `w:${forme.target}` : forme.kind) : '';
  const sync = etat.sync ?? {};
  return (
    <div class="h-full overflow-y-auto p-4">
      <div class="mx-auto flex max-w-2xl flex-col gap-4">
        <section class="panneau flex flex-col gap-4 p-5">
          <h1 class="text-xl font-bold">Imprimante de tickets</h1>
          {forme && (
            <>
              <label class="flex flex-col gap-2">
                <span class="font-bold">Imprimante</span>
                <select
                  class="champ"
                  value={valeur}
                  onChange={(e) => {
                    const v = e.currentTarget.value;
                    if (v.startsWith('w:')) changer({ kind: 'windows', target: v.slice(2) });
                    else changer({ kind: v, target: '' });
                  }}
                >
                  <option value="none">Aucune</option>
                  {uniques.map((n) => (
                    <option key={n} value={`w:${n}`}>
                      {n}
                    </option>
                  ))}
                  <option value="network">Imprimante réseau (adresse IP)</option>
                </select>
              </label>
              {forme.kind === 'network' && (
                <label class="flex flex-col gap-2">
                  <span class="font-bold">Adresse IP</span>
                  <input
                    class="champ"
                    placeholder="192.168.1.50"
                    value={forme.target}
                    onInput={(e) => changer({ target: e.currentTarget.value.trim() })}
                  />
                </label>
              )}
              <div class="grid grid-cols-2 gap-4">
                <label class="flex flex-col gap-2">
                  <span class="font-bold">Papier</span>
                  <select class="champ" value={String(forme.width)} onChange={(e) => changer({ width: Number(e.currentTarget.value) })}>
                    <option value="32">58 mm</option>
                    <option value="42">80 mm (42 colonnes)</option>
                    <option value="48">80 mm (48 colonnes)</option>
                  </select>
                </label>
                <label class="flex flex-col gap-2">
                  <span class="font-bold">Page des accents</span>
                  <input
                    class="champ"
                    type="number"
                    min="0"
                    max="255"
                    value={String(forme.codepage)}
                    onInput={(e) => {
                      const n = limiterPage(e.currentTarget.value);
                      if (e.currentTarget.value !== '') e.currentTarget.value = String(n);
                      changer({ codepage: n });
                    }}
                  />
                </label>
              </div>
              <label class="flex items-center gap-3 text-lg">
                <input type="checkbox" class="case" checked={forme.auto_print} onChange={(e) => changer({ auto_print: e.currentTarget.checked })} />
                Imprimer le ticket après chaque vente
              </label>
              <label class="flex items-center gap-3 text-lg">
                <input type="checkbox" class="case" checked={forme.drawer} onChange={(e) => changer({ drawer: e.currentTarget.checked })} />
                Ouvrir le tiroir-caisse pour un paiement en espèces
              </label>
              <Alerte texte={erreur} />
              <div class="flex flex-wrap items-center gap-3">
                <button type="button" class="btn btn-fort" onClick={enregistrer}>
                  Enregistrer
                </button>
                {forme.kind !== 'none' && <BoutonImpression label="Ticket d’essai" action={() => commandes.essaiImpression(forme)} />}
                <span class="text-emeraude-300">{note}</span>
              </div>
              <p class="text-sm text-doux">
                Le ticket d’essai sort en plusieurs versions. Gardez le numéro de page où « é è à ç » sont lisibles.
              </p>
            </>
          )}
          {!forme && <Alerte texte={erreur} />}
        </section>
        <section class="panneau flex flex-col gap-2 p-5 text-doux">
          <h2 class="text-xl font-bold text-white">Cette caisse</h2>
          <p>
            {etat.device?.register ?? ''} ({etat.device?.code ?? ''}) • {etat.company?.name ?? ''}
          </p>
          <p>Serveur : {etat.server}</p>
          <p>
            Dernière synchronisation : {sync.last_sync_at ? formaterDateHeure(sync.last_sync_at) : 'jamais'}
            {sync.problem ? ` • ${sync.problem}` : ''}
          </p>
          <p>Opérations en attente d’envoi : {sync.pending}</p>
          <p>Version {etat.version}</p>
        </section>
      </div>
    </div>
  );
}
