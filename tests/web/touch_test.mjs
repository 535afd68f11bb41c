// The page by touch and as text, in Debian's Chromium emulating a phone upright (390 x 844)
// and on its side (844 x 390):
//   node touch_test.mjs SITE_DIR SNAPSHOTS_TOOL PACK_DIR NODE_MODULES_DIR
// A whole visit by touch alone: the key bar beside the picture and never over it, sideways
// swipes changing the device menu's rate and back, a tap choosing the device and ending the
// intro, the first touch starting the audio, a viewer scrolled by swipes and paged by the bar,
// Esc, Exit, the end; the file menu and the viewer equal the native renderer's pictures. On
// the way, Chromium's accessibility tree holds the intro's scroll texts, the file menu's
// entries (the bar's entry announced, and again after a Down), the viewer's shown lines and
// the end; the browser's find finds the shown words, a selection on the picture copies as
// those lines; Tab leaves the picture and the next key typed gives it the keys back. Exit
// code 77 skips.
import {launchChromium, openPage, sleep} from '../../web/chromium.mjs';
import {serveSite} from '../../web/serve.mjs';

import {check, differingPixels, finish, nativePictures, picture, skipWithoutTools, waitForPicture} from './browser_test.mjs';

const [siteDir, snapshotsTool, packDir, nodeModules] = process.argv.slice(2);
skipWithoutTools(siteDir, nodeModules);
const native = nativePictures(snapshotsTool, packDir, ['device-menu', 'file-menu', 'viewer']);
const MenuEntries = ['Information File', 'Distribution Site List', 'KOV Member Listing', 'Exit'];

const {server, origin} = await serveSite(siteDir, 0);
const browser = await launchChromium(nodeModules);

function rect(page, selector) {
  return page.evaluate(function (selector) {
    const r = document.querySelector(selector).getBoundingClientRect();
    return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width,
            height: r.height};
  }, selector);
}

function overlap(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The text over the picture, row by row, as the page has it.
function rows(page) {
  return page.evaluate(function () {
    return Array.from(document.querySelectorAll('#text div'), function (row) { return row.textContent; });
  });
}

async function tapKey(page, name) {
  const button = await page.$('#keys button[aria-label="' + name + '"]');
  await button.tap();
}

// A finger drawn across the middle of the picture, in steps as a finger moves: across and down
// are in line-heights (negative: left, up).
async function swipe(page, across, down) {
  const view = await rect(page, '#view');
  const line = view.height / 25;
  const from = {x: view.left + view.width / 2 - across * line / 2,
                y: view.top + view.height / 2 - down * line / 2};
  const session = await page.createCDPSession();
  const touch = function (type, step) {
    const at = {x: from.x + across * line * step / 10, y: from.y + down * line * step / 10};
    return session.send('Input.dispatchTouchEvent',
                        {type: type, touchPoints: type === 'touchEnd' ? [] : [at]});
  };
  await touch('touchStart', 0);
  for (let step = 1; step <= 10; ++step) await touch('touchMove', step);
  await touch('touchEnd', 10);
  await session.detach();
}

// Chromium's accessibility tree: its text (each StaticText's name) and what its polite live
// regions say (their text).
async function accessibilityTree(page) {
  const session = await page.createCDPSession();
  const {nodes} = await session.send('Accessibility.getFullAXTree');
  await session.detach();
  const byId = new Map(nodes.map(function (node) { return [node.nodeId, node]; }));
  const textOf = function (node) {
    if (node.role && node.role.value === 'StaticText') return node.name ? node.name.value : '';
    return (node.childIds || []).map(function (id) { return byId.has(id) ? textOf(byId.get(id)) : ''; }).join('');
  };
  const polite = nodes.filter(function (node) {
    return !node.ignored && (node.properties || []).some(function (p) {
      return p.name === 'live' && p.value.value === 'polite';
    });
  });
  return {
    text: nodes.filter(function (node) { return !node.ignored && node.role && node.role.value === 'StaticText'; })
              .map(function (node) { return node.name ? node.name.value : ''; }),
    announced: polite.map(textOf).join(' ').trim(),
  };
}

async function announced(page, timeoutMs, want) {
  const until = Date.now() + timeoutMs;
  let said = '';
  do {
    said = (await accessibilityTree(page)).announced;
    if (said === want) break;
    await sleep(50);
  } while (Date.now() < until);
  return said;
}

async function waitForRows(page, want, timeoutMs) {
  const until = Date.now() + timeoutMs;
  let shown = [];
  do {
    shown = await rows(page);
    if (want(shown)) return true;
    await sleep(50);
  } while (Date.now() < until);
  return false;
}

try {
  for (const viewport of [{width: 390, height: 844}, {width: 844, height: 390}]) {
    const size = viewport.width + ' x ' + viewport.height;
    const page = await openPage(browser, origin + '/', {
      viewport: Object.assign({isMobile: true, hasTouch: true, deviceScaleFactor: 2}, viewport),
      onError: function (error) { check(false, size + ': no error on the page: ' + error.message); },
    });
    const context = page.browserContext();
    await context.overridePermissions(origin, ['clipboard-read', 'clipboard-write']);
    await page.evaluate('window.kov0793Audio.context && window.kov0793Audio.context.suspend()');

    // The bar: shown, labelled, big enough, beside the picture and never over it.
    const view = await rect(page, '#view');
    const keys = await page.$$eval('#keys button', function (buttons) {
      return buttons.map(function (b) {
        const r = b.getBoundingClientRect();
        return {name: b.getAttribute('aria-label'), left: r.left, top: r.top, right: r.right,
                bottom: r.bottom, width: r.width, height: r.height};
      });
    });
    check(keys.map(function (k) { return k.name; }).sort().join() ===
              'Down,Enter,Escape,Left,Page down,Page up,Right,Up',
          size + ': the bar has the eight keys, labelled (' + keys.map(function (k) { return k.name; }) + ')');
    check(keys.every(function (k) { return k.width >= 44 && k.height >= 44; }),
          size + ': every key is at least 44 x 44 CSS px');
    check(keys.every(function (k) { return !overlap(k, view); }) &&
              keys.every(function (k) { return k.right <= viewport.width && k.bottom <= viewport.height; }),
          size + ': no key covers the picture, and all are on the page');
    const portrait = viewport.height > viewport.width;
    check(portrait ? view.width >= viewport.width - 10 && keys.every(function (k) { return k.top >= view.bottom; })
                   : keys.every(function (k) { return k.left >= view.right; }),
          size + ': the keys sit ' + (portrait ? 'below the picture, which takes the width' : 'beside the picture') +
              ' (picture ' + JSON.stringify(view) + ')');

    check(await waitForPicture(page, native['device-menu'], 5000) === 0,
          size + ': the device menu equals the native one');
    const texts = (await accessibilityTree(page)).text.join('\n');
    check(texts.includes('Welcome to KOV pack 0793') && texts.includes('hello and welcome to the big scroller'),
          size + ': the intro\'s two scroll texts are there to read as text');
    // Sideways: a swipe right of two line-heights is Right twice (a faster rate), one left
    // Left twice (back).
    const rateRow = async function () { return (await rows(page)).find(function (row) { return / MHz/.test(row); }); };
    const rate = await rateRow();
    await swipe(page, 2.4, 0);
    const faster = await waitForRows(page, function (shown) {
      return shown.some(function (row) { return / MHz/.test(row) && row !== rate; });
    }, 2000) && await rateRow();
    await swipe(page, -2.4, 0);
    check(faster && await waitForPicture(page, native['device-menu'], 3000) === 0,
          size + ': a swipe right changes the rate (' + JSON.stringify(faster && faster.trim()) +
              '), one left brings the device menu back');
    // A tap on the picture is Enter: No Sound; another ends the intro.
    await page.touchscreen.tap(view.left + view.width / 2, view.top + view.height / 2);
    await sleep(1500);
    const audio = await page.evaluate('window.kov0793Audio.context && window.kov0793Audio.context.state');
    check(audio === 'running', size + ': the first touch started the audio (' + audio + ')');
    const placed = await rect(page, '#view');
    await page.touchscreen.tap(placed.left + placed.width / 2, placed.top + placed.height / 2);
    check(await waitForPicture(page, native['file-menu'], 10000) === 0,
          size + ': a tap ends the intro: the file menu equals the native one');

    // The file menu read: every entry, the bar's announced, and again after a Down.
    await sleep(300);
    const menu = (await accessibilityTree(page)).text;
    check(MenuEntries.every(function (entry) {
      return menu.some(function (line) { return new RegExp('\u2502 +' + entry + ' +\u2502').test(line); });
    }), size + ': the accessibility tree holds the file menu\'s four entries');
    const first = await announced(page, 2000, 'Information File');
    await tapKey(page, 'Down');
    const second = await announced(page, 2000, 'Distribution Site List');
    check(first === 'Information File' && second === 'Distribution Site List',
          size + ': the bar\'s entry is announced politely, and after a Down the next (' +
              JSON.stringify([first, second]) + ')');
    // A touch held on a key: the picture changes while the finger is still down (Chromium
    // holds a page's tasks while a touch starts, so the key must reach the program at once).
    const held = await page.$eval('#keys button[aria-label="Up"]', function (button) {
      const r = button.getBoundingClientRect();
      return {x: r.left + r.width / 2, y: r.top + r.height / 2};
    });
    const beforeHeld = await picture(page);
    const session = await page.createCDPSession();
    await session.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [held]});
    await sleep(80);
    const whileHeld = await picture(page);
    await session.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
    await session.detach();
    check(differingPixels(whileHeld, {pixels: beforeHeld}) > 0 && await announced(page, 2000, 'Information File') === 'Information File',
          size + ': a key held on the bar moves the menu\'s bar before the finger lifts');
    // A key the program takes is kept from the browser's own handling.
    const kept = await page.evaluate(function () {
      const key = new KeyboardEvent('keydown', {code: 'ArrowDown', key: 'ArrowDown', bubbles: true,
                                                cancelable: true});
      document.getElementById('view').dispatchEvent(key);
      return key.defaultPrevented;
    });
    check(kept && await announced(page, 2000, 'Distribution Site List') === 'Distribution Site List',
          size + ': a key the program takes is not the browser\'s too (default prevented)');
    // Tab takes the keys off the picture; the next key gives them back, and counts.
    await page.keyboard.press('Tab');
    const away = await page.evaluate('document.activeElement !== document.getElementById("view")');
    await page.keyboard.press('ArrowUp');
    const back = await page.evaluate('document.activeElement === document.getElementById("view")');
    const after = await announced(page, 2000, 'Information File');
    check(away && back && after === 'Information File',
          size + ': Tab leaves the picture; a key typed then gives it the keys back and moves the bar (' +
              JSON.stringify([away, back, after]) + ')');
    await tapKey(page, 'Enter');

    // The viewer: a swipe up of 3 lines shows the text 3 lines on; one down brings it back.
    await waitForRows(page, function (shown) { return shown[1].includes('KOV-0793.NFO'); }, 5000);
    await sleep(300);
    const topOfFile = await rows(page);
    await swipe(page, 0, -3.4);
    const scrolled = await waitForRows(page, function (shown) {
      return shown.slice(3, 19).join('\n') === topOfFile.slice(6, 22).join('\n');
    }, 3000);
    check(scrolled, size + ': a swipe up of three lines scrolls the viewer three lines on');
    const lines = (await accessibilityTree(page)).text;
    const shownLines = (await rows(page)).slice(3, 22).filter(function (line) { return line.trim(); });
    check(shownLines.length > 5 && shownLines.every(function (line) { return lines.includes(line); }), size + ': the accessibility tree holds the viewer\'s ' + shownLines.length + ' shown lines');
    await swipe(page, 0, 3.4);
    check(await waitForRows(page, function (shown) { return shown.join('\n') === topOfFile.join('\n'); }, 3000),
          size + ': a swipe down of three lines scrolls back to the top');

    await tapKey(page, 'Page down');
    check(await waitForPicture(page, native['viewer'], 5000) === 0,
          size + ': PgDn on the bar: the viewer equals the native one');

    if (portrait) {
      // The browser's find finds the words shown.
      await waitForRows(page, function (shown) { return shown[11].includes('Summer is here'); }, 2000);
      const found = await page.evaluate(function () {
        return window.find('forty-three pieces') &&
               getSelection().anchorNode.parentElement.closest('#text') !== null;
      });
      check(found && !await page.evaluate('window.find("no such words on this page")'),
            size + ': the browser\'s find finds words on the screen');
      // A selection drawn over the picture copies as the lines shown there.
      const box = await rect(page, '#view');
      const row = box.height / 25;
      const column = box.width / 80;
      await page.mouse.move(box.left + column * 0.2, box.top + row * 11.5);
      await page.mouse.down();
      await page.mouse.move(box.left + column * 79.8, box.top + row * 15.5, {steps: 4});
      await page.mouse.up();
      await page.keyboard.down('Control');
      await page.keyboard.press('KeyC');
      await page.keyboard.up('Control');
      const copied = await page.evaluate('navigator.clipboard.readText()');
      const want = (await rows(page)).slice(11, 16).join('\n');
      check(copied.trim() === want.trim() && want.includes('Summer is here'),
            size + ': a selection over the viewer\'s lines copies them (' + JSON.stringify(copied) + ')');
    }

    await tapKey(page, 'Escape');
    check(await waitForPicture(page, native['file-menu'], 5000) === 0,
          size + ': Esc on the bar goes back to the file menu');
    await tapKey(page, 'Up');
    await sleep(300);
    await tapKey(page, 'Enter');
    await page.waitForFunction('window.kov0793 && window.kov0793.ended', {timeout: 5000});
    const exitCode = await page.evaluate('window.kov0793.exitCode');
    const report = (await accessibilityTree(page)).announced;
    check(exitCode === 0 && report.includes('exit code 0'),
          size + ': Exit by the bar ends it with exit code ' + exitCode + ', and the end is said (' +
              JSON.stringify(report) + ')');
    await context.close();
  }
} finally {
  await browser.close();
  server.close();
}
finish();
