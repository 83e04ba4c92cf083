/*
 * Holds the JavaScript that connects the page to the shell, as text ready for injection. The
 * bridge script turns invoke calls into JSON requests on the message channel and settles their
 * promises from the answers; in the other direction its deliver function hands event envelopes to
 * registered callbacks. The link script uses that bridge to send clicks on certain links to
 * plugin:shell|open.
 */
#include "shell/bridge/bridge_script.hpp"

namespace velune::shell {

// Does nothing when the bridge is already defined or the message channel is absent, so running it
// twice in one page is harmless. Callbacks stay in the page, and the shell knows them only by
// number, counted from 1: transformCallback gives out the handle that deliver later finds in an
// envelope. An exception in one callback is rethrown from a timer, so the remaining envelopes are
// still delivered.
const std::string& bridge_script() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The raw string ends at the first )JS" sequence, which the script text must not contain.
  static const std::string script = R"JS((function () {
  'use strict';
  if (window.__VELUNE_DESK__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.veluneDesk;
  if (!channel) return;
  // Kept here so that page code replacing window.webkit cannot redirect the bridge.
  var post = channel.postMessage.bind(channel);
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var callbacks = new Map();
  var nextHandle = 1;

  function errorText(error) {
    if (error !== null && typeof error === 'object' && 'message' in error) {
      return String(error.message);
    }
    return String(error);
  }

  function invoke(cmd, args) {
    var request;
    try {
      request = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return post(request).then(
      function (answer) {
        var reply = parse(answer);
        if (Object.prototype.hasOwnProperty.call(reply, 'err')) throw reply.err;
        return reply.ok;
      },
      function (error) {
        throw errorText(error);
      }
    );
  }

  function transformCallback(callback) {
    var handle = nextHandle++;
    callbacks.set(handle, callback);
    return handle;
  }

  function unregisterCallback(handle) {
    callbacks.delete(handle);
  }

  function deliver(envelopes) {
    for (var i = 0; i < envelopes.length; i++) {
      var envelope = envelopes[i];
      var callback = callbacks.get(envelope.handler);
      if (!callback) {
        // Nobody on the page will acknowledge these units: release them at once.
        if (envelope.size > 0) {
          invoke('plugin:event|ack', { eventId: envelope.id, bytes: envelope.size })
            .catch(function () {});
        }
        continue;
      }
      try {
        callback(envelope);
      } catch (error) {
        setTimeout(function () { throw error; });
      }
    }
  }

  Object.defineProperty(window, '__VELUNE_DESK__', {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      __deliver: deliver
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
)JS";
  return script;
}

// Takes over only links with target "_blank" and one of the listed schemes; other clicks keep
// their normal effect. The listener goes on the body, which may not exist while the document is
// loading, hence the wait for DOMContentLoaded. The bridge is looked up at each such click, so the
// two scripts may be injected in either order.
const std::string& link_script() {
  static const std::string script = R"JS((function () {
  'use strict';
  function onClick(event) {
    var target = event.target;
    var link = target && target.closest ? target.closest('a') : null;
    if (!link) return;
    var href = link.href;
    if (typeof href !== 'string' || href === '') return;
    if (!/^(https?:\/\/|mailto:|tel:)/.test(href) || link.target !== '_blank') return;
    event.preventDefault();
    var bridge = window.__VELUNE_DESK__;
    if (bridge) bridge.invoke('plugin:shell|open', { path: href }).catch(function () {});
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
)JS";
  return script;
}

}  // namespace velune::shell
