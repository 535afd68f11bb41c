// The page's loading, the first script it runs: the files in the order they are needed, each
// counted as it comes, the keys typed before the program runs, and the lines the page says
// below the picture (what loads, what the server did not send, what the browser does not
// allow). From the one self-contained file (make web-single) the same files come from the
// page itself (window.kov0793Embedded) instead of the server.
window.kov0793Load = (function () {
  'use strict';
  const embedded = window.kov0793Embedded || null;
  const view = document.getElementById('view');
  const notice = document.getElementById('notice');

  // --- The lines below the picture, each under a key of its own, in the order first said.
  const lines = new Map();
  function tell(key, text) {
    if (text === null) {
      lines.delete(key);
    } else {
      lines.set(key, text);
    }
    notice.replaceChildren(...Array.from(lines.values(), function (line) {
      const element = document.createElement('div');
      element.textContent = line;
      return element;
    }));
    notice.hidden = lines.size === 0;
    // The picture makes room for the lines, or takes it back (see leaveRoom).
    const room = roomNeeded();
    if (room !== roomTaken) {
      roomTaken = room;
      window.dispatchEvent(new Event('resize'));
    }
    placeNotice();
  }
  // "Loading..." stands over a picture still black; the other lines get room of their own.
  let roomTaken = 0;
  function roomNeeded() {
    const own = Array.from(lines.keys()).some(function (key) { return key !== 'loading'; });
    return own ? notice.offsetHeight : 0;
  }
  // The area for the picture less the lines' room, when its letterbox would not hold them.
  function leaveRoom(area) {
    const height = roomNeeded();
    const pictureHeight = Math.min(area.height, Math.floor(area.width * 3 / 4));
    if ((area.height - pictureHeight) / 2 >= height) return area;
    return Object.assign({}, area, {height: Math.max(0, area.height - height)});
  }
  // In the letterbox under the picture when it has room there, else at the page's foot.
  function placeNotice() {
    if (notice.hidden) return;
    const picture = view.getBoundingClientRect();
    const below = document.documentElement.clientHeight - picture.bottom;
    const height = notice.offsetHeight;
    notice.style.bottom = (below >= height ? (below - height) / 2 : 0) + 'px';
    notice.classList.toggle('over', below < height);
  }
  new MutationObserver(placeNotice).observe(view, {attributes: true, attributeFilter: ['style']});
  window.addEventListener('resize', placeNotice);
  tell('loading', 'Loading\u2026');

  // --- Keys typed before the program runs, kept in order for it (web_host.js takes them).
  const earlyKeys = [];
  function keepKey(event) {
    earlyKeys.push({code: event.code, key: event.key, ctrlKey: event.ctrlKey,
                    altKey: event.altKey, shiftKey: event.shiftKey, metaKey: event.metaKey,
                    altGraph: event.getModifierState('AltGraph')});
  }
  view.addEventListener('keydown', keepKey);
  view.focus();
  function takeKeys() {
    view.removeEventListener('keydown', keepKey);
    return earlyKeys;
  }

  // --- The files. Each one's bytes as they come, against its size when the site says it
  // (files.json, written beside the files as the site is made).
  const progress = new Map();
  let sizes = {};
  if (!embedded) {
    fetch('files.json')
        .then(function (response) { return response.ok ? response.json() : {}; })
        .then(function (list) { sizes = list; }, function () {});
  }
  function count(name) {
    const entry = {got: 0};
    progress.set(name, entry);
    return new TransformStream({
      transform: function (chunk, out) {
        entry.got += chunk.length;
        out.enqueue(chunk);
        if (onProgress) onProgress();
      },
    });
  }
  let onProgress = null;

  function embeddedBytes(name) {
    const file = embedded.files[name];
    const text = atob(file.base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    if (!file.gzip) return Promise.resolve(new Response(bytes));
    return Promise.resolve(new Response(
        new Response(bytes).body.pipeThrough(new DecompressionStream('gzip'))));
  }

  // A response with its body counted as it comes; status 0 is no answer at all.
  function request(name, init) {
    if (embedded) {
      if (!embedded.files[name]) return Promise.resolve({ok: false, status: 404});
      return embeddedBytes(name).then(function (response) {
        return {ok: true, status: 200, body: response.body.pipeThrough(count(name))};
      });
    }
    return fetch(name, init).then(function (response) {
      if (!response.ok) return {ok: false, status: response.status};
      return {ok: true, status: response.status, body: response.body.pipeThrough(count(name))};
    }, function () { return {ok: false, status: 0}; });
  }

  // {name, bytes (null when the server did not send it), status}
  function file(name, init) {
    return request(name, init).then(function (response) {
      if (!response.ok) return {name: name, bytes: null, status: response.status};
      return new Response(response.body).arrayBuffer().then(function (bytes) {
        return {name: name, bytes: bytes, status: response.status};
      });
    });
  }

  // A WebAssembly module compiled as its bytes come.
  function wasm(name) {
    return request(name).then(function (response) {
      if (!response.ok) throw new Error(name + ': ' + statusText(response.status));
      return WebAssembly.compileStreaming(
          new Response(response.body, {headers: {'Content-Type': 'application/wasm'}}));
    });
  }

  // A script's address: on the server, or made from the page's own copy (as a data: address:
  // a worklet from a disk loads no blob: one, whose origin is opaque).
  function scriptUrl(name) {
    if (!embedded) return name;
    return 'data:text/javascript;charset=utf-8,' + encodeURIComponent(embedded.scripts[name]);
  }

  function statusText(status) {
    return status === 0 ? 'no answer from the server' : 'HTTP ' + status;
  }

  // The line saying how far the files of a wait have come, while it lasts.
  function showProgress(key, what, names) {
    onProgress = function () {
      let got = 0;
      let total = 0;
      for (const name of names) {
        const entry = progress.get(name);
        got += entry ? entry.got : 0;
        total += sizes[name] || 0;
      }
      const kilobytes = function (bytes) { return Math.round(bytes / 1024); };
      tell(key, what + ': ' + kilobytes(got) + (total > got ? ' of ' + kilobytes(total) : '') +
                    ' KB');
    };
    onProgress();
    return function () {
      onProgress = null;
      tell(key, null);
    };
  }

  return {
    embedded: embedded !== null,
    // A site opened from a disk cannot fetch its own files.
    fromDisk: location.protocol === 'file:' && !embedded,
    tell: tell,
    leaveRoom: leaveRoom,
    takeKeys: takeKeys,
    file: file,
    wasm: wasm,
    scriptUrl: scriptUrl,
    statusText: statusText,
    showProgress: showProgress,
  };
})();
