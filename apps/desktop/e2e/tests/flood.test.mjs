// A child flooding the real window with output: a gigabyte (VELUNE_E2E_FLOOD_MIB, default 1024)
// of numbered 64-byte lines from bench/terminal's velune-flood. A listener on the page checks
// every line in order as it arrives and holds none of them; meanwhile the page keeps calling a
// command and the test samples the memory of all the application's processes.
//
// The terminal section stays hidden: xterm.js draws about 3 MiB/s here, which would make a
// gigabyte take many minutes; the bridge, flow control and the core's readers are what carry
// the flood, and a listener that only checks takes it as fast as they deliver it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { binary, launchApp, sleep } from '../lib/harness.mjs';
import { describeTree } from '../lib/processes.mjs';

const MIB = 2 ** 20;
const LINE_BYTES = 64;
const FLOOD_BYTES = Number(process.env.VELUNE_E2E_FLOOD_MIB ?? 1024) * MIB;
const LINES = Math.ceil(FLOOD_BYTES / LINE_BYTES);
const FLOOD = path.join(path.dirname(path.dirname(binary)), 'bench', 'velune-flood');
// Holding the flood anywhere would exceed this (a gigabyte, twice that as JavaScript text); the
// web process's garbage-collected heap alone grows by 400-480 MiB under a flood here and then
// stays there, whether the flood is 512 MiB or 1 GiB.
const MEMORY_GROWTH_BOUND = 768 * MIB;
// A command stuck behind the flood for longer than this means the window stopped answering.
const ROUND_TRIP_BOUND_MS = 5000;

// Page side: installs the checking listener and the command loop, starts the session and
// returns; the test polls window.__flood.
const START = `
  const [lines] = arguments;
  const b = window.__VELUNE_DESK__;
  const FILLER = ' velune flood line: every byte must arrive in order..\\n';
  const END = '\\x1b[0m\\nVELUNE-FLOOD-END\\n';
  const state = (window.__flood = {
    lines: 0, bytes: 0, broken: null, ended: false, finished: false, roundTrips: [], started: performance.now(), ms: 0,
  });
  let carry = '', listener = 0, unacknowledged = 0, systems = 0;
  function check(text) {
    let at = 0;
    while (!state.broken && state.lines < lines && text.length - at >= 64) {
      const number = String(state.lines).padStart(10, '0');
      if (!text.startsWith(number, at) || !text.startsWith(FILLER, at + 10)) {
        state.broken = 'line ' + state.lines + ' came as ' + JSON.stringify(text.slice(at, at + 64));
        return '';
      }
      state.lines++;
      at += 64;
    }
    const rest = text.slice(at);
    if (state.lines === lines && rest.length >= END.length) {
      if (rest !== END) state.broken = 'after the last line: ' + JSON.stringify(rest.slice(0, 80));
      state.ended = true;
      state.ms = performance.now() - state.started;
      return '';
    }
    return rest;
  }
  const handle = b.callback((envelope) => {
    const { stream, data } = envelope.payload;
    if (stream === 'system') {
      // One notice per output stream; standard error may close before standard output drains.
      systems++;
      if (state.ended && !state.finished) finish();
      else if (systems === 2 && !state.ended) state.broken = 'the session ended after line ' + state.lines;
      return;
    }
    if (stream !== 'stdout' || state.ended) {
      state.broken = state.broken || 'unexpected ' + stream + ' output: ' + JSON.stringify(data.slice(0, 80));
    } else {
      state.bytes += envelope.size;
      carry = check(carry + data);
    }
    unacknowledged += envelope.size;
    if (unacknowledged >= 65536) {
      b.invoke('event.ack', { listener, bytes: unacknowledged }).catch(() => {});
      unacknowledged = 0;
    }
  });
  async function finish() {
    state.finished = true;
    await b.invoke('event.unlisten', { event: 'terminal-output', listener });
    b.removeCallback(handle);
  }
  (async () => {
    while (!state.finished) {
      const sent = performance.now();
      await b.invoke('get_workspace_cwd', {});
      state.roundTrips.push(performance.now() - sent);
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
  })().catch((error) => (state.broken = 'command failed: ' + error));
  return b.invoke('event.listen', {
      event: 'terminal-output', handler: handle, acknowledges: true,
    })
    // On pipes: each line arrives exactly as written.
    .then((id) => { listener = id; return b.invoke('spawn_velune_terminal', { mode: 'pipes' }); })
    .then(() => null, (error) => String(error));`;

describe('a flood of output through the real window', () => {
  let app;
  before(async () => {
    assert.ok(fs.existsSync(FLOOD), `${FLOOD} is missing: build the bench targets`);
    app = await launchApp();
  });
  after(async () => {
    await app?.close();
  });

  it('arrives whole and in order while memory stays bounded and commands are answered', async () => {
    app.sandbox.replaceCli(`#!/bin/sh\nexec '${FLOOD}' "$@" --numbered --bytes ${FLOOD_BYTES}\n`);
    await sleep(1000);
    const idle = app.memoryBytes();
    const started = Date.now();
    const spawnError = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1]; (() => { ${START} })().then(done);`,
      LINES,
    );
    assert.equal(spawnError, null);

    let peak = idle;
    let peakTree = '';
    let state;
    for (;;) {
      const now = app.memoryBytes();
      if (now > peak) [peak, peakTree] = [now, describeTree(app.appPid).join(', ')];
      state = await app.driver.executeScript(
        'const s = window.__flood; return { ...s, roundTrips: s.roundTrips.length, slowest: Math.max(0, ...s.roundTrips) };',
      );
      if (state.broken || state.finished) break;
      assert.ok(Date.now() - started < 30 * 60_000, `stuck at line ${state.lines}`);
      await sleep(1000);
    }
    const seconds = (Date.now() - started) / 1000;
    console.log(
      `figure: ${(FLOOD_BYTES / MIB).toFixed(0)} MiB flood in ${seconds.toFixed(0)} s ` +
        `(${(state.bytes / MIB / (state.ms / 1000)).toFixed(1)} MiB/s into the page), peak PSS ${(peak / MIB).toFixed(0)} MiB ` +
        `(${((peak - idle) / MIB).toFixed(0)} MiB over idle), ${state.roundTrips} commands answered, slowest ${state.slowest.toFixed(0)} ms; at the peak ${peakTree}`,
    );
    assert.equal(state.broken, null);
    assert.ok(state.ended, 'the end line arrived');
    assert.equal(state.lines, LINES);
    assert.ok(peak - idle < MEMORY_GROWTH_BOUND, `memory grew by ${((peak - idle) / MIB).toFixed(0)} MiB`);
    assert.ok(state.roundTrips >= Math.min(3, seconds / 2), `only ${state.roundTrips} commands answered`);
    assert.ok(state.slowest < ROUND_TRIP_BOUND_MS, `a command took ${state.slowest.toFixed(0)} ms`);
  });
});
