// Screenshots of the page in Debian's Chromium, headless, at window sizes of other shapes:
//   node bench/web/screenshots.mjs SITE_DIR NODE_MODULES_DIR OUT_DIR
// the device menu, and the intro's colour scroller a few seconds in, at each size; and a phone
// (390 x 844, touch, both ways up) in the viewer reached by taps, its key bar beside it.
import fs from 'node:fs';
import path from 'node:path';

import {launchChromium, openPage, sleep} from '../../web/chromium.mjs';
import {serveSite} from '../../web/serve.mjs';

const [siteDir, nodeModules, outDir] = process.argv.slice(2);
const Sizes = [{width: 1280, height: 720}, {width: 600, height: 900}];

fs.mkdirSync(outDir, {recursive: true});
const {server, origin} = await serveSite(siteDir);
const browser = await launchChromium(nodeModules);
for (const size of Sizes) {
  const page = await openPage(browser, origin + '/', {viewport: size});
  await sleep(1000);
  const name = `web-${size.width}x${size.height}`;
  await page.screenshot({path: path.join(outDir, name + '-device-menu.png')});
  await page.keyboard.press('Enter');
  await sleep(6000);
  await page.screenshot({path: path.join(outDir, name + '-intro.png')});
  console.log(path.join(outDir, name + '-*.png'));
  await page.browserContext().close();
}
for (const size of [{width: 390, height: 844}, {width: 844, height: 390}]) {
  const page = await openPage(browser, origin + '/', {
    viewport: Object.assign({isMobile: true, hasTouch: true, deviceScaleFactor: 1}, size)});
  const middle = async function () {
    const view = await page.$eval('#view', function (v) {
      const r = v.getBoundingClientRect();
      return {x: r.left + r.width / 2, y: r.top + r.height / 2};
    });
    await page.touchscreen.tap(view.x, view.y);
  };
  await middle();
  await sleep(1500);
  await middle();
  await sleep(2500);
  await middle();
  await sleep(1500);
  const name = path.join(outDir, `web-phone-${size.width}x${size.height}-viewer.png`);
  await page.screenshot({path: name});
  console.log(name);
  await page.browserContext().close();
}
await browser.close();
server.close();
