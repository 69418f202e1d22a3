// Writes the C++ table of the built page: each file brotli-compressed (the
// brotli tool), and the policy hash of the served script bundle.
// Usage: node embed-assets.mjs DIST OUT.cpp BROTLI
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, relative, sep } from 'node:path';

const [dist, out, brotli] = process.argv.slice(2);

function fichiers(dossier) {
  return readdirSync(dossier, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? fichiers(join(dossier, e.name)) : [join(dossier, e.name)],
  );
}

const entrees = fichiers(dist)
  .map((f) => ({ chemin: f, cle: '/' + relative(dist, f).split(sep).join('/') }))
  .sort((a, b) => (a.cle < b.cle ? -1 : a.cle > b.cle ? 1 : 0));

const scripts = entrees.filter((e) => e.cle.endsWith('.js'));
if (scripts.length !== 1) throw new Error(`expected one script bundle, found ${scripts.length}`);
if (entrees.filter((e) => e.cle.endsWith('.css')).length !== 1) throw new Error('expected one style sheet');
const document = readFileSync(join(dist, 'index.html'), 'utf8');
for (const e of entrees) if (e.cle !== '/index.html' && !document.includes(e.cle)) throw new Error(`${e.cle} is not named by index.html`);
if (/<script(?![^>]*\bsrc=)/i.test(document) || /<style/i.test(document)) throw new Error('inline script or style in index.html');

const hash = `'sha256-${createHash('sha256').update(readFileSync(scripts[0].chemin)).digest('base64')}'`;

let texte = '// Generated from the built page. Do not edit.\n#include "platform/embedded_assets.h"\n\nnamespace caisse::platform {\nnamespace {\n';
entrees.forEach((e, i) => {
  const brut = readFileSync(e.chemin);
  const comprime = execFileSync(brotli, ['-c', '-q', '11', e.chemin], { maxBuffer: 64 << 20 });
  e.taille = brut.length;
  e.comprime = comprime.length;
  const octets = [];
  for (let k = 0; k < comprime.length; k++) octets.push(comprime[k]);
  texte += `const unsigned char asset${i}[] = {`;
  for (let k = 0; k < octets.length; k += 24) texte += '\n  ' + octets.slice(k, k + 24).join(',') + ',';
  texte += '\n};\n';
});
texte += 'const AssetEntry entries[] = {\n';
entrees.forEach((e, i) => {
  texte += `  {${JSON.stringify(e.cle)}, asset${i}, ${e.comprime}, ${e.taille}},\n`;
});
texte += '};\n}  // namespace\n\n';
texte += `const AssetTable& page_asset_table() {\n  static const AssetTable table{entries, ${JSON.stringify(hash)}};\n  return table;\n}\n\n}  // namespace caisse::platform\n`;

// Rewritten only when it changes, so the build does not recompile for nothing.
if (!existsSync(out) || readFileSync(out, 'utf8') !== texte) writeFileSync(out, texte);
