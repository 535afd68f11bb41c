// Touch: the keys the program uses on a bar beside the picture, and gestures on the picture
// (a vertical swipe Up/Down, a horizontal one Left/Right, a key a line-height of travel; a
// tap Enter). Each is the PC key a keyboard gives: a key event on the view, which the host
// maps as it maps the keyboard's. The bar shows on a device whose main pointer is coarse, or
// from the first touch; it never covers the picture: below it when the page is tall enough
// for the picture at full width and the bar, else beside it.
(function () {
  'use strict';
  // In the bar's 3 x 3 grid, row by row; null leaves a cell empty.
  const Keys = [
    {code: 'Escape', label: 'Esc', name: 'Escape'},
    {code: 'ArrowUp', label: '\u25B2', name: 'Up'},
    {code: 'PageUp', label: 'PgUp', name: 'Page up'},
    {code: 'ArrowLeft', label: '\u25C4', name: 'Left'},
    {code: 'Enter', label: 'Enter', name: 'Enter'},
    {code: 'ArrowRight', label: '\u25BA', name: 'Right'},
    null,
    {code: 'ArrowDown', label: '\u25BC', name: 'Down'},
    {code: 'PageDown', label: 'PgDn', name: 'Page down'},
  ];
  const RepeatingCodes = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown'];
  // A held key repeats as a PC keyboard's does: after half a second, ten times a second.
  const RepeatDelayMs = 500;
  const RepeatEveryMs = 100;
  // The letterbox kept around the picture, where the focus ring shows.
  const RingPx = 4;
  const ButtonPx = 56;
  const GapPx = 8;
  const PadPx = 12;
  const BarPx = 3 * ButtonPx + 2 * GapPx + 2 * PadPx;
  // Travel under this is a tap; a tap held longer than TapMs is not one.
  const SlopPx = 10;
  const TapMs = 600;

  const view = document.getElementById('view');
  const text = document.getElementById('text');
  const bar = document.getElementById('keys');

  // A key as the keyboard gives it; the key's name is its code for all of these.
  function send(code) {
    view.focus({preventScroll: true});
    view.dispatchEvent(new KeyboardEvent('keydown', {code: code, key: code, bubbles: true,
                                                     cancelable: true}));
  }

  // --- The bar.
  for (const key of Keys) {
    if (!key) {
      bar.appendChild(document.createElement('span'));
      continue;
    }
    const button = bar.appendChild(document.createElement('button'));
    button.type = 'button';
    button.textContent = key.label;
    button.setAttribute('aria-label', key.name);
    button.dataset.code = key.code;
    let repeat = 0;
    let fromPointer = false;
    const release = function () {
      button.classList.remove('down');
      clearTimeout(repeat);
      clearInterval(repeat);
      repeat = 0;
    };
    button.addEventListener('pointerdown', function (event) {
      event.preventDefault();
      fromPointer = true;
      button.classList.add('down');
      send(key.code);
      if (!RepeatingCodes.includes(key.code)) return;
      repeat = setTimeout(function () {
        repeat = setInterval(function () { send(key.code); }, RepeatEveryMs);
      }, RepeatDelayMs);
    });
    button.addEventListener('pointerup', release);
    button.addEventListener('pointercancel', release);
    button.addEventListener('pointerleave', release);
    // Pressed by a keyboard or a screen reader: no pointer came first.
    button.addEventListener('click', function () {
      if (fromPointer) {
        fromPointer = false;
        return;
      }
      send(key.code);
    });
  }

  let shown = false;
  function show() {
    if (shown) return;
    shown = true;
    bar.hidden = false;
    window.dispatchEvent(new Event('resize'));
  }
  if (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) show();
  document.addEventListener('touchstart', show, {capture: true, passive: true});

  // The picture's area, and the bar's place beside it.
  let barPlace = '';
  function viewArea() {
    const width = document.documentElement.clientWidth;
    const height = document.documentElement.clientHeight;
    let area = {left: RingPx, top: RingPx, width: width - 2 * RingPx, height: height - 2 * RingPx};
    let place = '';
    if (shown) {
      const pictureHeight = Math.floor(area.width * 3 / 4) + 2 * RingPx;
      if (height - pictureHeight >= BarPx) {
        area.height = pictureHeight - 2 * RingPx;
        place = [0, pictureHeight, width, height - pictureHeight];
      } else {
        area.width -= BarPx;
        place = [width - BarPx, 0, BarPx, height];
      }
      place = place.map(function (px) { return px + 'px'; });
      if (place.join() !== barPlace) {
        barPlace = place.join();
        [bar.style.left, bar.style.top, bar.style.width, bar.style.height] = place;
      }
    }
    return area;
  }
  const hooks = window.kov0793Hooks = window.kov0793Hooks || {};
  hooks.viewArea = viewArea;

  // --- Gestures on the picture (the text laid over it takes the touches). Upwards the text
  // follows the finger, as a page does: a swipe up shows the lines below (Down). Sideways
  // the finger points: a swipe to the right is Right (the device menu's faster rate).
  let gesture = null;
  text.addEventListener('touchstart', function (event) {
    if (event.touches.length !== 1) {
      gesture = null;
      return;
    }
    const touch = event.touches[0];
    gesture = {x: touch.clientX, y: touch.clientY, atMs: performance.now(), axis: '', sent: 0,
               line: view.getBoundingClientRect().height / 25};
  }, {passive: true});
  text.addEventListener('touchmove', function (event) {
    if (!gesture) return;
    event.preventDefault();
    const touch = event.touches[0];
    const dx = touch.clientX - gesture.x;
    const dy = touch.clientY - gesture.y;
    if (!gesture.axis && Math.max(Math.abs(dx), Math.abs(dy)) >= SlopPx)
      gesture.axis = Math.abs(dy) >= Math.abs(dx) ? 'y' : 'x';
    if (gesture.axis === 'y') {
      const steps = Math.trunc(-dy / gesture.line);
      while (gesture.sent < steps) { ++gesture.sent; send('ArrowDown'); }
      while (gesture.sent > steps) { --gesture.sent; send('ArrowUp'); }
    } else if (gesture.axis === 'x') {
      const steps = Math.trunc(dx / gesture.line);
      while (gesture.sent < steps) { ++gesture.sent; send('ArrowRight'); }
      while (gesture.sent > steps) { --gesture.sent; send('ArrowLeft'); }
    }
  }, {passive: false});
  text.addEventListener('touchend', function (event) {
    if (!gesture) return;
    const tap = !gesture.axis && performance.now() - gesture.atMs < TapMs;
    gesture = null;
    // No mouse events after it, and no double-tap zoom.
    event.preventDefault();
    if (tap) send('Enter');
  }, {passive: false});
  text.addEventListener('touchcancel', function () { gesture = null; });
})();
