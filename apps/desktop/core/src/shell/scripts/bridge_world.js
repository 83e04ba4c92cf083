// @ts-check
// The core's half of the bridge. It runs in the bridge's own script world, injected into the
// application's top frame only: the message handler exists in that world alone, so neither the
// page's scripts nor any frame (data:, blob:, sandboxed) can post to it. It relays requests
// from the page's half (bridge.js) over the private port and hands back answers and events.
(function () {
  'use strict';
  if (window.top !== window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.veluneDesk;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);

  /** @type {EventTarget | null} */
  let port = null;

  /** @param {string} type @param {string} [detail] */
  function send(type, detail) {
    if (port) port.dispatchEvent(new CustomEvent(type, { detail }));
  }

  // The core answers through the reply's message text (see ipc_bridge.cpp): every answer
  // arrives as a rejection whose message is the answer, which the page's half decodes.
  /** @param {unknown} error */
  function messageOf(error) {
    if (error !== null && typeof error === 'object' && 'message' in error) {
      return String(error.message);
    }
    return String(error);
  }

  /** @param {Event} event */
  function onRequest(event) {
    const detail = /** @type {CustomEvent} */ (event).detail;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    if (colon < 1) return;
    const id = detail.slice(0, colon);
    post(detail.slice(colon + 1)).then(
      () => send('velune-desk:answer', id + ':no answer'),
      (error) => send('velune-desk:answer', id + ':' + messageOf(error)),
    );
  }

  /** @param {Event} event */
  function onConnect(event) {
    if (port || !event.target || event.target === document) return;
    port = event.target;
    document.removeEventListener('velune-desk:connect', onConnect, true);
    port.addEventListener('velune-desk:request', onRequest);
    send('velune-desk:connected');
  }

  // The core's event delivery calls this, in this world, with a JSON array of envelopes.
  /** @param {string} batch */
  function deliver(batch) {
    send('velune-desk:events', batch);
  }

  Object.defineProperty(window, '__veluneDeskDeliver', {
    value: deliver,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  document.addEventListener('velune-desk:connect', onConnect, true);
  document.dispatchEvent(new CustomEvent('velune-desk:ready'));
})();
