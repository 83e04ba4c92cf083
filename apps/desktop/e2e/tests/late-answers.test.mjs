// A command that answers long after its message arrived must leave the window running: the
// engine drops its idle script context after about 10 s, and a late answer once brought the
// process down about 10 s after it was given.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchApp, launchBare, sleep, waitFor } from '../lib/harness.mjs';
import { isAlive } from '../lib/processes.mjs';

const DELAY_S = 40;
// The crash came about 10 s after the answer: watch longer than that.
const WATCH_MS = 25_000;

async function watchAlive(alive) {
  const end = Date.now() + WATCH_MS;
  while (Date.now() < end) {
    if (!alive()) return false;
    await sleep(250);
  }
  return alive();
}

describe('a command answered 40 s after its message', { concurrency: true }, () => {
  it('with WebDriver: the page gets the answer and the window lives on', async () => {
    const app = await launchApp();
    try {
      app.sandbox.setCliDelay(DELAY_S);
      await app.driver.executeScript(`
        window.__late = null;
        window.__VELUNE_DESK__.invoke('run_velune_doctor', {}).then(
          (value) => { window.__late = { ok: value }; },
          (error) => { window.__late = { err: String(error) }; });`);
      // Looked at seldom: the engine drops its script context only after 10 s without use.
      const answer = await waitFor(
        'the late answer',
        () => app.driver.executeScript('return window.__late'),
        (2 * DELAY_S + 60) * 1000,
        15_000,
      );
      assert.match(String(answer.ok), /velune stand-in/, JSON.stringify(answer));
      // A message right after the answer: the engine makes a new script context for it and drops
      // it when idle, which is when the crash came.
      app.sandbox.setCliDelay(null);
      assert.deepEqual(await app.invoke('get_workspace_cwd'), { ok: app.sandbox.home });
      assert.ok(await watchAlive(() => isAlive(app.appPid)), 'the window process ended');
      assert.deepEqual(await app.invoke('get_workspace_cwd'), { ok: app.sandbox.home });
    } finally {
      await app.close();
    }
  });

  it('without WebDriver: the window lives on after the answer', async () => {
    // The page's first query runs "--version", which now answers after 40 s.
    const app = await launchBare((sandbox) => sandbox.setCliDelay(DELAY_S));
    try {
      await waitFor(
        'the delayed CLI run',
        () => {
          if (!app.running()) throw new Error(`the window ended early: ${app.stderr()}`);
          return app.sandbox.cliFinishedAt() !== null;
        },
        (DELAY_S + 60) * 1000,
        250,
      );
      assert.ok(await watchAlive(app.running), `the window ended: ${app.stderr()}`);
    } finally {
      await app.close();
    }
  });
});
