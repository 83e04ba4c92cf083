// @ts-check
// In the top frame's own script world: a click on a target="_blank" link to an http(s), mailto
// or tel URL goes to link.open instead of a new window.
(function () {
  'use strict';
  /** @param {MouseEvent} event */
  function onClick(event) {
    const target = /** @type {Element | null} */ (event.target);
    const link = target && target.closest ? target.closest('a') : null;
    if (!link) return;
    const href = link.href;
    if (typeof href !== 'string' || href === '') return;
    if (!/^(https?:\/\/|mailto:|tel:)/.test(href) || link.target !== '_blank') return;
    event.preventDefault();
    const bridge = window.__VELUNE_DESK__;
    if (bridge) bridge.invoke('link.open', { url: href }).catch(() => undefined);
  }
  function attach() {
    document.body.addEventListener('click', onClick);
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', attach);
  } else {
    attach();
  }
})();
