// The page in Debian's Chromium, headless, measured:
//   node bench/web/measure_page.mjs SITE_DIR NODE_MODULES_DIR [SECONDS]
// the bytes a visit fetches (raw, gzip and brotli), the first picture that is not all black
// after navigation at full speed and over a 1 Mbit/s link with 100 ms round trips, and over
// SECONDS (default 30) of the intro with music: the main thread's busy share, the lateness of
// the delays, the audio output's underruns; then the same with the tab hidden for a while and
// shown again.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import {launchChromium, openPage, sleep, slowLink} from '../../web/chromium.mjs';
import {serveSite} from '../../web/serve.mjs';

const [siteDir, nodeModules, secondsArgument] = process.argv.slice(2);
const Seconds = Number(secondsArgument || 30);

function quantile(values, q) {
  if (values.length === 0) return NaN;
  const sorted = values.slice().sort(function (a, b) { return a - b; });
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

// What a visit fetches, as the server saw it: the page's own requests until the intro runs,
// then those of the service worker it installs (which keeps the site for an offline start).
const served = [];
const {server, origin} = await serveSite(siteDir, 0, {}, function (name, bytes, encoding) {
  served.push({name: name, bytes: bytes, encoding: encoding});
});
const browser = await launchChromium(nodeModules);

function sizesOf(names) {
  const total = {raw: 0, gzip: 0, brotli: 0};
  for (const name of names) {
    const bytes = fs.readFileSync(path.join(siteDir, name));
    total.raw += bytes.length;
    total.gzip += zlib.gzipSync(bytes, {level: 9}).length;
    total.brotli += zlib.brotliCompressSync(bytes).length;
  }
  return `${total.raw} raw, ${total.gzip} gzip, ${total.brotli} brotli`;
}
{
  const page = await openPage(browser, origin + '/', {
    viewport: {width: 1280, height: 960},
    beforeLoad: 'delete Navigator.prototype.serviceWorker;',
  });
  for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter']) await page.keyboard.press(key);
  await sleep(3000);
  const names = served.map(function (file) { return file.name; });
  const sent = served.reduce(function (sum, file) { return sum + file.bytes; }, 0);
  const encodings = [...new Set(served.map(function (file) { return file.encoding || 'none'; }))];
  console.log(`a visit's ${names.length} files: ${sizesOf(names)} (goal: at most 300 KB gzip); ` +
              `sent ${sent} bytes (${encodings.join(', ')})`);
  console.log('  ' + names.join(' '));
  await page.browserContext().close();
  served.length = 0;
  const withWorker = await openPage(browser, origin + '/', {viewport: {width: 1280, height: 960}});
  await sleep(3000);
  // A file the browser's cache already holds comes back as a 304 without a body.
  const bodies = served.filter(function (file) { return file.encoding !== 'unchanged'; });
  const workerSent = bodies.reduce(function (sum, file) { return sum + file.bytes; }, 0);
  console.log(`the same visit with its service worker: ${served.length} requests, ` +
              `${served.length - bodies.length} of them answered unchanged (304); ` +
              `${bodies.length} files sent: ${sizesOf(bodies.map(function (file) { return file.name; }))}; ` +
              `sent ${workerSent} bytes`);
  await withWorker.browserContext().close();
}

// When the screen canvas first gets a picture that is not all black, seen from outside the
// page's own figure.
const FirstPictureHook = `(function () {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image) {
    if (window.kov0793FirstPictureMs === undefined && this.canvas.id === 'screen') {
      const words = new Uint32Array(image.data.buffer, image.data.byteOffset, image.data.length / 4);
      if (words.some(function (word) { return (word & 0xFFFFFF) !== 0; }))
        window.kov0793FirstPictureMs = performance.now();
    }
    return put.apply(this, arguments);
  };
})();`;

// The page with the program's own timings on, once the program is up.
async function openMeasuredPage(network) {
  const page = await openPage(browser, origin + '/', {
    viewport: {width: 1280, height: 960},
    beforeLoad: 'window.kov0793Measure = true;' + FirstPictureHook,
    network: network,
    waitFor: 'window.kov0793FirstPictureMs !== undefined && window.kov0793Module',
  });
  return page;
}

// The first picture, on fresh pages with nothing cached.
for (const [link, network, runs] of [['full speed', null, 5],
                                     ['1 Mbit/s, 100 ms RTT', slowLink(125000, 100), 3]]) {
  const firstFrames = [];
  for (let i = 0; i < runs; ++i) {
    const page = await openMeasuredPage(network);
    firstFrames.push(await page.evaluate('window.kov0793FirstPictureMs'));
    await page.browserContext().close();
  }
  console.log(`first non-black picture after navigation, ${link}: median ` +
              `${quantile(firstFrames, 0.5).toFixed(0)} ms, slowest ` +
              `${Math.max(...firstFrames).toFixed(0)} ms of ${firstFrames.length}`);
}

async function sample(page, client) {
  const {metrics} = await client.send('Performance.getMetrics');
  const taskSeconds = metrics.find(function (m) { return m.name === 'TaskDuration'; }).value;
  const state = await page.evaluate(function () {
    const stats = window.kov0793Audio.context.playbackStats;
    return {
      waits: window.kov0793Module.kovHost.lateness.length,
      underruns: stats ? stats.underrunEvents : NaN,
      wallMs: performance.now(),
    };
  });
  return Object.assign(state, {taskSeconds: taskSeconds});
}

async function lateness(page, from, to) {
  return page.evaluate(function (a, b) {
    return window.kov0793Module.kovHost.lateness.slice(a, b);
  }, from, to);
}

// The intro with music: Sound Blaster at its 10 kHz.
async function startIntro() {
  const page = await openMeasuredPage(null);
  await page.waitForFunction('window.kov0793Audio', {timeout: 20000});
  const client = await page.createCDPSession();
  await client.send('Performance.enable');
  for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter']) await page.keyboard.press(key);
  await sleep(2000);
  return {page, client};
}

{
  const {page, client} = await startIntro();
  const before = await sample(page, client);
  await sleep(Seconds * 1000);
  const after = await sample(page, client);
  const late = await lateness(page, before.waits, after.waits);
  const wallSeconds = (after.wallMs - before.wallMs) / 1000;
  console.log(`intro, ${wallSeconds.toFixed(1)} s: main thread busy ` +
              `${(100 * (after.taskSeconds - before.taskSeconds) / wallSeconds).toFixed(1)} %`);
  console.log(`delay lateness over ${late.length} waits: median ${quantile(late, 0.5).toFixed(3)} ms, ` +
              `p99 ${quantile(late, 0.99).toFixed(3)} ms, worst ${Math.max(...late).toFixed(3)} ms ` +
              '(goal: p99 at most 3 ms)');
  console.log(`audio underruns: ${after.underruns - before.underruns} in ${wallSeconds.toFixed(1)} s ` +
              '(goal: 0)');
  // A key ends the intro: the music fades out in 2 ms steps and the second module fades in.
  // Each volume step's place in the output against when it was made.
  await page.keyboard.press('Space');
  await sleep(3000);
  const placements = await page.evaluate('window.kov0793Module.kovAudio.placements');
  const lateSteps = await page.evaluate(function () {
    return new Promise(function (resolve) { window.kov0793Module.kovAudio.lateness(resolve); });
  });
  // Step to step, how far each lands from where the time between them puts it (the audio
  // clock and the page's drift apart slowly; a step is heard against its neighbours).
  const drift = [];
  for (let i = 1; i < placements.length; ++i) drift.push(Math.abs(placements[i] - placements[i - 1]));
  const rate = await page.evaluate('window.kov0793Audio.context.sampleRate');
  console.log(`volume steps: ${placements.length}, each placed within ` +
              `${quantile(drift, 1).toFixed(3)} ms of its time after the one before (p99 ` +
              `${quantile(drift, 0.99).toFixed(3)} ms); ${lateSteps.changes} reached the audio thread after their frame ` +
              `(the latest by ${(lateSteps.latestFrames / rate * 1000).toFixed(3)} ms) (goal: within 1 ms)`);
  await page.browserContext().close();
}

// Hidden for 10 s behind another tab, then shown again for 10 s.
{
  const {page, client} = await startIntro();
  const before = await sample(page, client);
  const other = await page.browserContext().newPage();
  await other.goto('about:blank');
  await other.bringToFront();
  await sleep(500);
  const hiddenState = await page.evaluate('document.visibilityState');
  await sleep(9500);
  await page.bringToFront();
  const shown = await sample(page, client);
  await sleep(10000);
  const after = await sample(page, client);
  const late = await lateness(page, shown.waits, after.waits);
  console.log(`tab ${hiddenState} 10 s, then shown 10 s: audio underruns ` +
              `${after.underruns - before.underruns}; ${shown.waits - before.waits} waits while ` +
              `hidden; after it, lateness p99 ${quantile(late, 0.99).toFixed(3)} ms over ${late.length} waits`);
  await page.browserContext().close();
}

await browser.close();
server.close();
