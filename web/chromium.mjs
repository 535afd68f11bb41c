// The page in Debian's Chromium, headless, through puppeteer-core (npm ci --prefix web), for
// the browser tests, the benchmark and the screenshots: one launch and one way to open the
// page, so that what they measure and compare is the same page.
import {createRequire} from 'node:module';
import path from 'node:path';

export const ChromiumPath = '/usr/bin/chromium';

export function sleep(ms) {
  return new Promise(function (resolve) { setTimeout(resolve, ms); });
}

// puppeteer-core from NODE_MODULES_DIR; Chromium's sandbox cannot run as root. args: more
// of Chromium's switches.
export function launchChromium(nodeModules, args = []) {
  const puppeteer = createRequire(path.resolve(nodeModules, 'index.js'))('puppeteer-core');
  return puppeteer.launch({
    executablePath: ChromiumPath,
    headless: true,
    args: (process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []).concat(args),
  });
}

// A link of bytesPerSecond each way with latencyMs round trips, as Chromium emulates one.
export function slowLink(bytesPerSecond, latencyMs) {
  return {offline: false, latency: latencyMs, downloadThroughput: bytesPerSecond,
          uploadThroughput: bytesPerSecond};
}

// The page at URL in a browser context of its own, as a fresh visitor, once its first frame
// is drawn and its audio graph is up (or until the condition waitFor), with the keys going to
// it. beforeLoad: a script run before the page's own; onError: called with each error thrown
// on the page; network: the link to load it over (slowLink).
export async function openPage(browser, url, {viewport, beforeLoad, onError, network, waitFor}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  if (onError) page.on('pageerror', onError);
  if (network) {
    const client = await page.createCDPSession();
    await client.send('Network.enable');
    await client.send('Network.emulateNetworkConditions', network);
  }
  await page.setViewport(viewport);
  await page.goto(url, {waitUntil: 'domcontentloaded'});
  await page.waitForFunction(
      waitFor || 'window.kov0793FirstFrameMs !== undefined && window.kov0793Audio',
      {timeout: 30000});
  await page.focus('#view');
  return page;
}
