// A stand-in for the application's core, served to the reference windows in front of the
// application's own built page: it answers the six initial-load queries with the records the
// real core gave in the same sandbox (window.__VELUNE_BENCH_RECORDS__, set by the server), as
// JSON text parsed on a later task, the way the bridge's answers arrive. It then reports the
// page's "velune:initial-load-rendered" mark: to bench-window's "bench" handler when there is
// one, otherwise by a POST to /bench-result on the serving loopback server.
(function () {
  'use strict';
  var records = window.__VELUNE_BENCH_RECORDS__ || {};
  var nextListener = 1;
  var nextHandle = 1;

  function answer(cmd) {
    if (Object.prototype.hasOwnProperty.call(records, cmd)) return JSON.stringify(records[cmd]);
    if (cmd === 'event.listen') return JSON.stringify(nextListener++);
    if (cmd === 'event.unlisten' || cmd === 'event.ack') return 'null';
    return undefined;
  }

  window.__VELUNE_DESK__ = {
    invoke: function (cmd) {
      var text = answer(String(cmd));
      return new Promise(function (resolve, reject) {
        setTimeout(function () {
          if (text === undefined) reject(String(cmd) + ' is not answered by the benchmark stand-in');
          else resolve(JSON.parse(text));
        }, 0);
      });
    },
    callback: function () {
      return nextHandle++;
    },
    removeCallback: function () {},
  };

  function report(result) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.bench) return handlers.bench.postMessage(result);
    fetch('/bench-result', { method: 'POST', body: JSON.stringify(result) });
  }

  new PerformanceObserver(function (list, observer) {
    var mark = list.getEntriesByName('velune:initial-load-rendered')[0];
    if (!mark) return;
    observer.disconnect();
    var nav = performance.getEntriesByType('navigation')[0];
    report({
      mark: performance.timeOrigin + mark.startTime,
      origin: performance.timeOrigin,
      domReady: nav ? performance.timeOrigin + nav.domContentLoadedEventEnd : null,
    });
  }).observe({ type: 'mark', buffered: true });
})();
