// Events from the core to the page: terminal output of a stand-in CLI.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchApp } from '../lib/harness.mjs';

// Page side: listens, starts the CLI, collects its output until all of it and a closing
// notice after it have arrived.
const COLLECT = `
  const [acknowledges, lines, expectedText] = args;
  const b = window.__VELUNE_DESK__;
  let text = '', events = 0, expected = 0, broken = null, carry = '', finished = false;
  const started = performance.now();
  let listener;
  const handle = b.callback((envelope) => {
    events++;
    const { stream, data } = envelope.payload;
    if (stream === 'system') {
      const complete = lines ? expected === lines : text.endsWith(expectedText);
      if (complete && !finished) finish();
      return;
    }
    if (lines) {
      // Numbered lines: any loss or reordering breaks the count.
      const parts = (carry + data).split('\\n');
      carry = parts.pop();
      for (const line of parts) {
        if (Number(line) !== expected && !broken) broken = 'line ' + expected + ' came as ' + line;
        expected++;
      }
    } else {
      text += data;
    }
    if (acknowledges) {
      setTimeout(() => b.invoke('event.ack', { listener, bytes: envelope.size }), 0);
    }
  });
  async function finish() {
    finished = true;
    await b.invoke('event.unlisten', { event: 'terminal-output', listener });
    b.removeCallback(handle);
    done({ text, events, expected, broken, ms: performance.now() - started });
  }
  listener = await b.invoke('event.listen', {
    event: 'terminal-output', handler: handle, acknowledges,
  });
  // On pipes: the bytes arrive exactly as written (a terminal device would add carriage returns).
  const spawned = await b.invoke('spawn_velune_terminal', { mode: 'pipes' }).then(() => null, (e) => e);
  if (spawned !== null) done({ spawnError: spawned });`;

describe('terminal output events', () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(async () => {
    await app?.close();
  });

  it('reach a listener unchanged, hostile text included', async () => {
    const hostile = 'plain\n"]);window.__pwned=1;//\u2028</script>\\u0041 中文 \x1b[31mred\x1b[0m\n';
    app.sandbox.setCliMode('hostile', { 'hostile.txt': hostile });
    const result = await app.run(COLLECT, false, 0, hostile);
    assert.equal(result.spawnError, undefined, result.spawnError);
    assert.equal(result.text, hostile);
    assert.equal(await app.driver.executeScript('return window.__pwned'), null);
  });

  it('deliver a flood to an acknowledging listener without losing a byte', async () => {
    const lines = 1_000_000; // 8 MB, eight times the high watermark
    app.sandbox.setCliMode('flood', { lines: String(lines) });
    let peak = 0;
    const sampler = setInterval(() => {
      peak = Math.max(peak, app.memoryBytes());
    }, 100);
    const result = await app.run(COLLECT, true, lines, '').finally(() => clearInterval(sampler));
    assert.equal(result.spawnError, undefined, result.spawnError);
    assert.equal(result.broken, null);
    assert.equal(result.expected, lines);
    const mib = (lines * 8) / 2 ** 20;
    console.log(
      `figure: flood of ${mib.toFixed(1)} MiB in ${result.events} events: ` +
        `${(mib / (result.ms / 1000)).toFixed(1)} MiB/s, peak PSS of all processes ` +
        `${(peak / 2 ** 20).toFixed(0)} MiB`,
    );
  });

  it('are dropped while nobody listens, and the page can listen again', async () => {
    app.sandbox.setCliMode('hostile', { 'hostile.txt': 'unheard\n' });
    await app.invoke('spawn_velune_terminal');
    await app.invoke('stop_velune_terminal');
    app.sandbox.setCliMode('hostile', { 'hostile.txt': 'heard\n' });
    const result = await app.run(COLLECT, false, 0, 'heard\n');
    assert.equal(result.text, 'heard\n');
  });
});
