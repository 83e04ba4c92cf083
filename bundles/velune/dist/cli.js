#!/usr/bin/env node
// DEVELOPMENT STAND-IN for the velune CLI.
//
// This is not the real velune command-line assistant. It is a small script with no
// dependencies that lets Velune Desk be built, run and tested without the real CLI: it answers
// --version, doctor, repair and update, and with no argument runs a line-based interactive
// session the way the desktop's terminal panel drives it: on a terminal device it takes the
// keys raw, as a real CLI does, and on pipes it reads them as they come.
'use strict';

const VERSION = '0.0.0-dev';
const args = process.argv.slice(2);

function report(title, lines) {
  process.stdout.write(`${title}\n${lines.map((l) => `  - ${l}`).join('\n')}\n`);
}

switch (args[0]) {
  case '--version':
    process.stdout.write(`${VERSION}\n`);
    break;
  case 'doctor':
    report('velune doctor (development stand-in)', [
      `node ${process.version}`,
      `cli ${__filename}`,
      'no problems found',
    ]);
    break;
  case 'repair':
    report('velune repair (development stand-in)', ['nothing to repair']);
    break;
  case 'update':
    report('velune update (development stand-in)', [`already at ${VERSION}`]);
    break;
  case undefined:
    interactive();
    break;
  default:
    process.stderr.write(`velune (stand-in): unknown command ${args[0]}\n`);
    process.exitCode = 2;
}

// The desktop panel sends raw keystrokes and echoes nothing, so the session echoes what it
// reads and takes a carriage return (or a line feed) as the end of a line. On a terminal the
// device's own echo and line editing are turned off first (raw mode), so that Ctrl+C and
// Ctrl+D reach the session as bytes, as they do in a real CLI.
function interactive() {
  const out = process.stdout;
  if (process.stdin.isTTY) process.stdin.setRawMode(true);
  out.write('velune development stand-in: interactive session\r\n');
  out.write(`cwd: ${process.cwd()}\r\n`);
  out.write(`VELUNE_DESK=${process.env.VELUNE_DESK ?? ''}\r\n`);
  out.write(`QUINDO_CODE_ENTRYPOINT=${process.env.QUINDO_CODE_ENTRYPOINT ?? ''}\r\n`);
  out.write('> ');

  let line = '';
  let lastWasCr = false;
  process.stdin.setEncoding('utf8');
  process.stdin.on('data', (chunk) => {
    for (const ch of chunk) {
      if (ch === '\n' && lastWasCr) { lastWasCr = false; continue; }
      lastWasCr = ch === '\r';
      if (ch === '\r' || ch === '\n') {
        out.write('\r\n');
        if (answer(line.trim())) return;
        line = '';
        out.write('> ');
      } else if (ch === '\x7f' || ch === '\b') {
        if (line.length > 0) { line = line.slice(0, -1); out.write('\b \b'); }
      } else if (ch === '\x03' || ch === '\x04') {
        finish();
        return;
      } else {
        line += ch;
        out.write(ch);
      }
    }
  });
  process.stdin.on('end', finish);

  function answer(text) {
    if (text === 'exit' || text === 'quit') { finish(); return true; }
    if (text === '') return false;
    out.write(`you said: ${text}\r\n`);
    return false;
  }
}

function finish() {
  process.stdout.write('bye\r\n');
  process.exit(0);
}
