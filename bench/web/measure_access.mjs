// What the text layer and the touch keys cost, in Debian's Chromium, headless:
//   node measure_access.mjs SITE_DIR NODE_MODULES_DIR [SECONDS]
// - the main thread's busy share over SECONDS of the intro (Sound Blaster), the page as it is
//   against the page with the text layer fed no cells (its hook dropped), runs alternating;
// - from a touch on the key bar's Down or Up (the file menu, a phone's 390 x 844) to the view
//   drawn with the changed picture.
import {launchChromium, openPage, sleep} from '../../web/chromium.mjs';
import {serveSite} from '../../web/serve.mjs';

const [siteDir, nodeModules, secondsArgument] = process.argv.slice(2);
const Seconds = Number(secondsArgument || 10);
const Runs = 5;

const {server, origin} = await serveSite(siteDir);
const browser = await launchChromium(nodeModules);

function median(values) {
  const sorted = values.slice().sort(function (a, b) { return a - b; });
  return sorted[Math.floor(sorted.length / 2)];
}

// The text layer's cells hook, dropped: the page draws as before and writes no text.
const WithoutTextLayer = `Object.defineProperty(window, 'kov0793Hooks', {value: new Proxy({}, {
  set: function (hooks, name, value) { if (name !== 'onCells') hooks[name] = value; return true; }})});`;

async function introBusyShare(beforeLoad) {
  const page = await openPage(browser, origin + '/', {viewport: {width: 1280, height: 960},
                                                      beforeLoad: beforeLoad});
  const client = await page.createCDPSession();
  await client.send('Performance.enable');
  for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter']) await page.keyboard.press(key);
  await sleep(2000);
  const sample = async function () {
    const {metrics} = await client.send('Performance.getMetrics');
    const metric = function (name) { return metrics.find(function (m) { return m.name === name; }).value; };
    return {task: metric('TaskDuration'),
            layout: metric('LayoutDuration') + metric('RecalcStyleDuration'),
            wall: await page.evaluate('performance.now() / 1000')};
  };
  const before = await sample();
  await sleep(Seconds * 1000);
  const after = await sample();
  await page.browserContext().close();
  const wall = after.wall - before.wall;
  return {busy: 100 * (after.task - before.task) / wall,
          layout: 100 * (after.layout - before.layout) / wall};
}

// From each pointerdown to the view's first drawing after the screen's picture changed.
const TouchTimes = `(function () {
  window.kov0793TouchMs = [];
  let touchedAt = null;
  let changed = false;
  document.addEventListener('pointerdown', function (event) {
    touchedAt = event.timeStamp;
    changed = false;
  }, true);
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function () {
    if (this.canvas.id === 'screen' && touchedAt !== null) changed = true;
    return put.apply(this, arguments);
  };
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function () {
    const result = draw.apply(this, arguments);
    if (this.canvas.id === 'view' && changed && touchedAt !== null) {
      window.kov0793TouchMs.push(performance.now() - touchedAt);
      touchedAt = null;
    }
    return result;
  };
})();`;

// holdMs: how long each touch stays down, or a tap as puppeteer makes it.
async function touchTimes(taps, holdMs) {
  const page = await openPage(browser, origin + '/', {
    viewport: {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2},
    beforeLoad: TouchTimes});
  const view = await page.$eval('#view', function (v) {
    const r = v.getBoundingClientRect();
    return {x: r.left + r.width / 2, y: r.top + r.height / 2};
  });
  await page.touchscreen.tap(view.x, view.y);
  await sleep(1500);
  await page.touchscreen.tap(view.x, view.y);
  await page.waitForFunction('document.getElementById("text").textContent.includes("Information File")',
                             {timeout: 10000});
  await sleep(1000);
  await page.evaluate('window.kov0793TouchMs = []');
  const session = await page.createCDPSession();
  for (let i = 0; i < taps; ++i) {
    const button = await page.$('#keys button[aria-label="' + (i % 2 ? 'Up' : 'Down') + '"]');
    if (holdMs) {
      const box = await button.boundingBox();
      const at = {x: box.x + box.width / 2, y: box.y + box.height / 2};
      await session.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [at]});
      await sleep(holdMs);
      await session.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
    } else {
      await button.tap();
    }
    await sleep(250);
  }
  const times = await page.evaluate('window.kov0793TouchMs');
  await page.browserContext().close();
  return times;
}

try {
  const withText = [];
  const without = [];
  const layouts = {with: [], without: []};
  for (let run = 0; run < Runs; ++run) {
    const a = await introBusyShare('');
    const b = await introBusyShare(WithoutTextLayer);
    withText.push(a.busy);
    without.push(b.busy);
    layouts.with.push(a.layout);
    layouts.without.push(b.layout);
  }
  const shown = function (values) { return values.map(function (v) { return v.toFixed(1); }).join(', '); };
  // Runs side by side share the machine's load: the difference within each pair says most.
  const more = withText.map(function (v, i) { return v - without[i]; });
  console.log(`intro, ${Seconds} s, main thread busy: with the text layer ${shown(withText)} % ` +
              `(median ${median(withText).toFixed(1)}), without ${shown(without)} % ` +
              `(median ${median(without).toFixed(1)}); more in each pair: ${shown(more)}, ` +
              `median ${median(more).toFixed(1)} points (goal: at most 1)`);
  const fine = function (values) { return values.map(function (v) { return v.toFixed(2); }).join(', '); };
  console.log(`of it style and layout, which only the text layer brings about: with ` +
              `${fine(layouts.with)} %, without ${fine(layouts.without)} %`);
  const times = await touchTimes(20, 0);
  console.log(`a tap on the key bar (touch start, touch end at once) to the changed picture drawn, ` +
              `${times.length} of 20 taps: median ${median(times).toFixed(1)} ms, slowest ` +
              `${Math.max(...times).toFixed(1)} ms`);
  const held = await touchTimes(10, 150);
  console.log(`the same with the finger down 150 ms: median ${median(held).toFixed(1)} ms, slowest ` +
              `${Math.max(...held).toFixed(1)} ms (Chromium holds a page's tasks for up to 100 ms ` +
              'while a touch starts)');
} finally {
  await browser.close();
  server.close();
}
