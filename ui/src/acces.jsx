// The screens between the start of the till and selling: pairing, the choice
// of who sells with their PIN, and the one-time online sign-in.
import { useEffect, useRef, useState } from 'preact/hooks';
import { commandes, lireErreur } from './commandes.js';
import { EtatSynchro } from './Entete.jsx';
import { Icone } from './icones.jsx';
import { PAIRING_CODE_LENGTH, PIN_RETRY_DELAY_MS } from './outils.js';
import { Alerte, Ecran, Fenetre, PavePin, PinResponsable } from './widgets.jsx';

export const SERVEUR_PAR_DEFAUT = 'https://app.balvo.com';

export function codeValide(code) {
  return code.replace(/[^A-Za-z0-9_]/g, '').length >= PAIRING_CODE_LENGTH;
}

export function Relier({ etat }) {
  const [serveur, setServeur] = useState(() => (etat.server ? etat.server : SERVEUR_PAR_DEFAUT));
  const [code, setCode] = useState('');
  const [occupe, setOccupe] = useState(false);
  const [erreur, setErreur] = useState('');
  const champ = useRef(null);
  useEffect(() => champ.current?.focus(), []);
  const actif = !occupe && codeValide(code);
  const envoyer = async (e) => {
    e.preventDefault();
    if (!actif) return;
    setOccupe(true);
    setErreur('');
    try {
      await commandes.relier(serveur, code);
    } catch (rejet) {
      setErreur(lireErreur(rejet).message);
    } finally {
      setOccupe(false);
    }
  };
  const attente = etat.sync?.pending ?? 0;
  return (
    <Ecran
      titre={etat.revoked ? 'Relier de nouveau cette caisse' : 'Relier cette caisse à BALVO'}
      sousTitre="Sur BALVO web : Finances › Trésorerie & Caisses › Connecter un ordinateur."
    >
      {etat.revoked && (
        <Alerte
          texte={
            'Ce poste n’est plus autorisé.' +
            (attente !== 0
              ? ` ${attente} opérations attendent d’être envoyées : elles sont gardées. Demandez un code pour la même caisse.`
              : '')
          }
        />
      )}
      <form class="panneau flex flex-col gap-4 p-5" onSubmit={envoyer}>
        <label class="flex flex-col gap-2">
          <span class="font-bold">Code à 8 caractères</span>
          <input
            ref={champ}
            class="champ text-center text-2xl tracking-code"
            value={code}
            required
            maxLength={9}
            placeholder="ABCD-2345"
            autoComplete="off"
            spellcheck={false}
            onInput={(e) => {
              const v = e.currentTarget.value.toUpperCase().slice(0, 9);
              e.currentTarget.value = v;
              setCode(v);
            }}
          />
        </label>
        <details class="flex flex-col gap-2">
          <summary class="cursor-pointer text-doux">Adresse du serveur</summary>
          <input
            class="champ mt-2"
            aria-label="Adresse du serveur"
            value={serveur}
            autoComplete="off"
            spellcheck={false}
            onInput={(e) => setServeur(e.currentTarget.value)}
          />
        </details>
        <Alerte texte={erreur} />
        <button type="submit" class="btn btn-fort w-full" disabled={!actif}>
          <Icone nom="link-horizontal" /> {occupe ? 'Connexion…' : 'Relier la caisse'}
        </button>
      </form>
    </Ecran>
  );
}

export function ConnexionEnLigne({ onFermer }) {
  const [email, setEmail] = useState('');
  const [employe, setEmploye] = useState('');
  const [salue, setSalue] = useState(null);
  const [premier, setPremier] = useState(null);
  const [occupe, setOccupe] = useState(false);
  const [erreur, setErreur] = useState('');
  const premierPin = useRef(null);
  const minuterie = useRef(null);
  useEffect(() => () => clearTimeout(minuterie.current), []);

  const connecter = async (e) => {
    e.preventDefault();
    if (occupe) return;
    setOccupe(true);
    setErreur('');
    try {
      const nom = await commandes.connexion(email, employe);
      setSalue(String(nom));
      setEmploye('');
    } catch (rejet) {
      setErreur(lireErreur(rejet).message);
    } finally {
      setOccupe(false);
    }
  };

  const oublier = () => {
    premierPin.current = null;
    setPremier(null);
  };
  const relacher = () => {
    minuterie.current = setTimeout(() => setOccupe(false), PIN_RETRY_DELAY_MS);
  };
  const pin = async (code) => {
    setOccupe(true);
    setErreur('');
    if (premierPin.current === null) {
      premierPin.current = code;
      setPremier(code);
      relacher();
      return;
    }
    if (code !== premierPin.current) {
      oublier();
      setErreur('Les deux PIN sont différents. Recommencez.');
      relacher();
      return;
    }
    try {
      await commandes.choisirPin(code);
      onFermer();
    } catch (rejet) {
      oublier();
      setErreur(lireErreur(rejet).message);
      relacher();
    }
  };

  if (salue === null) {
    return (
      <Fenetre titre="Connexion avec l’ID employé" onFermer={onFermer}>
        <form class="flex flex-col gap-4" onSubmit={connecter}>
          <p class="text-doux">À faire une seule fois, avec internet. Ensuite, votre PIN suffit.</p>
          <label class="flex flex-col gap-2">
            <span class="font-bold">E-mail</span>
            <input
              class="champ"
              type="email"
              required
              autoComplete="off"
              value={email}
              onInput={(e) => setEmail(e.currentTarget.value)}
            />
          </label>
          <label class="flex flex-col gap-2">
            <span class="font-bold">ID employé</span>
            <input
              class="champ"
              type="password"
              required
              autoComplete="off"
              placeholder="BAL-…"
              value={employe}
              onInput={(e) => setEmploye(e.currentTarget.value)}
            />
          </label>
          <div class="collant-bas flex flex-col gap-4">
            <Alerte texte={erreur} />
            <button type="submit" class="btn btn-fort w-full" disabled={occupe}>
              {occupe ? 'Vérification…' : 'Continuer'}
            </button>
          </div>
        </form>
      </Fenetre>
    );
  }
  return (
    <Fenetre titre={`Bonjour ${salue}`} onFermer={onFermer}>
      <div class="flex flex-col gap-4 court-gap-3">
        <p class="text-center">{premier === null ? 'Choisissez un PIN à 6 chiffres' : 'Saisissez-le une deuxième fois'}</p>
        <Alerte texte={erreur} />
        <PavePin onPin={pin} occupe={occupe} />
      </div>
    </Fenetre>
  );
}

function ligneMembre(m) {
  if (m.locked) return 'PIN bloqué';
  return m.has_pin ? 'Saisir mon PIN' : 'Première connexion';
}

export function QuiEncaisse({ etat }) {
  const [liste, setListe] = useState(null);
  const [choisi, setChoisi] = useState(null);
  const [enLigne, setEnLigne] = useState(false);
  const [deblocage, setDeblocage] = useState(false);
  const [occupe, setOccupe] = useState(false);
  const [erreur, setErreur] = useState('');

  const charger = () =>
    commandes.employes().then(
      (l) => setListe(l ?? []),
      (rejet) => setErreur(lireErreur(rejet).message),
    );
  useEffect(() => {
    charger();
  }, [etat]);

  // The lock flag comes from the current list, so a reload shows a new lock at once.
  const actuel = choisi === null ? null : (liste ?? []).find((m) => m.membership_id === choisi.membership_id) ?? choisi;
  const bloque = actuel?.locked === true;

  const toucher = (m) => {
    setErreur('');
    if (m.has_pin) setChoisi(m);
    else setEnLigne(true);
  };
  const entrer = async (pin) => {
    if (!actuel) return;
    setOccupe(true);
    setErreur('');
    try {
      await commandes.entrerPin(actuel.membership_id, pin);
    } catch (rejet) {
      setErreur(lireErreur(rejet).message);
      charger();
    } finally {
      setOccupe(false);
    }
  };
  const debloquer = async (managerId, pin) => {
    await commandes.debloquer(actuel.membership_id, managerId, pin);
    setDeblocage(false);
    setErreur('');
    charger();
  };

  const sousTitre = `${etat.company?.name ?? ''} • ${etat.device?.register ?? ''}`;
  return (
    <Ecran titre="Qui encaisse ?" sousTitre={sousTitre} large={actuel === null}>
      {actuel === null ? (
        <div class="flex flex-col gap-4">
          <div class="grid grid-cols-2 gap-3 sm-grid-cols-3">
            {(liste ?? []).map((m) => (
              <button key={m.membership_id} type="button" class="btn btn-doux min-h-24 flex-col" onClick={() => toucher(m)}>
                <Icone nom="user-round" classe="icone-lg" />
                <span class="text-lg">{m.first_name}</span>
                <span class="text-sm font-normal text-doux">{ligneMembre(m)}</span>
              </button>
            ))}
          </div>
          {liste !== null && liste.length === 0 && (
            <Alerte texte="Aucun employé ne peut encaisser pour l’instant. Vérifiez internet, puis synchronisez." />
          )}
          <Alerte texte={erreur} />
          <div class="flex flex-wrap items-center justify-between gap-3">
            <button type="button" class="btn btn-doux" onClick={() => setEnLigne(true)}>
              <Icone nom="key-round" /> PIN oublié ou première connexion
            </button>
            <EtatSynchro sync={etat.sync} />
          </div>
        </div>
      ) : (
        <div class="panneau flex flex-col gap-4 p-5 court-gap-2 court-p-4">
          <p class="text-center text-2xl font-bold">{actuel.first_name}</p>
          <Alerte texte={erreur || (bloque ? 'PIN bloqué après 5 erreurs.' : '')} />
          {bloque ? (
            <button type="button" class="btn btn-fort w-full" onClick={() => setDeblocage(true)}>
              <Icone nom="lock-keyhole" /> Débloquer avec un responsable
            </button>
          ) : (
            <PavePin onPin={entrer} occupe={occupe} />
          )}
          <button
            type="button"
            class="btn btn-doux w-full"
            onClick={() => {
              setChoisi(null);
              setErreur('');
            }}
          >
            Ce n’est pas moi
          </button>
        </div>
      )}
      {deblocage && actuel && (
        <Fenetre titre={`Débloquer ${actuel.first_name}`} onFermer={() => setDeblocage(false)}>
          <PinResponsable onPin={debloquer} />
        </Fenetre>
      )}
      {enLigne && <ConnexionEnLigne onFermer={() => setEnLigne(false)} />}
    </Ecran>
  );
}
