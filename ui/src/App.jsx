// The root of the page: keeps the core's state, re-read every 10 seconds and
// on each "caisse", and shows it. The screens come on top of this frame.
import { useEffect, useState } from 'preact/hooks';
import { commandes, ecouterCaisse, lireErreur } from './commandes.js';

export const STATE_POLL_MS = 10000;

export function App() {
  const [etat, setEtat] = useState(null);
  const [erreur, setErreur] = useState('');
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
    ecouterCaisse(rafraichir).then((fin) => {
      if (fini) fin();
      else arreter = fin;
    }, () => {});
    const minuterie = setInterval(rafraichir, STATE_POLL_MS);
    return () => {
      fini = true;
      clearInterval(minuterie);
      if (arreter) arreter();
    };
  }, []);

  if (erreur && !etat) {
    return (
      <main class="ecran" data-lectures={lectures}>
        <h1>La caisse ne peut pas s’ouvrir</h1>
        <p class="alerte" role="alert">{erreur}</p>
      </main>
    );
  }
  if (!etat) return <main class="ecran doux" data-lectures={lectures}>Ouverture de la caisse…</main>;
  return (
    <main class="ecran" data-lectures={lectures}>
      <h1>{etat.company?.name ?? 'BALVO Caisse'}</h1>
      <pre class="etat">{JSON.stringify(etat, null, 2)}</pre>
    </main>
  );
}
