// A scrolling grid that draws only the rows in view, so a catalogue of tens
// of thousands of articles costs a screenful of elements. Each row is its own
// grid of the given class: the style sheet decides the columns and the
// spacing, and the page reads them back, so the windowing follows any layout
// the sheet gives.
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';

// Rows drawn beyond the visible ones above and below: the next Tab, or a
// short scroll, finds its tiles already there.
export const MARGE = 2;
// Where nothing is laid out (no layout at all, or a hidden view) this many
// elements are drawn, enough to fill a large screen.
export const PREMIERS = 48;

// The rows [debut, fin) to draw for a scroll offset `haut` in a view of
// `hauteur` pixels, with rows `pas` pixels apart.
export function plageRangees(haut, hauteur, pas, rangees, marge = MARGE) {
  const fin = Math.min(rangees, Math.ceil((haut + hauteur) / pas) + marge);
  const debut = Math.max(0, Math.min(Math.floor(haut / pas) - marge, fin));
  return [debut, fin];
}

// The columns of the drawn rows and the height of the tallest (its spacing
// included), or null while nothing is laid out.
function lireRangees(rangees) {
  if (rangees.length === 0) return null;
  const colonnes = getComputedStyle(rangees[0]).gridTemplateColumns.split(' ').filter((t) => t !== '' && t !== 'none').length;
  // Not rounded: a rounded height, times thousands of rows, drifts.
  let pas = 0;
  for (const r of rangees) pas = Math.max(pas, r.getBoundingClientRect().height);
  return colonnes > 0 && pas > 0 ? { colonnes, pas } : null;
}

// Every row is as tall as the tallest seen, so the blank space standing for
// rows not drawn is exactly theirs.
function Rangee({ numero, classe, hauteur, children }) {
  return (
    <div data-rangee={numero} class={classe} style={hauteur > 0 ? { minHeight: `${hauteur}px` } : undefined}>
      {children}
    </div>
  );
}

const memePlage = (a, b) => a !== null && b !== null && a.colonnes === b.colonnes && a.pas === b.pas && a.debut === b.debut && a.fin === b.fin;

// `elements` in rows of class `classeRangee` (a grid whose columns the sheet
// gives, its bottom spacing inside it) in a scrolling view of class `classe`;
// `dessiner(element)` gives an element's vnode and `cle(element)` its key.
// The element holding the focus keeps its row drawn while it is scrolled
// away, so the keyboard never loses its place.
export function GrilleFenetree({ elements, cle, dessiner, classe, classeRangee }) {
  const vue = useRef(null);
  // {colonnes, pas, debut, fin} once laid out; only a change of the rows drawn redraws.
  const [plage, setPlage] = useState(null);
  const [garde, setGarde] = useState(null); // key of the element holding the focus
  const compte = useRef(elements.length);
  compte.current = elements.length;
  // The last layout read: kept for the moments no row is drawn to read it from.
  const derniere = useRef(null);
  // A drawn row that gives no layout: the view is not laid out.
  const [sansMesure, setSansMesure] = useState(false);

  const recalculer = () => {
    const v = vue.current;
    if (!v) return;
    const lue = lireRangees(v.querySelectorAll('[data-rangee]'));
    const m = lue && derniere.current && lue.colonnes === derniere.current.colonnes ? { ...lue, pas: Math.max(lue.pas, derniere.current.pas) } : (lue ?? derniere.current);
    if (m === null) {
      if (v.querySelector('[data-rangee]')) setSansMesure(true);
      return;
    }
    derniere.current = m;
    const [debut, fin] = plageRangees(v.scrollTop, v.clientHeight, m.pas, Math.ceil(compte.current / m.colonnes));
    const nouvelle = { ...m, debut, fin };
    setPlage((avant) => (memePlage(avant, nouvelle) ? avant : nouvelle));
  };

  // A new list is measured once drawn: the browser may have clamped the scroll offset.
  useLayoutEffect(recalculer, [elements]);
  useLayoutEffect(() => {
    if (typeof ResizeObserver === 'undefined' || !vue.current) return undefined;
    const o = new ResizeObserver(recalculer);
    o.observe(vue.current);
    return () => o.disconnect();
  }, []);

  const colonnes = plage?.colonnes ?? 1;
  const pas = plage?.pas ?? 0;
  const total = Math.ceil(elements.length / colonnes);
  // The first drawing is a single element, whose row gives the columns and the height.
  const fin = Math.min(total, plage ? plage.fin : sansMesure ? PREMIERS : 1);
  const debut = Math.min(plage ? plage.debut : 0, fin);

  // A row's vnode is kept while the list and the columns stay: a scroll, or
  // a redraw of the screen around the grid, draws the new rows only.
  const rangeesFaites = useMemo(() => new Map(), [elements, colonnes, pas, dessiner, classeRangee]);
  const rangee = (r) => {
    let v = rangeesFaites.get(r);
    if (!v) {
      v = (
        <Rangee key={r} numero={r} classe={classeRangee} hauteur={pas}>
          {elements.slice(r * colonnes, (r + 1) * colonnes).map(dessiner)}
        </Rangee>
      );
      rangeesFaites.set(r, v);
    }
    return v;
  };

  const indexGarde = useMemo(() => (garde === null ? -1 : elements.findIndex((e) => cle(e) === garde)), [elements, garde]);
  const rangeeGarde = indexGarde < 0 ? -1 : Math.floor(indexGarde / colonnes);
  const dessinees = [];
  if (rangeeGarde >= 0 && rangeeGarde < debut) dessinees.push(rangeeGarde);
  for (let r = debut; r < fin; r++) dessinees.push(r);
  if (rangeeGarde >= fin) dessinees.push(rangeeGarde);

  // Rows not drawn are stood in for by blank space of their height.
  const enfants = [];
  let suivante = 0;
  for (const r of dessinees) {
    if (r > suivante) enfants.push(<div key={`vide-${r}`} style={{ height: `${(r - suivante) * pas}px` }} />);
    enfants.push(rangee(r));
    suivante = r + 1;
  }
  if (plage && total > suivante) enfants.push(<div key="vide-fin" style={{ height: `${(total - suivante) * pas}px` }} />);
  for (const r of rangeesFaites.keys()) if (!dessinees.includes(r)) rangeesFaites.delete(r);

  const surFocus = (e) => {
    const r = e.target.parentElement;
    if (!r || r.parentElement !== vue.current || r.dataset.rangee === undefined) return;
    const i = Number(r.dataset.rangee) * colonnes + [...r.children].indexOf(e.target);
    setGarde(elements[i] === undefined ? null : cle(elements[i]));
  };
  const horsFocus = (e) => {
    if (!(e.relatedTarget && vue.current?.contains(e.relatedTarget))) setGarde(null);
  };

  return (
    <div ref={vue} class={classe} onScroll={recalculer} onFocusIn={surFocus} onFocusOut={horsFocus}>
      {enfants}
    </div>
  );
}
