// The keyboard and the picture: the keys go to the view (the canvas the host listens on).
// A key typed while something else on the page has the focus gives the view the focus back
// and goes to it, so none goes silently nowhere; Tab alone is left to move the focus on, out
// of the page. The ring around the picture (in the letterbox, styled in index.html) shows
// whether the view has the keys.
(function () {
  'use strict';
  const view = document.getElementById('view');

  function ownKeys(target) {
    // A button or a field keeps Enter and Space, which press it.
    return target instanceof HTMLButtonElement || target instanceof HTMLInputElement ||
           target instanceof HTMLTextAreaElement || target instanceof HTMLAnchorElement;
  }

  document.addEventListener('keydown', function (event) {
    if (event.target === view || event.key === 'Tab' || !event.isTrusted) return;
    if (ownKeys(event.target) && (event.key === 'Enter' || event.key === ' ')) return;
    if (!document.getElementById('end').hidden) return;
    view.focus({preventScroll: true});
    const copy = new KeyboardEvent('keydown', {
      code: event.code, key: event.key, bubbles: true, cancelable: true,
      ctrlKey: event.ctrlKey, altKey: event.altKey, shiftKey: event.shiftKey,
      metaKey: event.metaKey, modifierAltGraph: event.getModifierState('AltGraph'),
      repeat: event.repeat, location: event.location,
    });
    if (!view.dispatchEvent(copy)) event.preventDefault();
  }, true);
})();
