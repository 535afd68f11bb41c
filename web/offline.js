// The page after one visit starts without the network: sw.js keeps the site's files (see it
// for how a changed pack still comes in). The page asks for it once its own files have come.
// Served without a secure context there is none.
window.kov0793Offline = {
  keep: function () {
    'use strict';
    if (!('serviceWorker' in navigator)) return;
    navigator.serviceWorker.register('sw.js').catch(function (error) {
      console.error('kov0793: works online only: ' + error);
    });
  },
};
