// The page after one visit starts without the network: sw.js keeps the site's files (see it
// for how a changed pack still comes in). Served without a secure context there is none.
(function () {
  'use strict';
  if (!('serviceWorker' in navigator)) return;
  window.addEventListener('load', function () {
    navigator.serviceWorker.register('sw.js').catch(function (error) {
      console.error('kov0793: works online only: ' + error);
    });
  });
})();
