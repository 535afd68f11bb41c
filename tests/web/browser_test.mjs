// What the browser tests share: their start (or skip), their checks, and the native
// renderer's pictures (kov0793-snapshots' PNGs) with the page's canvas compared against them.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import {ChromiumPath, sleep} from '../../web/chromium.mjs';

const Width = 720;
const Height = 400;

// Exits with 77 (a skip) when the browser, the test tool or the site is missing.
export function skipWithoutTools(siteDir, nodeModules) {
  const skip = function (why) {
    console.log('SKIP: ' + why);
    process.exit(77);
  };
  if (!fs.existsSync(ChromiumPath)) skip('Debian\'s chromium is not installed (scripts/install-deps --test)');
  if (!fs.existsSync(path.join(nodeModules, 'puppeteer-core')))
    skip('puppeteer-core is not installed (npm ci --prefix web, which make test-deps runs)');
  if (!fs.existsSync(path.join(siteDir, 'index.html'))) skip('no site in ' + siteDir + ' (make web)');
}

let failures = 0;
export function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) ++failures;
}

// Says how it went and exits with it.
export function finish() {
  console.log(failures === 0 ? 'all passed' : failures + ' failed');
  process.exit(failures === 0 ? 0 : 1);
}

// 8-bit RGBA, any filter.
export function decodePng(file) {
  const data = fs.readFileSync(file);
  let at = 8;
  let width = 0;
  let height = 0;
  const compressed = [];
  while (at < data.length) {
    const length = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 6 || body[12] !== 0) throw new Error(file + ': not 8-bit RGBA');
    } else if (type === 'IDAT') {
      compressed.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(compressed));
  const stride = width * 4;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const left = x >= 4 ? pixels[y * stride + x - 4] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const upLeft = x >= 4 && y > 0 ? pixels[(y - 1) * stride + x - 4] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      if (filter === 2) predicted = up;
      if (filter === 3) predicted = (left + up) >> 1;
      if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      pixels[y * stride + x] = (line[x] + predicted) & 0xFF;
    }
  }
  return {width, height, pixels};
}

// The native pictures of the screens named, from kov0793-snapshots run on the pack.
export function nativePictures(snapshotsTool, packDir, names) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kov0793-native-'));
  try {
    execFileSync(snapshotsTool, [packDir, scratch], {stdio: 'ignore'});
    const pictures = {};
    for (const name of names) pictures[name] = decodePng(path.join(scratch, name + '.png'));
    return pictures;
  } finally {
    fs.rmSync(scratch, {recursive: true, force: true});
  }
}

// The page's 720 x 400 picture as RGBA bytes.
export async function picture(page) {
  const bytes = await page.evaluate(function () {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 8192)
      text += String.fromCharCode.apply(null, data.subarray(i, i + 8192));
    return btoa(text);
  });
  return Buffer.from(bytes, 'base64');
}

export function differingPixels(pixels, reference) {
  let count = 0;
  for (let i = 0; i < Width * Height * 4; i += 4)
    if (pixels.compare(reference.pixels, i, i + 4, i, i + 4) !== 0) ++count;
  return count;
}

// Waits until the canvas shows the native picture; the pixels that differ last, or 0.
export async function waitForPicture(page, reference, timeoutMs) {
  const until = Date.now() + timeoutMs;
  let differing = -1;
  do {
    differing = differingPixels(await picture(page), reference);
    if (differing === 0) return 0;
    await sleep(100);
  } while (Date.now() < until);
  return differing;
}
