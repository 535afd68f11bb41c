// The AudioWorklet's global scope has no atob (the module's WebAssembly comes embedded in
// base64), no performance clock and no crypto; the emscripten runtime asks for all three.
if (typeof atob === 'undefined') {
  globalThis.atob = function (text) {
    const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
    let bits = 0;
    let count = 0;
    let out = '';
    for (let i = 0; i < text.length; ++i) {
      const value = alphabet.indexOf(text.charAt(i));
      if (value < 0) continue;  // padding
      bits = (bits << 6) | value;
      count += 6;
      if (count >= 8) {
        count -= 8;
        out += String.fromCharCode((bits >> count) & 0xFF);
      }
    }
    return out;
  };
}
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
