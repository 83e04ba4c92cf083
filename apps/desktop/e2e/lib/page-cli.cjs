#!/usr/bin/env node
// A CLI for the page tests: "doctor" fails with many lines on both streams; the interactive
// session echoes what it reads and answers "flood N" (N bytes of numbered 64-byte lines),
// "link" (a line with a web address) and "quit" (ends the session); any other line as "got: ".
'use strict';

const out = process.stdout;
const args = process.argv.slice(2);

if (args[0] === '--version') {
  out.write('1.0.0\n');
} else if (args[0] === 'doctor') {
  for (let i = 1; i <= 30; i++) out.write(`doctor check ${i}: not ok\n`);
  for (let i = 1; i <= 8; i++) process.stderr.write(`doctor error ${i}\n`);
  process.exitCode = 1;
} else if (args[0] !== undefined) {
  process.exitCode = 2;
} else {
  interactive();
}

function flood(bytes, done) {
  const lines = Math.floor(bytes / 64);
  let i = 0;
  const pump = () => {
    let chunk = '';
    while (i < lines && chunk.length < 65536) {
      chunk += `${String(i).padStart(8, '0')} ${'x'.repeat(53)}\r\n`;
      i++;
    }
    if (chunk) {
      if (out.write(chunk)) setImmediate(pump);
      else out.once('drain', pump);
      return;
    }
    out.write(`FLOOD-END ${lines}\r\n`);
    done();
  };
  pump();
}

function interactive() {
  const prompt = () => out.write('page-cli> ');
  out.write('page-cli ready\r\n');
  prompt();
  let line = '';
  process.stdin.setEncoding('utf8');
  process.stdin.on('data', (chunk) => {
    for (const ch of chunk) {
      if (ch !== '\r' && ch !== '\n') {
        line += ch;
        out.write(ch);
        continue;
      }
      out.write('\r\n');
      const command = line.trim();
      line = '';
      if (command === 'quit') process.exit(0);
      else if (command.startsWith('flood ')) return flood(Number(command.slice(6)), prompt);
      else if (command === 'link') out.write('see https://example.com/e2e-link?from=terminal for more\r\n');
      else out.write(`got: ${command}\r\n`);
      prompt();
    }
  });
}
