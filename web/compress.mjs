// The site's files (make web) for servers and for the page's loader:
//   node web/compress.mjs list SITE_DIR     files.json: each file's size, which the loader
//                                            counts its progress against
//   node web/compress.mjs copies SITE_DIR   beside each file its gzip and brotli copies, for
//                                            servers that send them (web/serve.mjs does)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [what, siteDir] = process.argv.slice(2);
const names = fs.readdirSync(siteDir).sort().filter(function (name) {
  return !/\.(br|gz)$/.test(name) && fs.statSync(path.join(siteDir, name)).isFile();
});

// Written only when changed, so that nothing after it rebuilds.
function write(file, bytes) {
  if (!fs.existsSync(file) || !fs.readFileSync(file).equals(bytes)) fs.writeFileSync(file, bytes);
}

if (what === 'list') {
  const sizes = {};
  for (const name of names)
    if (name !== 'files.json') sizes[name] = fs.statSync(path.join(siteDir, name)).size;
  write(path.join(siteDir, 'files.json'), Buffer.from(JSON.stringify(sizes, null, 1) + '\n'));
} else {
  for (const name of names) {
    const file = path.join(siteDir, name);
    const changed = fs.statSync(file).mtimeMs;
    const copies = [
      [file + '.gz', function (bytes) { return zlib.gzipSync(bytes, {level: 9}); }],
      [file + '.br', function (bytes) {
        return zlib.brotliCompressSync(
            bytes, {params: {[zlib.constants.BROTLI_PARAM_QUALITY]: 11}});
      }],
    ];
    for (const [copy, compress] of copies)
      if (!fs.existsSync(copy) || fs.statSync(copy).mtimeMs < changed)
        fs.writeFileSync(copy, compress(fs.readFileSync(file)));
  }
}
