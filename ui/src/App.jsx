// The root of the page: keeps the core's state, re-read every 10 seconds and
// on each "caisse", and chooses the screen from it alone.
import { useEffect, useRef, useState } from 'preact/hooks';
import { QuiEncaisse, Relier } from './acces.jsx';
import { commandes, ecouterCaisse, lireErreur } from './commandes.js';
import { Entete } from './Entete.jsx';
import { Caisse, OuvrirCaisse, Reglages, Ventes } from './ecrans.jsx';
import { ACTIVITY_MIN_GAP_MS, STATE_POLL_MS } from './outils.js';
import { Vendre } from './Vendre.jsx';
import { EcranErreur } from './widgets.jsx';

export { STATE_POLL_MS };

export function App() {
  const [etat, setEtat] = useState(null);
  const [erreur, setErreur] = useState('');
  const [onglet, setOnglet] = useState('vente');
  const [correction, setCorrection] = useState(null);
  const [lectures, setLectures] = useState(0);

  useEffect(() => {
    let fini = false;
    let arreter = null;
    const rafraichir = () =>
      commandes.etat().then(
        (valeur) => {
          setEtat(valeur);
          setErreur('');
          setLectures((n) => n + 1);
        },
        (rejet) => {
          setErreur(lireErreur(rejet).message);
          setLectures((n) => n + 1);
        },
      );
    rafraichir();
    ecouterCaisse(rafraichir).then(
      (fin) => {
        if (fini) fin();
        else arreter = fin;
      },
      () => {},
    );
    const minuterie = setInterval(rafraichir, STATE_POLL_MS);
    return () => {
      fini = true;
      clearInterval(minuterie);
      if (arreter) arreter();
    };
  }, []);

  // Each new signed-in member starts on "Vendre" and has their first press sent.
  const membre = etat?.user?.membership_id ?? null;
  const derniere = useRef(null);
  useEffect(() => {
    if (membre === null) return undefined;
    setOnglet('vente');
    setCorrection(null);
    derniere.current = null;
    const presse = () => {
      const maintenant = Date.now();
      if (derniere.current !== null && maintenant - derniere.current <= ACTIVITY_MIN_GAP_MS) return;
      derniere.current = maintenant;
      commandes.activite().catch(() => {});
    };
    window.addEventListener('pointerdown', presse, true);
    window.addEventListener('keydown', presse, true);
    return () => {
      window.removeEventListener('pointerdown', presse, true);
      window.removeEventListener('keydown', presse, true);
    };
  }, [membre]);

  let contenu;
  if (erreur && !etat) contenu = <EcranErreur message={erreur} />;
  else if (!etat)
    contenu = <div class="flex h-full items-center justify-center text-doux">Ouverture de la caisse…</div>;
  else if (!etat.paired || etat.revoked) contenu = <Relier etat={etat} />;
  else if (!etat.user) contenu = <QuiEncaisse etat={etat} />;
  else {
    let principal;
    if (onglet === 'reglages') principal = <Reglages etat={etat} />;
    else if (onglet === 'caisse') principal = <Caisse etat={etat} />;
    else if (!etat.session) principal = <OuvrirCaisse />;
    else if (onglet === 'ventes')
      principal = (
        <Ventes
          etat={etat}
          onModifier={(vente) => {
            setCorrection(vente);
            setOnglet('vente');
          }}
        />
      );
    else principal = <Vendre etat={etat} correction={correction} onFin={() => setCorrection(null)} />;
    contenu = (
      <div class="flex h-full flex-col">
        <Entete
          etat={etat}
          onglet={onglet}
          setOnglet={(id) => {
            setCorrection(null);
            setOnglet(id);
          }}
        />
        {etat.user.id_changed && (
          <div class="bg-marque-20 border-marque-50 border-b px-4 py-2 text-sm" role="status">
            Votre ID employé a changé : demandez-le à votre administrateur. Votre PIN continue de fonctionner.
          </div>
        )}
        <div class="min-h-0 flex-1">{principal}</div>
      </div>
    );
  }
  return (
    <main class="h-full" data-lectures={lectures}>
      {contenu}
    </main>
  );
}
