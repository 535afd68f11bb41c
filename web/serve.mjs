// A static HTTP server for the site on the loopback interface, for `make web-serve`, the
// browser tests and the benchmark:
//   node web/serve.mjs SITE_DIR [PORT]     (PORT 0 or none: a free one)
// Under a variant's prefix the same site is served with some of its files missing, as a
// group's pack without them would be. A file's brotli or gzip copy beside it (make web writes
// them) is sent instead of it to a browser that takes that encoding. Every answer may be kept
// by the browser's cache but is checked with the server before use (no-cache + ETag): an
// unchanged file costs a 304 and no body, so the service worker's install takes what the page
// has just fetched, and a changed pack still comes in at the next visit.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const Types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
  '.webmanifest': 'application/manifest+json',
  '.json': 'application/json',
};
const Encodings = [['br', '.br'], ['gzip', '.gz']];

// variants: {'/without-nfo/': ['KOV-0793.NFO'], ...}; onServed(name, bytes, encoding): told
// of each file sent (a benchmark counts them). Resolves to {server, origin}.
export function serveSite(siteDir, port = 0, variants = {}, onServed = null) {
  const root = path.resolve(siteDir);
  const server = http.createServer(function (request, response) {
    let name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    let missing = [];
    for (const [prefix, files] of Object.entries(variants)) {
      if (!name.startsWith(prefix)) continue;
      name = name.slice(prefix.length - 1);
      missing = files;
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(root, path.normalize(name));
    const found = file.startsWith(root + path.sep) && !missing.includes(path.basename(file)) &&
                  fs.existsSync(file) && fs.statSync(file).isFile();
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405);
      response.end();
    } else if (!found) {
      response.writeHead(404);
      response.end();
    } else {
      const accepted = String(request.headers['accept-encoding'] || '').split(/\s*,\s*/)
                           .map(function (item) { return item.split(';')[0]; });
      // A copy older than its file is of an earlier file.
      const encoding = Encodings.find(function ([name, suffix]) {
        return accepted.includes(name) && fs.existsSync(file + suffix) &&
               fs.statSync(file + suffix).mtimeMs >= fs.statSync(file).mtimeMs;
      });
      const sent = encoding ? file + encoding[1] : file;
      const stat = fs.statSync(sent);
      const tag = '"' + stat.size.toString(16) + '-' + Math.floor(stat.mtimeMs).toString(16) +
                  (encoding ? '-' + encoding[0] : '') + '"';
      const headers = {
        'Content-Type': Types[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-cache',
        'ETag': tag,
        'Vary': 'Accept-Encoding',
      };
      if (encoding) headers['Content-Encoding'] = encoding[0];
      const unchanged = String(request.headers['if-none-match'] || '').split(/\s*,\s*/).includes(tag);
      if (unchanged) {
        response.writeHead(304, headers);
        response.end();
        if (onServed) onServed(path.basename(file), 0, 'unchanged');
        return;
      }
      headers['Content-Length'] = stat.size;
      response.writeHead(200, headers);
      if (onServed) onServed(path.basename(file), headers['Content-Length'], encoding ? encoding[0] : '');
      if (request.method === 'HEAD') {
        response.end();
      } else {
        fs.createReadStream(sent).pipe(response);
      }
    }
  });
  return new Promise(function (resolve, reject) {
    server.on('error', reject);
    server.listen(port, '127.0.0.1', function () {
      resolve({server: server, origin: 'http://127.0.0.1:' + server.address().port});
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [siteDir, port] = process.argv.slice(2);
  if (!siteDir || !fs.existsSync(path.join(siteDir, 'index.html'))) {
    console.error('usage: node serve.mjs SITE_DIR [PORT] (a folder with index.html: make web)');
    process.exit(2);
  }
  const {origin} = await serveSite(siteDir, Number(port || 0));
  console.log('kov0793 on ' + origin + '/ (Ctrl+C stops the server)');
}
