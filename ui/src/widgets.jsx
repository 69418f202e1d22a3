// The widgets every screen shares: dialog, alert, keypads, manager approval,
// full-window screens, print button and Z line. Texts from the core are
// always rendered as text nodes.
import { useEffect, useId, useRef, useState } from 'preact/hooks';
import { commandes, lireErreur } from './commandes.js';
import { Icone, LOGO } from './icones.jsx';
import { AMOUNT_MAX_DIGITS, formaterMontant, PIN_LENGTH, REASON_MAX_LENGTH } from './outils.js';

export function Fenetre({ titre, onFermer, children, large = false }) {
  const id = useId();
  const panneau = useRef(null);
  const fermer = useRef(onFermer);
  fermer.current = onFermer;
  useEffect(() => {
    panneau.current?.focus();
    const touche = (e) => {
      if (e.key === 'Escape') fermer.current?.();
    };
    document.addEventListener('keydown', touche);
    return () => document.removeEventListener('keydown', touche);
  }, []);
  return (
    <div class="fixed inset-0 z-40 flex items-center justify-center bg-noir-70 p-4 court-p-2">
      <div
        ref={panneau}
        class={`panneau flex flex-col max-h-full w-full shadow-xl outline-none ${large ? 'max-w-3xl' : 'max-w-md'}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={id}
        tabIndex={-1}
      >
        <div class="flex items-center justify-between gap-3 border-b px-5 py-3 court-py-2">
          <h2 id={id} class="text-xl font-bold">
            {titre}
          </h2>
          <button type="button" class="btn btn-doux px-3 court-min-h-10" aria-label="Fermer" onClick={() => onFermer?.()}>
            <Icone nom="x" />
          </button>
        </div>
        <div class="corps-fenetre min-h-0 flex-1 overflow-y-auto">{children}</div>
      </div>
    </div>
  );
}

export function Alerte({ texte }) {
  if (!texte) return null;
  return (
    <div class="bg-rouge-15 border-rouge-50 text-rouge-200 rounded-xl border px-4 py-3 text-sm" role="alert">
      {texte}
    </div>
  );
}

// A key goes to a text input when it is typed into one; the pads leave it alone.
function versChampTexte(cible) {
  if (!cible || !cible.tagName) return false;
  if (cible.isContentEditable || cible.tagName === 'TEXTAREA' || cible.tagName === 'SELECT') return true;
  if (cible.tagName !== 'INPUT') return false;
  return !['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'color'].includes(cible.type);
}

const TOUCHES = ['1', '2', '3', '4', '5', '6', '7', '8', '9'];

export function Pave({ valeur, onChange, max, onValider }) {
  const courant = useRef({ valeur, onChange, onValider, max });
  courant.current = { valeur, onChange, onValider, max };
  const chiffre = (c) => {
    const { valeur: v, onChange: changer, max: m } = courant.current;
    changer((v + c).slice(0, m));
  };
  const retour = () => {
    const { valeur: v, onChange: changer } = courant.current;
    changer(v.slice(0, -1));
  };
  useEffect(() => {
    const touche = (e) => {
      if (versChampTexte(e.target)) return;
      if (/^[0-9]$/.test(e.key)) chiffre(e.key);
      else if (e.key === 'Backspace') retour();
      else if (e.key === 'Enter' && courant.current.onValider) {
        e.preventDefault();
        courant.current.onValider();
      }
    };
    document.addEventListener('keydown', touche);
    return () => document.removeEventListener('keydown', touche);
  }, []);
  const classe = 'btn btn-doux min-h-14 court-min-h-11 text-2xl';
  return (
    <div class="pave grid grid-cols-3 gap-2">
      {TOUCHES.map((c) => (
        <button key={c} type="button" class={classe} onClick={() => chiffre(c)}>
          {c}
        </button>
      ))}
      <button type="button" class="btn btn-doux min-h-14 court-min-h-11 text-base" onClick={() => onChange('')}>
        Effacer
      </button>
      <button type="button" class={classe} onClick={() => chiffre('0')}>
        0
      </button>
      <button type="button" class={classe} aria-label="Effacer le dernier chiffre" onClick={retour}>
        <Icone nom="delete" classe="icone-lg" />
      </button>
    </div>
  );
}

export function PavePin({ onPin, occupe }) {
  const [, redessiner] = useState(0);
  const saisis = useRef('');
  const avant = useRef(occupe);
  const courant = useRef({ onPin, occupe });
  courant.current = { onPin, occupe };
  // The pad empties the moment the parent's check ends, so a refused PIN
  // clears itself before any further key can land on the old digits.
  if (avant.current && !occupe) saisis.current = '';
  avant.current = occupe;
  const chiffres = saisis.current;
  const changer = (v) => {
    if (courant.current.occupe) return;
    const complet = v.length === PIN_LENGTH && saisis.current.length !== PIN_LENGTH;
    saisis.current = v;
    redessiner((n) => n + 1);
    if (complet) courant.current.onPin(v);
  };
  return (
    <div class="flex flex-col gap-4 court-gap-2">
      <div class="flex justify-center gap-3" role="img" aria-label={`${chiffres.length} chiffres sur 6`}>
        {Array.from({ length: PIN_LENGTH }, (_, i) => (
          <span key={i} class={`point ${i < chiffres.length ? 'point-plein' : ''}`} />
        ))}
      </div>
      <p class="min-h-5 text-center text-sm text-doux" role="status">
        {occupe ? 'Vérification…' : ''}
      </p>
      <Pave valeur={chiffres} onChange={changer} max={PIN_LENGTH} />
    </div>
  );
}

// "05" becomes "5" while a digit follows the zero; a lone "0" stays.
export function sansZerosDevant(v) {
  return v.replace(/^0+(?=\d)/, '');
}

export function PaveMontant({ valeur, onChange, onValider }) {
  return (
    <div class="flex flex-col gap-3 court-gap-2">
      <div class="montant rounded-xl border bg-fond px-4 py-3 court-py-1 text-right text-4xl font-bold tabular-nums">
        {formaterMontant(valeur || '0')} <span class="text-sm font-normal text-doux">FCFA</span>
      </div>
      <Pave valeur={valeur} onChange={(v) => onChange(sansZerosDevant(v))} max={AMOUNT_MAX_DIGITS} onValider={onValider} />
    </div>
  );
}

const SANS_RESPONSABLE =
  'Aucun responsable n’a encore de PIN sur cette caisse. Il doit d’abord se connecter avec son ID employé.';

export function PinResponsable({ onPin, message }) {
  const [responsables, setResponsables] = useState([]);
  const [choisi, setChoisi] = useState(null);
  const [occupe, setOccupe] = useState(false);
  const [erreur, setErreur] = useState('');
  useEffect(() => {
    commandes.employes().then(
      (liste) => {
        const gardes = (liste ?? []).filter((m) => m.can_correct && m.has_pin);
        setResponsables(gardes);
        if (gardes.length === 1) setChoisi(gardes[0].membership_id);
      },
      (rejet) => setErreur(lireErreur(rejet).message),
    );
  }, []);
  const pin = async (code) => {
    if (choisi === null) {
      setErreur('Choisissez d’abord le responsable.');
      return;
    }
    setOccupe(true);
    setErreur('');
    try {
      await onPin(choisi, code);
    } catch (rejet) {
      setErreur(lireErreur(rejet).message);
    } finally {
      setOccupe(false);
    }
  };
  return (
    <div class="flex flex-col gap-4 court-gap-3">
      {message && <p class="text-doux">{message}</p>}
      {responsables.length === 0 ? (
        <Alerte texte={SANS_RESPONSABLE} />
      ) : (
        <div class="flex flex-wrap gap-2">
          {responsables.map((m) => (
            <button
              key={m.membership_id}
              type="button"
              class={`btn ${m.membership_id === choisi ? 'btn-fort' : 'btn-doux'}`}
              aria-pressed={m.membership_id === choisi}
              onClick={() => setChoisi(m.membership_id)}
            >
              {m.first_name}
            </button>
          ))}
        </div>
      )}
      <div class="collant-bas flex flex-col gap-4 court-gap-3">
        <Alerte texte={erreur} />
        <PavePin onPin={pin} occupe={occupe} />
      </div>
    </div>
  );
}

export function Ecran({ titre, sousTitre, children, large = false }) {
  return (
    <div class="h-full overflow-y-auto">
      <div class={`mx-auto flex min-h-full w-full flex-col justify-center gap-6 p-6 court-gap-3 court-p-3 ${large ? 'max-w-3xl' : 'max-w-md'}`}>
        <div class="flex flex-col items-center gap-2 court-gap-1 text-center">
          <img src={LOGO} alt="BALVO" class="logo-grand court-logo" />
          <h1 class="text-2xl font-bold">{titre}</h1>
          {sousTitre && <p class="text-doux">{sousTitre}</p>}
        </div>
        {children}
      </div>
    </div>
  );
}

export function EcranErreur({ message }) {
  return (
    <Ecran titre="La caisse ne peut pas s’ouvrir">
      <Alerte texte={message} />
    </Ecran>
  );
}

export function BoutonImpression({ action, label }) {
  const [statut, setStatut] = useState('');
  const presser = async () => {
    setStatut('Envoi…');
    try {
      await action();
      setStatut('Envoyé à l’imprimante');
    } catch (rejet) {
      setStatut(lireErreur(rejet).message);
    }
  };
  return (
    <div class="flex flex-wrap items-center gap-3">
      <button type="button" class="btn btn-doux" onClick={presser}>
        <Icone nom="printer" /> {label}
      </button>
      <span class="text-sm text-doux" role="status">
        {statut}
      </span>
    </div>
  );
}

export function LigneZ({ nom, montant, fort = false }) {
  return (
    <div class={`flex items-center justify-between gap-4 py-1 ${fort ? 'text-xl font-bold' : ''}`}>
      <span class={fort ? '' : 'text-doux'}>{nom}</span>
      <span class="montant tabular-nums">{formaterMontant(montant)} F</span>
    </div>
  );
}

// The reason of a correction or a cancellation, as the cashier types it.
export function ChampMotif({ valeur, exemple, onChange }) {
  return (
    <label class="flex flex-col gap-2">
      <span class="font-bold">Motif</span>
      <input
        class="champ"
        maxLength={REASON_MAX_LENGTH}
        placeholder={exemple}
        value={valeur}
        onInput={(e) => onChange(e.currentTarget.value)}
      />
    </label>
  );
}
