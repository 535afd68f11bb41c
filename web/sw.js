// The site's service worker: the page starts without the network after one visit, and a file
// changed on the server (a new pack) comes in at the next visit with it. Every request goes
// to the network first and its answer is kept; only when the network fails does the kept copy
// answer. SiteFiles and Version come first, written at build time from the site's files.
'use strict';
const Keep = 'kov0793-' + Version;

self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(Keep).then(function (cache) {
    // The browser's cache may answer: the page fetched most of these a moment ago.
    return cache.addAll(SiteFiles);
  }).then(function () { return self.skipWaiting(); }));
});

// A new build's worker drops the files the one before it kept.
self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) {
      return name.startsWith('kov0793-') && name !== Keep;
    }).map(function (name) { return caches.delete(name); }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener('fetch', function (event) {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).then(function (response) {
    // A file the server no longer has is absent offline too.
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(Keep).then(function (cache) { return cache.put(request, copy); }));
    } else if (response.status === 404) {
      event.waitUntil(caches.open(Keep).then(function (cache) { return cache.delete(request); }));
    }
    return response;
  }, function () {
    return caches.open(Keep).then(function (cache) {
      return cache.match(request, {ignoreSearch: true});
    }).then(function (kept) { return kept || Response.error(); });
  }));
});
