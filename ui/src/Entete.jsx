// The header across the top of the main layout, and its sync chip.
import { useState } from 'preact/hooks';
import { commandes } from './commandes.js';
import { Icone, LOGO } from './icones.jsx';
import { dureeHorsLigne, ONGLETS } from './outils.js';

const CHIPS = {
  online: { classe: 'border-emeraude-50 text-emeraude-300', icone: 'circle-check' },
  pending: { classe: 'border-ambre-60 text-ambre-300', icone: 'refresh-cw' },
  offline: { classe: 'border-rouge-60 text-rouge-300', icone: 'cloud-off' },
  stopped: { classe: 'border-rouge-60 text-rouge-300', icone: 'circle-alert' },
};

export function texteSynchro(sync) {
  const suffixe = sync.pending > 0 ? ` • ${sync.pending} en attente` : '';
  switch (sync.status) {
    case 'online':
      return 'En ligne';
    case 'pending':
      return `${sync.pending} en attente`;
    case 'offline':
      return `Hors ligne depuis ${dureeHorsLigne(sync.minutes_offline)}${suffixe}`;
    default:
      return `Synchronisation arrêtée${suffixe}`;
  }
}

export function EtatSynchro({ sync }) {
  const [occupe, setOccupe] = useState(false);
  if (!sync) return null;
  const chip = CHIPS[sync.status] ?? CHIPS.stopped;
  const texte = occupe ? 'Synchronisation…' : texteSynchro(sync);
  const synchroniser = () => {
    setOccupe(true);
    commandes
      .synchroniser()
      .catch(() => {})
      .finally(() => setOccupe(false));
  };
  return (
    <div class="flex min-w-0 items-center gap-2">
      {sync.quarantined > 0 && (
        <span
          class="border-ambre-60 text-ambre-300 inline-flex items-center gap-1 rounded-xl border px-3 py-1 text-sm font-semibold"
          title="BALVO a reçu cette opération sans pouvoir la comptabiliser."
        >
          <Icone nom="circle-alert" /> À traiter : {sync.quarantined}, prévenez le gérant
        </span>
      )}
      <button
        type="button"
        class={`btn min-w-0 border bg-carte px-3 text-sm ${chip.classe}`}
        disabled={occupe}
        title={sync.problem ? sync.problem : 'Synchroniser maintenant'}
        aria-label={`${texte}. Synchroniser maintenant`}
        onClick={synchroniser}
      >
        <Icone nom={chip.icone} classe={occupe ? 'icone animate-spin' : 'icone'} />
        <span class="nom line-clamp-2 text-left leading-tight">{texte}</span>
      </button>
    </div>
  );
}

export function Entete({ etat, onglet, setOnglet }) {
  return (
    <header class="flex items-center gap-3 border-b bg-panneau px-4 py-2">
      <div class="flex max-w-48 shrink-0 items-center gap-3">
        <img src={LOGO} alt="" class="logo shrink-0" />
        <div class="flex min-w-0 flex-col leading-tight">
          <span class="truncate font-bold">{etat.company?.name ?? ''}</span>
          <span class="truncate text-sm text-doux">
            {etat.device?.register ?? ''} • {etat.device?.code ?? ''}
          </span>
        </div>
      </div>
      <nav class="flex shrink-0 gap-1">
        {ONGLETS.map((o) => (
          <button
            key={o.id}
            type="button"
            class={`btn px-3 etroit-px-2 ${o.id === onglet ? 'bg-marque text-white' : 'text-doux hover-text-white'}`}
            aria-current={o.id === onglet ? 'page' : undefined}
            onClick={() => setOnglet(o.id)}
          >
            <Icone nom={o.icone} /> {o.label}
          </button>
        ))}
      </nav>
      <div class="ml-auto flex min-w-0 items-center gap-2">
        <EtatSynchro sync={etat.sync} />
        <button
          type="button"
          class="btn btn-doux shrink-0"
          title="Verrouiller la caisse"
          onClick={() => commandes.verrouiller().catch(() => {})}
        >
          <Icone nom="lock" /> {etat.user?.first_name ?? ''}
        </button>
      </div>
    </header>
  );
}
