// xterm.js alone: the panel's widget, options and size, written the flood's bytes with no IPC,
// paced by write callbacks with `inflight` bytes queued. Reports through the bench handler:
// { bytes, ms, cols, rows, frames } once the end line is parsed and drawn; in a browser, by a
// POST to /bench-result.
//   ceiling.html?width=W&height=H&bytes=N&inflight=M&renderer=dom|canvas|webgl&idle=MS&stay
//                &extras=unicode11,reader|paced-reader
(function () {
  'use strict';
  var params = new URLSearchParams(location.search);
  var number = function (name, fallback) {
    var value = Number(params.get(name));
    return value > 0 ? value : fallback;
  };
  var total = number('bytes', 100 * 1048576);
  var inflight = number('inflight', 1048576);
  var wrap = document.getElementById('wrap');
  wrap.style.width = number('width', 1000) + 'px';
  wrap.style.height = number('height', 500) + 'px';

  // bench-window takes the result through its message handler; a browser posts it to the server
  // the page came from. With `stay`, bench-window is left open for the driver to read its memory
  // after the flood; the driver closes it.
  var handlers = window.webkit && window.webkit.messageHandlers;
  function report(message) {
    message.quit = !params.has('stay');
    if (handlers && handlers.bench) handlers.bench.postMessage(message);
    else fetch('/bench-result', { method: 'POST', body: JSON.stringify(message) });
  }

  // Keep in step with terminalOptions in apps/desktop/page/src/sections/terminal/xterm-host.ts.
  var terminal = new Terminal({
    cursorBlink: true,
    convertEol: true,
    fontFamily: 'SFMono-Regular, Consolas, Menlo, monospace',
    fontSize: 13,
    theme: { background: '#0b1020', foreground: '#e5e7eb' },
  });
  var fit = new FitAddon.FitAddon();
  terminal.loadAddon(fit);
  // "unicode11": the Unicode 11 widths, "reader": screen-reader mode, as the panel may have them.
  var extras = (params.get('extras') || '').split(',');
  if (extras.indexOf('unicode11') >= 0) {
    terminal.options.allowProposedApi = true;
    terminal.loadAddon(new Unicode11Addon.Unicode11Addon());
    terminal.unicode.activeVersion = '11';
  }
  if (extras.indexOf('reader') >= 0) terminal.options.screenReaderMode = true;
  // "paced-reader": screen-reader mode as the panel uses it, on while output is slow (the ready
  // line and the flood's first piece are parsed with it) and paused once output floods in.
  var pacedReader = extras.indexOf('paced-reader') >= 0;
  if (pacedReader) terminal.options.screenReaderMode = true;
  terminal.open(wrap);
  // The renderer: xterm.js's own DOM rows unless the query names an add-on. A lost WebGL context
  // ends the run, so that a figure never mixes two renderers.
  var renderer = params.get('renderer') || 'dom';
  try {
    useRenderer(renderer);
  } catch (error) {
    report({ error: renderer + ': ' + String(error) });
    return;
  }
  fit.fit();
  var rows = renderer === 'dom' ? wrap.querySelector('.xterm-rows') : null;
  var drawnText = function () {
    // The add-ons draw on canvases and leave no rows: the text is read back from the buffer.
    if (rows) return rows.textContent;
    var buffer = terminal.buffer.active;
    var text = '';
    for (var i = 0; i < terminal.rows; i++) {
      var line = buffer.getLine(buffer.viewportY + i);
      if (line) text += line.translateToString(true) + '\n';
    }
    return text;
  };

  function useRenderer(name) {
    if (name === 'canvas') {
      terminal.loadAddon(new CanvasAddon.CanvasAddon());
    } else if (name === 'webgl') {
      var webgl = new WebglAddon.WebglAddon();
      webgl.onContextLoss(function () {
        report({ error: 'the WebGL context was lost' });
      });
      terminal.loadAddon(webgl);
    } else if (name !== 'dom') {
      throw new Error('unknown renderer ' + name);
    }
  }

  // Checked once a frame, as the widget draws once a frame at most.
  function whenDrawn(text, then) {
    (function check() {
      if (drawnText().indexOf(text) >= 0) then();
      else requestAnimationFrame(check);
    })();
  }

  function run() {
    var source = new VeluneFloodLines.Source(total, 4096);
    var queued = 0;
    var bytes = 0;
    var started = performance.now();
    var frames = 0;
    (function count() {
      frames++;
      if (!source.ended || queued > 0) requestAnimationFrame(count);
    })();
    function finish() {
      whenDrawn(VeluneFloodLines.END_TEXT, function () {
        var ms = performance.now() - started;
        report({ bytes: bytes, ms: ms, cols: terminal.cols, rows: terminal.rows, frames: frames, renderer: renderer });
      });
    }
    function pump() {
      while (queued < inflight) {
        var chunk = source.take();
        if (!chunk) return;
        queued += chunk.bytes;
        bytes += chunk.bytes;
        var last = source.ended;
        terminal.write(chunk.text, done(chunk.bytes, last));
        if (last) return;
      }
    }
    function done(size, last) {
      return function () {
        if (pacedReader) terminal.options.screenReaderMode = false;
        queued -= size;
        if (last) finish();
        else pump();
      };
    }
    pump();
  }

  try {
    terminal.writeln('Velune Desk 内置终端已就绪。点击“启动 velune”开始会话。');
    // `idle=MS`: in bench-window, say so and stay idle that long first, so that the driver can
    // read the window's memory before the flood as it does the panel's.
    var idleMs = number('idle', 0);
    var settle = function (then) {
      if (!(idleMs > 0 && handlers && handlers.bench)) return then();
      handlers.bench.postMessage({ idle: true });
      setTimeout(then, idleMs);
    };
    document.fonts.ready.then(function () {
      settle(function () {
        requestAnimationFrame(function () {
          requestAnimationFrame(run);
        });
      });
    });
  } catch (error) {
    report({ error: String(error) });
  }
})();
