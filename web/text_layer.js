// The screen as text, laid over the picture: the 80 x 25 cells in the program's code page 437
// glyphs, transparent over the canvas, so selecting on the picture selects the text, copying
// gives its lines, the browser's find finds its words and a screen reader reads it. The menus'
// bar (black on light grey) is said in a polite live region as it moves.
//
// It costs the program's frames nothing they can see: a present only copies the cells; the
// rows that changed are written at most every MinGapMs (at once when the last write is
// older), so the intro's animation is written a few times a second.
(function () {
  'use strict';
  const Columns = 80;
  const Rows = 25;
  const MinGapMs = 250;
  const BarBackground = 0x70;

  const layer = document.getElementById('text');
  const announce = document.getElementById('announce');
  const rows = [];
  for (let row = 0; row < Rows; ++row) rows.push(layer.appendChild(document.createElement('div')));

  const cells = new Uint8Array(Columns * Rows * 2);
  const written = new Uint8Array(Columns * Rows * 2);
  let glyphs = null;
  let lastWriteMs = -Infinity;
  let writeTimer = 0;
  let barText = '';

  // A row is rewritten only when its characters changed: the intro's colours change every
  // frame, its text a few rows at a time.
  function rowTextChanged(row) {
    for (let i = row * Columns * 2; i < (row + 1) * Columns * 2; i += 2)
      if (cells[i] !== written[i]) return true;
    return false;
  }

  function screenChanged() {
    for (let i = 0; i < cells.length; ++i)
      if (cells[i] !== written[i]) return true;
    return false;
  }

  function rowText(row) {
    let text = '';
    for (let column = 0; column < Columns; ++column)
      text += glyphs[cells[(row * Columns + column) * 2]];
    return text.trimEnd();
  }

  // The bar's words: the cells drawn black on light grey, row by row.
  function bar() {
    const parts = [];
    for (let row = 0; row < Rows; ++row) {
      let text = '';
      for (let column = 0; column < Columns; ++column) {
        const at = (row * Columns + column) * 2;
        text += (cells[at + 1] & 0x70) === BarBackground ? glyphs[cells[at]] : ' ';
      }
      text = text.replace(/\s+/g, ' ').trim();
      if (text) parts.push(text);
    }
    return parts.join(' ');
  }

  function write() {
    writeTimer = 0;
    lastWriteMs = performance.now();
    for (let row = 0; row < Rows; ++row)
      if (rowTextChanged(row)) rows[row].textContent = rowText(row);
    written.set(cells);
    const now = bar();
    if (now !== barText) {
      barText = now;
      announce.textContent = now;
    }
  }

  function take(screenCells, programGlyphs) {
    glyphs = programGlyphs;
    cells.set(screenCells);
    if (writeTimer || !screenChanged()) return;
    const waitMs = lastWriteMs + MinGapMs - performance.now();
    if (waitMs <= 0) {
      write();
    } else {
      writeTimer = setTimeout(write, waitMs);
    }
  }

  // The text's place: over the picture, a row a 25th of its height, the 80 columns stretched
  // to its width (the font's own advance measured once).
  let advance = 0;
  function placeOver(rect) {
    const rowHeight = rect.height / Rows;
    if (!advance) {
      const probe = document.createElement('span');
      probe.style.cssText = 'position: absolute; visibility: hidden; font-size: 100px; white-space: pre';
      probe.textContent = 'M'.repeat(Columns);
      layer.appendChild(probe);
      advance = probe.getBoundingClientRect().width / Columns / 100;
      probe.remove();
    }
    const naturalWidth = advance * rowHeight * Columns;
    layer.style.left = rect.left + 'px';
    layer.style.top = rect.top + 'px';
    layer.style.width = naturalWidth + 'px';
    layer.style.height = rect.height + 'px';
    layer.style.fontSize = rowHeight + 'px';
    layer.style.lineHeight = rowHeight + 'px';
    layer.style.transform = 'scaleX(' + rect.width / naturalWidth + ')';
  }

  // A press on the text moves the focus off the view; it comes back when the press ends, the
  // selection made kept.
  layer.addEventListener('pointerup', function () {
    document.getElementById('view').focus({preventScroll: true});
  });

  // The intro's animation is not read frame by frame; its scroll texts are there as text.
  fetch('intro.txt').then(function (response) { return response.ok ? response.text() : ''; })
      .then(function (texts) { document.getElementById('intro-texts').textContent = texts; })
      .catch(function () {});

  const hooks = window.kov0793Hooks = window.kov0793Hooks || {};
  hooks.onCells = take;
  const placed = hooks.onViewPlaced;
  hooks.onViewPlaced = function (rect) {
    placeOver(rect);
    if (placed) placed(rect);
  };
})();
