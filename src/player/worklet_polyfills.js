// The AudioWorklet's global scope has no performance clock and no crypto; the emscripten
// runtime asks for both.
if (typeof performance === 'undefined') {
  globalThis.performance = {now: function () { return currentTime * 1000; }};
}
if (typeof crypto === 'undefined') {
  // Seeds only: nothing the player renders depends on them.
  globalThis.crypto = {
    getRandomValues: function (array) {
      for (let i = 0; i < array.length; ++i) array[i] = Math.floor(Math.random() * 256);
      return array;
    },
  };
}
