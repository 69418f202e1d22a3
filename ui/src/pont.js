// The way to the core. In the window the shell injects window.__CAISSE__
// before the page runs; under the test host the same object is built here
// over its HTTP endpoints. Both answer each call with the envelope
// {ok:true,value} | {ok:false,error}.

function pontHote() {
  const rappels = new Map();
  let suivant = 1;
  let source = null;
  const ecoutes = new Map(); // id -> {event, rappel}

  function ouvrirFlux() {
    if (source) return;
    source = new EventSource('/__events');
    source.addEventListener('caisse', () => {
      for (const { event, rappel } of ecoutes.values()) if (event === 'caisse') rappel({ event: 'caisse', payload: null });
    });
  }

  return {
    assetOrigin: `${location.origin}/__asset`,
    transformCallback(fn) {
      const id = suivant++;
      rappels.set(id, fn);
      return id;
    },
    async invoke(nom, args) {
      if (nom === 'plugin:event|listen') {
        const id = suivant++;
        ecoutes.set(id, { event: args.event, rappel: rappels.get(args.handler) });
        ouvrirFlux();
        return { ok: true, value: id };
      }
      if (nom === 'plugin:event|unlisten') {
        ecoutes.delete(args.eventId);
        return { ok: true, value: null };
      }
      const reponse = await fetch(`/__invoke/${encodeURIComponent(nom)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args ?? {}),
      });
      return reponse.json();
    },
  };
}

let pontCourant = null;

export function pont() {
  if (!pontCourant) pontCourant = window.__CAISSE__ ?? pontHote();
  return pontCourant;
}

// One call: resolves with the value, rejects with {code,message} or the plain text.
export async function appeler(nom, args) {
  const enveloppe = await pont().invoke(nom, args ?? {});
  if (enveloppe && enveloppe.ok === true) return enveloppe.value;
  throw enveloppe ? enveloppe.error : undefined;
}
