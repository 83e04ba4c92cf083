// @ts-check
// The page's bridge in the WebView2 window, added to every document before any page script
// runs. It defines window.__VELUNE_DESK__ (invoke, callback, removeCallback; the contract is
// written down in the page's src/api/bridge.ts) over chrome.webview's messages,
// which the window takes from the top-level document of its own origin only. Every message is
// a string:
//   request       here -> core   "r<id>:<request JSON>"
//   batch handled here -> core   "d"
//   answer        core -> here   "a<id>:<answer text>"
//   events        core -> here   "e" + a JSON array of event envelopes
(function () {
  'use strict';
  if (window.top !== window || window.__VELUNE_DESK__) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  // Taken now, so that page code replacing them later cannot redirect the bridge.
  const post = webview.postMessage.bind(webview);
  const listen = webview.addEventListener.bind(webview);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const hasOwn = Object.prototype.hasOwnProperty;
  const apply = Reflect.apply;

  /** @type {Map<number, { resolve: (value: unknown) => void, reject: (error: unknown) => void }>} */
  const calls = new Map();
  /** @type {Map<number, (envelope: unknown) => void>} */
  const callbacks = new Map();
  let nextCall = 1;
  let nextHandle = 1;

  /** @param {unknown} error */
  function errorText(error) {
    if (error !== null && typeof error === 'object' && 'message' in error) {
      return String(error.message);
    }
    return String(error);
  }

  // The core's answer is {"ok": value} or {"err": text}; anything else is passed on as it is.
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

  /** @param {string} cmd @param {unknown} args @returns {Promise<unknown>} */
  function invoke(cmd, args) {
    let request;
    try {
      request = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    const id = nextCall++;
    return new Promise((resolve, reject) => {
      calls.set(id, { resolve, reject });
      post('r' + id + ':' + request);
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

  /** @param {MessageEvent} event */
  function onMessage(event) {
    const text = event.data;
    if (typeof text !== 'string' || text === '') return;
    if (text[0] === 'e') {
      try {
        deliver(parse(text.slice(1)));
      } finally {
        post('d');
      }
      return;
    }
    if (text[0] !== 'a') return;
    const colon = text.indexOf(':');
    const id = Number(text.slice(1, colon));
    const call = calls.get(id);
    if (!call) return;
    calls.delete(id);
    settle(call, text.slice(colon + 1));
  }

  listen('message', onMessage);
  Object.defineProperty(window, '__VELUNE_DESK__', {
    value: Object.freeze({ invoke, callback, removeCallback }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
