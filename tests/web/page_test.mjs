// The page in Debian's Chromium, headless, driven by puppeteer-core, with the site served
// by a loopback HTTP server of the test's own on a free port:
//   node page_test.mjs SITE_DIR SNAPSHOTS_TOOL PACK_DIR NODE_MODULES_DIR
// The device menu's canvas pixels equal the native renderer's; keys reach the intro, the
// file menu and the viewer, whose pictures equal the native ones; the music is heard in the
// audio graph after the first key; Exit shows the end and the version; a pack without KOV-0793.NFO ends with
// the 002 report. Exit code 77 skips (a missing browser or test tool).
import {readFileSync} from 'node:fs';

import {launchChromium, openPage, sleep} from '../../web/chromium.mjs';
import {serveSite} from '../../web/serve.mjs';

import {check, finish, nativePictures, skipWithoutTools, waitForPicture} from './browser_test.mjs';

const [siteDir, snapshotsTool, packDir, nodeModules] = process.argv.slice(2);
skipWithoutTools(siteDir, nodeModules);
const native = nativePictures(snapshotsTool, packDir, ['device-menu', 'file-menu', 'viewer']);
// The end names the version the project defines.
const version = readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8')
                    .match(/project\(kov0793 VERSION ([0-9.]+)/)[1];

// --- The server: the site, and under /without-nfo/ and /without-music/ the same site with
// the pack's information file or its first module missing.
const {server, origin} = await serveSite(
    siteDir, 0, {'/without-nfo/': ['KOV-0793.NFO'], '/without-music/': ['KOV1.DAT']});

const browser = await launchChromium(nodeModules);

// Each session in a context of its own, as a fresh visitor.
function visit(url, beforeLoad) {
  return openPage(browser, url, {
    viewport: {width: 960, height: 720},
    beforeLoad: beforeLoad,
    onError: function (error) { check(false, 'no error on the page: ' + error.message); },
  });
}

async function ended(page, timeoutMs) {
  await page.waitForFunction('window.kov0793 && window.kov0793.ended', {timeout: timeoutMs});
  return page.evaluate(function () {
    return {exitCode: window.kov0793.exitCode, reportLine: window.kov0793.reportLine,
            shown: !document.getElementById('end').hidden,
            text: document.getElementById('end').textContent};
  });
}

try {
  // The session of the snapshots: No Sound, the intro cut short, the information file and a
  // page down in the viewer, back, Exit.
  {
    const page = await visit(origin + '/');
    check(await waitForPicture(page, native['device-menu'], 5000) === 0,
          'the device menu\'s canvas pixels equal the native renderer\'s');
    await page.keyboard.press('Enter');
    await sleep(1500);
    await page.keyboard.press('Space');
    check(await waitForPicture(page, native['file-menu'], 10000) === 0,
          'a key ends the intro: the file menu equals the native one');
    await page.keyboard.press('Enter');
    await sleep(500);
    await page.keyboard.press('PageDown');
    check(await waitForPicture(page, native['viewer'], 5000) === 0,
          'keys reach the viewer: a page down in the information file equals the native one');
    await page.keyboard.press('Escape');
    check(await waitForPicture(page, native['file-menu'], 5000) === 0, 'Esc goes back to the file menu');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    const end = await ended(page, 5000);
    check(end.exitCode === 0 && end.reportLine === '' && end.shown &&
          end.text.includes('exit code 0') && end.text.includes('Start again') &&
          end.text.includes('kov0793 ' + version),
          'Exit shows the end with exit code 0, the offer to start again and the version (' +
          JSON.stringify(end.text.replace(/\s+/g, ' ').trim()) + ')');
    await page.browserContext().close();
  }

  // Music: Sound Blaster; the first key resumes the audio, whose samples are read back from
  // an analyser on the player's node. Without the first module the intro is silent.
  for (const site of ['/', '/without-music/']) {
    const page = await visit(origin + site);
    // Whether a fresh page may start audio on its own is the browser's policy; a suspended
    // context is what the page meets without a gesture.
    const before = await page.evaluate(async function () {
      await window.kov0793Audio.context.suspend();
      return window.kov0793Audio.context.state;
    });
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter']) await page.keyboard.press(key);
    await page.evaluate(function () {
      const audio = window.kov0793Audio;
      const analyser = audio.context.createAnalyser();
      analyser.fftSize = 4096;
      audio.node.connect(analyser);
      window.analyser = analyser;
    });
    let peak = 0;
    for (let i = 0; i < 20; ++i) {
      await sleep(150);
      peak = Math.max(peak, await page.evaluate(function () {
        const samples = new Float32Array(window.analyser.fftSize);
        window.analyser.getFloatTimeDomainData(samples);
        let loudest = 0;
        for (const s of samples) loudest = Math.max(loudest, Math.abs(s));
        return loudest;
      }));
    }
    const state = await page.evaluate('window.kov0793Audio.context.state');
    if (site === '/') {
      check(before === 'suspended' && state === 'running',
            'the audio waits for the first key, then runs (' + before + ', then ' + state + ')');
      check(peak > 0.05, 'the music is heard in the audio graph (peak ' + peak.toFixed(3) + ')');
    } else {
      check(state === 'running' && peak === 0,
            'without KOV1.DAT the intro is silent (peak ' + peak.toFixed(3) + ')');
    }
    await page.browserContext().close();
  }

  // A browser without AudioWorklets (as on a page served without a secure context): the
  // engine player still answers every module the program plays, with no output.
  {
    const page = await visit(origin + '/', 'delete BaseAudioContext.prototype.audioWorklet;');
    const audio = await page.evaluate('window.kov0793Audio.context === null');
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter']) await page.keyboard.press(key);
    await sleep(1500);
    await page.keyboard.press('Space');
    check(audio && await waitForPicture(page, native['file-menu'], 10000) === 0,
          'without AudioWorklets the Sound Blaster\'s intro runs to the file menu, silent');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    const end = await ended(page, 5000);
    check(end.exitCode === 0, 'and Exit ends it with exit code ' + end.exitCode);
    await page.browserContext().close();
  }

  // A pack without its information file: the viewer's read fails as natively.
  {
    const page = await visit(origin + '/without-nfo/');
    await page.keyboard.press('Enter');
    await sleep(1500);
    await page.keyboard.press('Space');
    await sleep(1500);
    await page.keyboard.press('Enter');
    const end = await ended(page, 10000);
    check(end.exitCode === 2 && /^Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.$/.test(end.reportLine) &&
          end.shown && end.text.includes(end.reportLine),
          'a pack without KOV-0793.NFO ends with the 002 report (exit code ' + end.exitCode + ', ' +
          JSON.stringify(end.reportLine) + ')');
    await page.browserContext().close();
  }
} finally {
  await browser.close();
  server.close();
}
finish();
