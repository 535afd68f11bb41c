// The page as it loads, in Debian's Chromium over an emulated slow link, and the site as one
// file opened from a disk:
//   node loading_test.mjs SITE_DIR SINGLE_FILE SNAPSHOTS_TOOL PACK_DIR NODE_MODULES_DIR
// At 1 Mbit/s with 100 ms round trips the first picture comes within 1.5 s; Enter on the Sound
// Blaster says at once, outside the picture, that the music is loading, and the intro starts
// with its music once it is in, drawn at most once a frame; keys typed while the page loads
// reach the program in order.
// A pack file the server does not send is named with its status, and a module the engine
// refused; a page without a secure context says the music needs https. The single file runs from file:// to the device menu
// with the native picture and its music; the site opened from a disk says what to open
// instead. Exit code 77 skips (a missing browser or test tool).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {launchChromium, openPage, sleep, slowLink} from '../../web/chromium.mjs';
import {serveSite} from '../../web/serve.mjs';

import {check, finish, nativePictures, picture, differingPixels, skipWithoutTools,
        waitForPicture} from './browser_test.mjs';

const [siteDir, singleFile, snapshotsTool, packDir, nodeModules] = process.argv.slice(2);
skipWithoutTools(siteDir, nodeModules);
const native = nativePictures(snapshotsTool, packDir, ['device-menu']);
const SoundBlaster = ['ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter'];
const Viewport = {width: 960, height: 800};  // a letterbox under the picture
const FourByThree = {width: 960, height: 720};  // none: the picture makes room

const {server, origin} = await serveSite(siteDir, 0, {'/without-sit/': ['KOV-0793.SIT']});
// The same site with a first module the engine cannot read.
const brokenDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kov0793-broken-'));
for (const name of fs.readdirSync(siteDir))
  if (!name.startsWith('KOV1.DAT')) fs.symlinkSync(path.resolve(siteDir, name), path.join(brokenDir, name));
fs.writeFileSync(path.join(brokenDir, 'KOV1.DAT'), 'not a module, but its name\n'.repeat(100));
const broken = await serveSite(brokenDir, 0);
const port = new URL(origin).port;
// kov.example is the loopback interface under a name that is not a secure context.
const browser = await launchChromium(nodeModules, ['--host-resolver-rules=MAP kov.example 127.0.0.1']);

// The service worker's own fetches (it keeps the site at the first visit) do not go over the
// page's emulated link: on it, the page goes without one.
const WithoutServiceWorker = 'delete Navigator.prototype.serviceWorker;';

function visit(url, options = {}) {
  return openPage(browser, url, Object.assign({
    viewport: Viewport,
    onError: function (error) { check(false, 'no error on the page: ' + error.message); },
  }, options));
}

// The lines the page says, and whether they all stand clear of the picture.
function notice(page) {
  return page.evaluate(function () {
    const notice = document.getElementById('notice');
    const text = notice.hidden ? '' : notice.textContent;
    const view = document.getElementById('view').getBoundingClientRect();
    const box = notice.getBoundingClientRect();
    return {text: text, clear: !notice.hidden && box.top >= view.bottom};
  });
}

// The loudest sample the player's node gives over a while.
async function musicPeak(page, ms) {
  await page.evaluate(function () {
    const audio = window.kov0793Audio;
    window.analyser = audio.context.createAnalyser();
    window.analyser.fftSize = 4096;
    audio.node.connect(window.analyser);
  });
  let peak = 0;
  for (let waited = 0; waited < ms; waited += 150) {
    await sleep(150);
    peak = Math.max(peak, await page.evaluate(function () {
      const samples = new Float32Array(window.analyser.fftSize);
      window.analyser.getFloatTimeDomainData(samples);
      return samples.reduce(function (most, s) { return Math.max(most, Math.abs(s)); }, 0);
    }));
  }
  return peak;
}

try {
  // The slow link: the first picture, then the Sound Blaster before the music has come.
  {
    const page = await visit(origin + '/', {network: slowLink(125000, 100), viewport: FourByThree,
                                            beforeLoad: WithoutServiceWorker,
                                            waitFor: 'window.kov0793FirstFrameMs !== undefined'});
    const firstMs = await page.evaluate('window.kov0793FirstFrameMs');
    check(firstMs <= 1500, `at 1 Mbit/s the first picture comes in ${firstMs.toFixed(0)} ms (at most 1500)`);
    check(await waitForPicture(page, native['device-menu'], 2000) === 0 &&
          !await page.evaluate('window.kov0793Audio'),
          'the device menu shows before the music has come');
    for (const key of SoundBlaster) await page.keyboard.press(key);
    const enterMs = Date.now();
    // Said, and clear of the picture (which makes room for it at its next frame).
    const saidInMs = await page.waitForFunction(function () {
      const notice = document.getElementById('notice');
      return /Loading the music: \d+ of \d+ KB/.test(notice.textContent) &&
             notice.getBoundingClientRect().top >= document.getElementById('view').getBoundingClientRect().bottom;
    }, {timeout: 2000, polling: 10}).then(function () { return Date.now() - enterMs; }, function () { return Infinity; });
    const loading = await notice(page);
    check(saidInMs <= 300 && loading.clear,
          `Enter on the Sound Blaster says within ${saidInMs} ms, under the picture, that the ` +
          'music loads (' + JSON.stringify(loading.text) + ')');
    await page.waitForFunction('!document.getElementById("notice").textContent.includes("music")',
                               {timeout: 20000});
    const musicInMs = await page.evaluate('performance.now()');
    let introMs = 0;
    while (!introMs) {
      if (differingPixels(await picture(page), native['device-menu']) > 0)
        introMs = await page.evaluate('performance.now()');
      else
        await sleep(20);
    }
    check(introMs - musicInMs < 500, `the intro starts ${(introMs - musicInMs).toFixed(0)} ms after the music is in`);
    check(await musicPeak(page, 1500) > 0.05, 'and its music plays');
    // The intro presents up to twice a 70 Hz frame: the page draws once a frame it paints.
    const drawn = await page.evaluate(function () {
      return new Promise(function (resolve) {
        const host = window.kov0793Module.kovHost;
        const show = host.show;
        let shows = 0;
        let frames = 0;
        host.show = function () {
          ++shows;
          return show.apply(this, arguments);
        };
        (function count() {
          ++frames;
          if (frames <= 60) {
            requestAnimationFrame(count);
          } else {
            host.show = show;
            resolve({shows: shows, frames: frames});
          }
        })();
      });
    });
    check(drawn.shows > 20 && drawn.shows <= drawn.frames,
          `the intro is drawn at most once a frame (${drawn.shows} pictures in ${drawn.frames} frames)`);
    await page.browserContext().close();
  }

  // Keys typed while the page loads: the Sound Blaster chosen by the four keys in order
  // (Enter alone would choose the first device).
  {
    const page = await visit(origin + '/', {network: slowLink(125000, 100),
                                            beforeLoad: WithoutServiceWorker,
                                            waitFor: 'document.getElementById("view")'});
    for (const key of SoundBlaster) await page.keyboard.press(key);
    const early = await page.evaluate('window.kov0793FirstFrameMs === undefined');
    await page.waitForFunction('window.kov0793Audio', {timeout: 20000});
    check(early && await musicPeak(page, 2500) > 0.05,
          'keys typed before the first picture reach the program in order: the Sound Blaster plays');
    await page.browserContext().close();
  }

  // What the page knows and the program cannot.
  {
    const page = await visit(origin + '/without-sit/');
    const said = await notice(page);
    check(said.text.includes('KOV-0793.SIT is missing: HTTP 404') && said.clear,
          'a site without KOV-0793.SIT names it, under the picture (' + JSON.stringify(said.text) + ')');
    await page.browserContext().close();
  }
  {
    const page = await visit(broken.origin + '/');
    for (const key of SoundBlaster) await page.keyboard.press(key);
    await page.waitForFunction('document.getElementById("notice").textContent.includes("KOV1")',
                               {timeout: 5000}).catch(function () {});
    const said = await notice(page);
    check(said.text.includes('KOV1.DAT: the music engine could not read it') && said.clear,
          'a module the engine refused is named (' + JSON.stringify(said.text) + ')');
    await page.browserContext().close();
  }
  {
    const page = await visit(`http://kov.example:${port}/`);
    const said = await notice(page);
    const secure = await page.evaluate('window.isSecureContext');
    check(!secure && said.text.includes('Music needs https'),
          'a page without a secure context says the music needs https (' + JSON.stringify(said.text) + ')');
    await page.browserContext().close();
  }

  // From a disk: the one file runs, with its music; the site says to open it instead.
  {
    const page = await visit('file://' + path.resolve(singleFile));
    check(await waitForPicture(page, native['device-menu'], 5000) === 0,
          'the single file from file:// shows the device menu equal to the native renderer\'s');
    for (const key of SoundBlaster) await page.keyboard.press(key);
    check(await musicPeak(page, 2000) > 0.05, 'and plays the intro\'s music');
    await page.browserContext().close();
  }
  {
    const page = await visit('file://' + path.resolve(siteDir, 'index.html'),
                             {waitFor: 'document.getElementById("notice").textContent.includes("disk")'});
    const said = await notice(page);
    check(/kov0793\.html.*web server/.test(said.text),
          'the site opened from a disk says to open the single file or serve it (' +
          JSON.stringify(said.text) + ')');
    await page.browserContext().close();
  }
} finally {
  await browser.close();
  server.close();
  broken.server.close();
  fs.rmSync(brokenDir, {recursive: true, force: true});
}
finish();
