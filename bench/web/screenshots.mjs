// Screenshots of the page in Debian's Chromium, headless, at window sizes of other shapes:
//   node bench/web/screenshots.mjs SITE_DIR NODE_MODULES_DIR OUT_DIR
// the device menu, and the intro's colour scroller a few seconds in, at each size.
import fs from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';

import {serveSite} from '../../web/serve.mjs';

const [siteDir, nodeModules, outDir] = process.argv.slice(2);
const puppeteer = createRequire(path.resolve(nodeModules, 'index.js'))('puppeteer-core');
const sleep = function (ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); };
const Sizes = [{width: 1280, height: 720}, {width: 600, height: 900}];

fs.mkdirSync(outDir, {recursive: true});
const {server, origin} = await serveSite(siteDir);
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
});
for (const size of Sizes) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport(size);
  await page.goto(origin + '/');
  await page.waitForFunction('window.kov0793FirstFrameMs !== undefined', {timeout: 20000});
  await page.focus('#view');
  await sleep(1000);
  const name = `web-${size.width}x${size.height}`;
  await page.screenshot({path: path.join(outDir, name + '-device-menu.png')});
  await page.keyboard.press('Enter');
  await sleep(6000);
  await page.screenshot({path: path.join(outDir, name + '-intro.png')});
  console.log(path.join(outDir, name + '-*.png'));
  await context.close();
}
await browser.close();
server.close();
