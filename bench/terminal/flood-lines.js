// The coloured lines of velune-flood (bench/terminal/flood_child.c), byte for byte, for pages
// that write the same output without the application. A classic script: it defines
// `VeluneFloodLines`, and exports it to node as well.
(function (root) {
  'use strict';
  var WORDS = ['compile', 'analyse', 'patch', 'review', 'search', 'format', 'test', 'deploy'];
  var END = '\x1b[0m\nVELUNE-FLOOD-END\n';
  // The one non-ASCII word: 4 UTF-16 units, 12 UTF-8 bytes.
  var WIDE = '终端输出';
  var WIDE_EXTRA_BYTES = 8;

  function line(i) {
    var number = String(i);
    while (number.length < 8) number = '0' + number;
    return (
      '\x1b[3' + (1 + (i % 6)) + 'm' + number + '\x1b[0m \x1b[1;34mvelune\x1b[0m ' +
      WORDS[i % 8] + ' \x1b[2m' + WIDE + '\x1b[0m \x1b[3' + (1 + (Math.floor(i / 6) % 6)) +
      'mabcdefghijklmnopqrstuvwxyz0123456789\x1b[0m\n'
    );
  }

  // Hands out the output as chunks of whole lines of about `chunkBytes` UTF-8 bytes until at
  // least `totalBytes` are out, then the end line, as the child does.
  function Source(totalBytes, chunkBytes) {
    this.total = totalBytes;
    this.chunk = chunkBytes;
    this.sent = 0;
    this.next = 0;
    this.ended = false;
  }
  Source.prototype.take = function () {
    if (this.ended) return null;
    var parts = [];
    var bytes = 0;
    while (bytes < this.chunk && this.sent < this.total) {
      var text = line(this.next++);
      var size = text.length + WIDE_EXTRA_BYTES;
      parts.push(text);
      bytes += size;
      this.sent += size;
    }
    if (this.sent >= this.total && bytes < this.chunk) {
      parts.push(END);
      bytes += END.length;
      this.ended = true;
    }
    return { text: parts.join(''), bytes: bytes };
  };

  var api = { line: line, Source: Source, END_TEXT: 'VELUNE-FLOOD-END' };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.VeluneFloodLines = api;
})(this);
