// @ts-check
// The page's half of the bridge, injected into the top frame's own script world before any
// page script runs. It defines window.__VELUNE_DESK__ (invoke, callback, removeCallback; the
// contract is written down in the page's src/api/bridge.ts).
//
// The message handler lives in a separate script world (bridge_world.js) that page scripts
// and frames cannot enter. The two halves talk through DOM events on a private node, the port:
// this script shows it to the other world once, while no page script has run yet, and keeps it
// detached from then on, so no other script can dispatch on it or listen to it. Every event
// carries a string: only primitives cross between script worlds unchanged.
//   request    here -> there   "<id>:<request JSON>"
//   answer     there -> here   "<id>:<answer text>"
//   events     there -> here   a JSON array of event envelopes
(function () {
  'use strict';
  if (window.__VELUNE_DESK__) return;

  // Taken now, so that page code replacing them later cannot redirect the bridge.
  const doc = document;
  const apply = Reflect.apply;
  const addListener = EventTarget.prototype.addEventListener;
  const removeListener = EventTarget.prototype.removeEventListener;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const appendChild = Node.prototype.appendChild;
  const removeChild = Node.prototype.removeChild;
  const PortEvent = CustomEvent;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const hasOwn = Object.prototype.hasOwnProperty;

  const port = doc.createComment('');
  /** @type {Map<number, { resolve: (value: unknown) => void, reject: (error: unknown) => void }>} */
  const calls = new Map();
  /** @type {Map<number, (envelope: unknown) => void>} */
  const callbacks = new Map();
  let nextCall = 1;
  let nextHandle = 1;
  let connected = false;

  /** @param {EventTarget} target @param {string} type @param {string} [detail] */
  function send(target, type, detail) {
    apply(dispatch, target, [new PortEvent(type, { bubbles: true, detail })]);
  }

  /** @param {unknown} error */
  function errorText(error) {
    if (error !== null && typeof error === 'object' && 'message' in error) {
      return String(error.message);
    }
    return String(error);
  }

  // The core's answer is {"ok": value} or {"err": text}; anything else is the engine's or the
  // other world's own failure text, passed on as it is.
  /** @param {{ resolve: (value: unknown) => void, reject: (error: unknown) => void }} call
   *  @param {string} text */
  function settle(call, text) {
    let reply;
    try {
      reply = parse(text);
    } catch {
      call.reject(text);
      return;
    }
    if (reply !== null && typeof reply === 'object') {
      if (apply(hasOwn, reply, ['err'])) return call.reject(reply.err);
      if (apply(hasOwn, reply, ['ok'])) return call.resolve(reply.ok);
    }
    call.reject(text);
  }

  /** @param {Event} event */
  function onAnswer(event) {
    const detail = /** @type {CustomEvent} */ (event).detail;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    const id = Number(detail.slice(0, colon));
    const call = calls.get(id);
    if (!call) return;
    calls.delete(id);
    settle(call, detail.slice(colon + 1));
  }

  /** @param {Event} event */
  function onEvents(event) {
    const detail = /** @type {CustomEvent} */ (event).detail;
    if (typeof detail !== 'string') return;
    deliver(parse(detail));
  }

  /** @param {string} cmd @param {unknown} args @returns {Promise<unknown>} */
  function invoke(cmd, args) {
    let request;
    try {
      request = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    if (!connected) return Promise.reject('Velune Desk bridge is not available');
    const id = nextCall++;
    return new Promise((resolve, reject) => {
      calls.set(id, { resolve, reject });
      send(port, 'velune-desk:request', id + ':' + request);
    });
  }

  /** @param {(envelope: unknown) => void} fn */
  function callback(fn) {
    const handle = nextHandle++;
    callbacks.set(handle, fn);
    return handle;
  }

  /** @param {number} handle */
  function removeCallback(handle) {
    callbacks.delete(handle);
  }

  /** @param {Array<{ listener: number, handler: number, size: number }>} envelopes */
  function deliver(envelopes) {
    for (const envelope of envelopes) {
      const registered = callbacks.get(envelope.handler);
      if (!registered) {
        // Nobody on the page will acknowledge these units: release them at once.
        if (envelope.size > 0) {
          invoke('event.ack', { listener: envelope.listener, bytes: envelope.size }).catch(
            () => undefined,
          );
        }
        continue;
      }
      try {
        registered(envelope);
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  }

  function onConnected() {
    connected = true;
    apply(removeListener, doc, ['velune-desk:ready', connect, true]);
  }

  // Shows the port to the other world: it takes the target of the first such event it sees.
  // Never once connected: a page script listening on the document would see the port.
  function connect() {
    if (connected) return;
    apply(appendChild, doc, [port]);
    try {
      send(port, 'velune-desk:connect');
    } finally {
      apply(removeChild, doc, [port]);
    }
  }

  apply(addListener, port, ['velune-desk:answer', onAnswer]);
  apply(addListener, port, ['velune-desk:events', onEvents]);
  apply(addListener, port, ['velune-desk:connected', onConnected]);
  // The two worlds' scripts run in either order: the other one announces itself when it
  // comes second.
  apply(addListener, doc, ['velune-desk:ready', connect, true]);
  connect();

  Object.defineProperty(window, '__VELUNE_DESK__', {
    value: Object.freeze({ invoke, callback, removeCallback }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
