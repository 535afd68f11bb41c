// The page offline and as a link, in Debian's Chromium, on a copy of the site served by the
// test's own loopback server:
//   node offline_test.mjs SITE_DIR SNAPSHOTS_TOOL PACK_DIR NODE_MODULES_DIR
// After one visit the page starts with the network off, with its music's module and the
// pack's texts; a pack file changed on the server shows at the next visit online. The page
// names the pack, says what it is to a link's preview, and its icons, preview picture,
// manifest and plain-text copies are real files. Exit code 77 skips.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {launchChromium, sleep} from '../../web/chromium.mjs';
import {serveSite} from '../../web/serve.mjs';

import {check, decodePng, finish, nativePictures, skipWithoutTools, waitForPicture} from './browser_test.mjs';

const [siteDir, snapshotsTool, packDir, nodeModules] = process.argv.slice(2);
skipWithoutTools(siteDir, nodeModules);
const native = nativePictures(snapshotsTool, packDir, ['device-menu']);

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kov0793-offline-'));
fs.cpSync(siteDir, scratch, {recursive: true});
// Files the server sent with a body, by name (an unchanged one is answered 304 without).
const sentBodies = {};
const {server, origin} = await serveSite(scratch, 0, {}, function (name, bytes, encoding) {
  if (encoding !== 'unchanged') sentBodies[name] = (sentBodies[name] || 0) + 1;
});
const browser = await launchChromium(nodeModules);

function open(context) {
  return context.newPage().then(async function (page) {
    page.on('pageerror', function (error) { check(false, 'no error on the page: ' + error.message); });
    await page.setViewport({width: 960, height: 720});
    return page;
  });
}

async function started(page) {
  await page.waitForFunction('window.kov0793FirstFrameMs !== undefined && window.kov0793Audio',
                             {timeout: 20000});
  await page.focus('#view');
}

// The viewer's first text lines, reached by the keys (No Sound, the intro cut short).
async function informationFileText(page) {
  await page.keyboard.press('Enter');
  await sleep(1200);
  await page.keyboard.press('Space');
  await sleep(1200);
  await page.keyboard.press('Enter');
  await sleep(1000);
  return page.evaluate(function () {
    return Array.from(document.querySelectorAll('#text div'), function (row) { return row.textContent; }).join('\n');
  });
}

try {
  // The link: what it says before any script runs.
  {
    const html = fs.readFileSync(path.join(siteDir, 'index.html'), 'utf8');
    const meta = function (attribute, name) {
      const found = html.match(new RegExp('<meta ' + attribute + '="' + name + '" content="([^"]*)"'));
      return found ? found[1] : '';
    };
    const title = (html.match(/<title>([^<]*)<\/title>/) || ['', ''])[1];
    check(/KOV pack 0793/.test(title), 'the title names the pack (' + JSON.stringify(title) + ')');
    check(meta('name', 'description').length > 50 && meta('property', 'og:description').length > 20 &&
              meta('name', 'twitter:card') === 'summary_large_image',
          'a description, and Open Graph and Twitter card tags');
    const preview = decodePng(path.join(siteDir, meta('property', 'og:image')));
    check(preview.width === 1200 && preview.height === 630 && meta('name', 'twitter:image') === meta('property', 'og:image'),
          'the preview picture is a 1200 x 630 PNG drawn at build time');
    const icons = JSON.parse(fs.readFileSync(path.join(siteDir, 'manifest.webmanifest'), 'utf8')).icons;
    check(icons.length === 2 && icons.every(function (icon) {
      const png = decodePng(path.join(siteDir, icon.src));
      return icon.sizes === png.width + 'x' + png.height && png.width === png.height;
    }), 'the manifest\'s icons are PNGs of their sizes');
    const favicon = decodePng(path.join(siteDir, (html.match(/<link rel="icon"[^>]* href="([^"]*)"/) || ['', ''])[1]));
    // Not one flat colour: the logo is on it.
    const colours = new Set();
    for (let i = 0; i < favicon.pixels.length; i += 4) colours.add(favicon.pixels.readUInt32BE(i));
    check(favicon.width === 32 && colours.size > 8, 'the favicon is a 32 x 32 picture of the logo');
    const noscript = (html.match(/<noscript>([\s\S]*)<\/noscript>/) || ['', ''])[1];
    const links = Array.from(noscript.matchAll(/href="([^"]*)"/g), function (m) { return m[1]; });
    const nfo = fs.readFileSync(path.join(siteDir, 'KOV-0793.NFO.txt'), 'utf8');
    check(['KOV-0793.NFO.txt', 'KOV-0793.SIT.txt', 'KOV-0793.MEM.txt'].every(function (file) {
      return links.includes(file);
    }) && nfo.includes('Summer is here') && nfo.includes('\u2588'),
          'without scripts the page links the pack\'s three texts as UTF-8 plain text (' + links + ')');
  }

  const context = await browser.createBrowserContext();
  // One visit online: the worker keeps the site's files.
  {
    const page = await open(context);
    await page.goto(origin + '/');
    await started(page);
    check(await page.evaluate('document.getElementById("keys").hidden'),
          'a keyboard and mouse visitor sees no key bar');
    const kept = await page.evaluate(async function () {
      await navigator.serviceWorker.ready;
      const names = await caches.keys();
      const cache = await caches.open(names[0]);
      return (await cache.keys()).map(function (request) { return new URL(request.url).pathname; });
    });
    check(['/', '/kov0793.wasm', '/kov0793-audio.js', '/KOV1.DAT', '/KOV-0793.NFO'].every(function (file) {
      return kept.includes(file);
    }), 'after one visit the site\'s ' + kept.length + ' files are kept');
    // The worker's install takes the page's files from the browser's cache.
    const twice = Object.keys(sentBodies).filter(function (name) {
      return name !== 'index.html' && sentBodies[name] > 1;
    });
    check(twice.length === 0, 'the first visit fetches no file twice (' + twice + ')');
    await page.close();
  }

  // The network off: the page starts, with its music and its texts.
  {
    const page = await open(context);
    await page.setOfflineMode(true);
    await page.goto(origin + '/');
    await started(page);
    check(await waitForPicture(page, native['device-menu'], 5000) === 0,
          'with the network off the page starts: the device menu equals the native one');
    const audio = await page.evaluate('window.kov0793Audio.context !== null');
    const text = await informationFileText(page);
    check(audio && text.includes('(pack number 0793)'),
          'offline the audio worklet is there and the viewer shows the information file');
    await page.close();
  }

  // A new information file on the server: the next visit online shows it.
  {
    const file = path.join(scratch, 'KOV-0793.NFO');
    fs.writeFileSync(file, fs.readFileSync(file, 'latin1').replace('(pack number 0793)', '(pack number 0794)'), 'latin1');
    const page = await open(context);
    await page.goto(origin + '/');
    await started(page);
    const text = await informationFileText(page);
    check(text.includes('(pack number 0794)') && !text.includes('(pack number 0793)'),
          'a changed pack file on the server shows at the next visit online');
    await page.close();
  }
  await context.close();
} finally {
  await browser.close();
  server.close();
  fs.rmSync(scratch, {recursive: true, force: true});
}
finish();
