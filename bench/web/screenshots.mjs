// Screenshots of the page in Debian's Chromium, headless, at window sizes of other shapes:
//   node bench/web/screenshots.mjs SITE_DIR NODE_MODULES_DIR OUT_DIR
// the device menu, and the intro's colour scroller a few seconds in, at each size.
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
await browser.close();
server.close();
