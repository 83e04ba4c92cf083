// Start-up and memory figures of the real window, printed for the record (nothing is asserted
// about speed: the machine's load decides it).
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchApp, sleep } from '../lib/harness.mjs';
import { describeTree } from '../lib/processes.mjs';

describe('figures', () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(async () => {
    await app?.close();
  });

  it('prints start-up, round-trip and memory figures', async () => {
    const t = await app.run(`
      const b = window.__VELUNE_DESK__;
      const nav = performance.getEntriesByType('navigation')[0];
      const start = performance.now();
      for (let i = 0; i < 200; i++) await b.invoke('get_workspace_cwd', {});
      const sequential = (performance.now() - start) / 200;
      done({ domContentLoaded: nav.domContentLoadedEventEnd, load: nav.loadEventEnd, sequential });`);
    await sleep(2000); // let the page settle before reading memory
    const pss = app.memoryBytes();
    assert.ok(pss > 0);
    console.log(`figure: WebDriver session ready ${app.timings.sessionMs} ms after the request`);
    console.log(`figure: page rendered ${app.timings.pageMs} ms after the request`);
    console.log(
      `figure: in the web process, DOMContentLoaded at ${t.domContentLoaded.toFixed(0)} ms, ` +
        `load at ${t.load.toFixed(0)} ms after navigation start`,
    );
    console.log(`figure: sequential command round trip ${t.sequential.toFixed(2)} ms`);
    console.log(
      `figure: PSS of all processes ${(pss / 2 ** 20).toFixed(0)} MiB (${describeTree(app.appPid).join(', ')})`,
    );
  });

  it('prints the event throughput into a listener that only counts', async () => {
    const lines = 1_000_000;
    app.sandbox.setCliMode('flood', { lines: String(lines) });
    const result = await app.run(`
      const b = window.__VELUNE_DESK__;
      let bytes = 0, listener, handle;
      const start = performance.now();
      handle = b.callback((e) => {
        if (e.payload.stream !== 'system') {
          bytes += e.size;
          b.invoke('event.ack', { listener, bytes: e.size });
        } else if (bytes === args[0] * 8) {
          b.invoke('event.unlisten', { event: 'terminal-output', listener })
            .then(() => done({ bytes, ms: performance.now() - start }));
        }
      });
      listener = await b.invoke('event.listen',
        { event: 'terminal-output', handler: handle, acknowledges: true });
      await b.invoke('spawn_velune_terminal', { mode: 'pipes' });`, lines);
    assert.equal(result.bytes, lines * 8);
    const mib = result.bytes / 2 ** 20;
    console.log(`figure: events into a counting listener ${(mib / (result.ms / 1000)).toFixed(1)} MiB/s`);
  });
});
