// The site (make web) as one self-contained HTML file (make web-single), for a pack's archive:
// the page's scripts inlined, and the program's and the audio module's WebAssembly, the audio
// module's script and the pack's files carried in it (gzip where that is smaller), from which
// the page's loader (load.js) takes them instead of fetching.
//   node web/single.mjs SITE_DIR OUT_FILE
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [siteDir, outFile] = process.argv.slice(2);
const Carried = ['kov0793.wasm', 'kov0793-audio.wasm', 'KOV1.DAT', 'KOV2.DAT', 'KOV-0793.NFO',
                 'KOV-0793.SIT', 'KOV-0793.MEM'];
const CarriedScripts = ['kov0793-audio.js'];

const embedded = {files: {}, scripts: {}};
for (const name of Carried) {
  const file = path.join(siteDir, name);
  if (!fs.existsSync(file)) continue;  // a pack without it, as on the site
  const bytes = fs.readFileSync(file);
  const packed = zlib.gzipSync(bytes, {level: 9});
  const gzip = packed.length < bytes.length;
  embedded.files[name] = {gzip: gzip, base64: (gzip ? packed : bytes).toString('base64')};
}
for (const name of CarriedScripts)
  embedded.scripts[name] = fs.readFileSync(path.join(siteDir, name), 'utf8');

// Inside a script element, nothing may close it early.
function inline(source) {
  return '<script>' + source.replace(/<\/(script)/gi, '<\\/$1') + '</script>';
}

let page = fs.readFileSync(path.join(siteDir, 'index.html'), 'utf8');
let first = true;
page = page.replace(/<script src="([^"]+)"><\/script>/g, function (tag, name) {
  const script = inline(fs.readFileSync(path.join(siteDir, name), 'utf8'));
  if (!first) return script;
  first = false;
  return inline('window.kov0793Embedded = ' + JSON.stringify(embedded) + ';') + '\n' + script;
});
fs.writeFileSync(outFile, page);
