// The page's side of the web host (host/web/web.cpp), run as the module starts. The page gives
// the module two canvases: screenCanvas, whose 720 x 400 backing store is the VGA's picture,
// and viewCanvas, the one shown, which gets the keys. The view shows the picture at 4:3 with
// even dots: its backing store is the picture enlarged by whole numbers of pixels without
// smoothing, and the browser scales that smoothly to the view's place on the page, centred,
// letterboxed in black.
Module.kovHost = (function () {
  'use strict';
  const Width = 720;
  const Height = 400;

  const screen = Module.screenCanvas;
  const view = Module.viewCanvas;
  screen.width = Width;
  screen.height = Height;
  const screenContext = screen.getContext('2d');
  const viewContext = view.getContext('2d', {alpha: false, desynchronized: true});
  let shown = false;
  // The bell's flash: white over the picture at this many 256ths, as the window lightens it.
  let flashAlpha = 0;
  let compositeQueued = false;

  // The view's place: as large as fits at 4:3 in the page's area for it (the whole page
  // unless Module.viewArea() gives a part, in CSS pixels), in whole device pixels. The page
  // is told where it went (Module.onViewPlaced), for what it lays over or beside it.
  let placed = '';
  function place() {
    const ratio = window.devicePixelRatio || 1;
    const area = Module.viewArea ? Module.viewArea() : {
      left: 0, top: 0, width: document.documentElement.clientWidth,
      height: document.documentElement.clientHeight};
    const areaWidth = Math.round(area.width * ratio);
    const areaHeight = Math.round(area.height * ratio);
    let width = areaWidth;
    let height = Math.floor(areaWidth * 3 / 4);
    if (height > areaHeight) {
      height = areaHeight;
      width = Math.floor(areaHeight * 4 / 3);
    }
    const left = area.left + (areaWidth - width) / 2 / ratio;
    const top = area.top + (areaHeight - height) / 2 / ratio;
    // Only a change touches the page's layout (this runs at every frame drawn).
    const where = [left, top, width / ratio, height / ratio].join(' ');
    if (where !== placed) {
      placed = where;
      view.style.left = left + 'px';
      view.style.top = top + 'px';
      view.style.width = width / ratio + 'px';
      view.style.height = height / ratio + 'px';
      if (Module.onViewPlaced)
        Module.onViewPlaced({left: left, top: top, width: width / ratio, height: height / ratio});
    }
    const across = Math.max(1, Math.floor(width / Width));
    const down = Math.max(1, Math.floor(height / Height));
    if (view.width !== Width * across || view.height !== Height * down) {
      view.width = Width * across;
      view.height = Height * down;
    }
  }

  // The view, redrawn from the picture at the next frame the browser paints; the picture
  // covers all of it once there is one.
  function composite() {
    compositeQueued = false;
    place();
    if (!shown) {
      viewContext.fillStyle = '#000';
      viewContext.fillRect(0, 0, view.width, view.height);
      return;
    }
    viewContext.imageSmoothingEnabled = false;
    viewContext.drawImage(screen, 0, 0, view.width, view.height);
    if (flashAlpha > 0) {
      viewContext.fillStyle = 'rgba(255, 255, 255, ' + flashAlpha / 256 + ')';
      viewContext.fillRect(0, 0, view.width, view.height);
    }
  }

  // One callback a frame: the program's changed screen drawn (see kov_web_draw), then the
  // view composited from it.
  let frameQueued = false;
  let drawWanted = false;
  function frame() {
    if (drawWanted) {
      drawWanted = false;
      Module._kov_web_draw();
    }
    if (compositeQueued) composite();
    frameQueued = false;
  }
  function queueFrame() {
    if (frameQueued) return;
    frameQueued = true;
    requestAnimationFrame(frame);
  }
  function queueComposite() {
    compositeQueued = true;
    queueFrame();
  }
  window.addEventListener('resize', queueComposite);
  queueComposite();

  // Waits sleep on a timer to the deadline, rounded up to the whole milliseconds timers
  // count in (a timer of the fraction fires early and would leave the rest to spin away), and
  // end in a message turn: the program's next wait then sets its timer from that turn, not
  // from a timer's callback, where nested timers are held to 4 ms.
  const turns = new MessageChannel();
  let waiting = null;
  // How late each wait to a deadline ended, in milliseconds, when the page asks (a benchmark).
  const lateness = Module.measure ? [] : null;
  function wake() {
    const done = waiting;
    waiting = null;
    if (done.timer) clearTimeout(done.timer);
    done.wakeUp();
  }
  // Each timer and turn belongs to its wait: one a key has ended leaves a turn behind, which
  // must not start a second timer for the wait after it.
  let waits = 0;
  function sleep() {
    const wait = waiting;
    const timerMs = Math.ceil(wait.deadlineMs - performance.now());
    if (timerMs <= 0) {
      turns.port2.postMessage(wait.id);
      return;
    }
    wait.timer = setTimeout(function () {
      wait.timer = 0;
      turns.port2.postMessage(wait.id);
    }, timerMs);
  }
  function turn(message) {
    if (!waiting || message.data !== waiting.id) return;
    const now = performance.now();
    if (now >= waiting.deadlineMs) {
      if (lateness) lateness.push(now - waiting.deadlineMs);
      wake();
    } else {
      sleep();
    }
  }
  turns.port1.onmessage = turn;

  let ended = false;
  let reportLine = '';
  let glyphs = null;

  // A key for the program; what it answers (see kov_web_key).
  function key(typedKey) {
    const characters = Array.from(typedKey.key);
    const typed = characters.length === 1 ? characters[0].codePointAt(0) : 0;
    const modifiers = (typedKey.ctrlKey ? 1 : 0) | (typedKey.altKey ? 2 : 0) |
                      (typedKey.shiftKey ? 4 : 0) | (typedKey.metaKey ? 8 : 0) |
                      (typedKey.altGraph ? 16 : 0);
    // Not through ccall: while the program sleeps in a wait, ccall answers with a promise of
    // the number (and no bit of it could be read), so the key would neither wake the program
    // nor keep the browser's own handling from it.
    const stack = stackSave();
    let answer = 0;
    try {
      const size = lengthBytesUTF8(typedKey.code) + 1;
      const code = stackAlloc(size);
      stringToUTF8(typedKey.code, code, size);
      answer = Module._kov_web_key(code, typed, modifiers);
    } finally {
      stackRestore(stack);
    }
    if ((answer & 4) && waiting && waiting.wakeOnKey) wake();
    return answer;
  }

  // Keys typed before the program runs (from the page's loader, Module.earlyKeys, then here)
  // wait for it, in order, until its first wait.
  let earlyKeys = Module.earlyKeys ? Module.earlyKeys() : [];
  function takeEarlyKeys() {
    if (!earlyKeys) return;
    const keys = earlyKeys;
    earlyKeys = null;
    for (const typedKey of keys) key(typedKey);
  }

  view.addEventListener('keydown', function (event) {
    if (ended) return;
    const typedKey = {code: event.code, key: event.key, ctrlKey: event.ctrlKey,
                      altKey: event.altKey, shiftKey: event.shiftKey, metaKey: event.metaKey,
                      altGraph: event.getModifierState('AltGraph')};
    if (earlyKeys) {
      earlyKeys.push(typedKey);
      return;
    }
    const answer = key(typedKey);
    if (answer & 1) event.preventDefault();
    if (answer & 2) {
      if (document.fullscreenElement) {
        document.exitFullscreen();
      } else if (view.requestFullscreen) {
        view.requestFullscreen().catch(function () {});
      }
    }
  });

  // The first frame the page reports is the first with something to see.
  function allBlack(pixels) {
    const words = new Uint32Array(HEAPU8.buffer, pixels, Width * Height);
    for (let i = 0; i < words.length; ++i)
      if ((words[i] & 0xFFFFFF) !== 0) return false;  // RGB of little-endian RGBA
    return true;
  }

  return {
    lateness: lateness,
    // The cells of a changed screen, 80 x 25 pairs of code and attribute, for the page's text
    // of it (the view is valid during the call only), with the program's own code page 437
    // glyphs.
    cells: function (cells) {
      if (!Module.onCells) return;
      if (!glyphs) {
        const codes = new Uint32Array(HEAPU8.buffer, Module._kov_web_cp437(), 256);
        glyphs = Array.from(codes, function (code) { return String.fromCodePoint(code); });
      }
      Module.onCells(new Uint8Array(HEAPU8.buffer, cells, 80 * 25 * 2), glyphs);
    },
    show: function (pixels, alpha) {
      const image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, Width * Height * 4),
                                  Width, Height);
      screenContext.putImageData(image, 0, 0);
      shown = true;
      flashAlpha = alpha;
      queueComposite();
      if (Module.onFirstFrame && !allBlack(pixels)) {
        const first = Module.onFirstFrame;
        Module.onFirstFrame = null;
        first();
      }
    },
    drawSoon: function () {
      drawWanted = true;
      queueFrame();
    },
    flash: function (alpha) {
      flashAlpha = alpha;
      queueComposite();
    },
    waitUntil: function (deadlineMs, wakeOnKey, wakeUp) {
      waiting = {deadlineMs: deadlineMs, wakeOnKey: wakeOnKey !== 0, wakeUp: wakeUp, timer: 0,
                 id: ++waits};
      sleep();
      // Once the program is asleep, as it is for any key.
      if (earlyKeys) Promise.resolve().then(takeEarlyKeys);
    },
    restore: function (line) {
      ended = true;
      reportLine = line;
      if (line) console.error(line);
    },
    end: function (exitCode) {
      if (Module.onProgramEnd) Module.onProgramEnd(exitCode, reportLine);
    },
  };
})();
