// Commands and the shell's own operations through the page's bridge.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchApp } from '../lib/harness.mjs';

describe('the bridge', () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(async () => {
    await app?.close();
  });

  it('resolves a command with its JSON value', async () => {
    assert.deepEqual(await app.invoke('get_workspace_cwd'), { ok: app.sandbox.home });
    const info = await app.invoke('check_desk_update');
    assert.equal(info.ok.currentVersion, '0.2.2');
  });

  it('rejects with the plain error text, not an Error object', async () => {
    for (const [cmd, args, text] of [
      ['set_workspace_cwd', {}, /cwd/],
      ['update_browser_enabled', { enabled: 'yes' }, /enabled/],
      ['Get_Workspace_Cwd', {}, /Get_Workspace_Cwd/],
      ['no_such_command', {}, /no_such_command/],
    ]) {
      const answer = await app.invoke(cmd, args);
      assert.equal(answer.type, 'string', `${cmd}: ${JSON.stringify(answer)}`);
      assert.match(answer.err, text);
    }
  });

  it('hands back texts that look like script as data', async () => {
    // A directory whose name would break out of a script literal if the answer were code.
    const name = `q"');window.__pwned=1;--\u2028<script>`;
    const dir = path.join(app.sandbox.home, name);
    fs.mkdirSync(dir);
    assert.deepEqual(await app.invoke('set_workspace_cwd', { cwd: dir }), { ok: null });
    assert.deepEqual(await app.invoke('get_workspace_cwd'), { ok: dir });
    assert.equal(await app.driver.executeScript('return window.__pwned'), null);
  });

  it('answers calls in flight together, each with its own value', async () => {
    const answers = await app.run(`
      const b = window.__VELUNE_DESK__;
      const calls = [];
      for (let i = 0; i < 50; i++) {
        calls.push(b.invoke(i % 2 ? 'get_workspace_cwd' : 'check_desk_update', {}));
      }
      const values = await Promise.all(calls);
      done(values.map((v) => typeof v === 'string' ? 'cwd' : v.currentVersion));`);
    assert.equal(answers.length, 50);
    answers.forEach((value, i) => assert.equal(value, i % 2 ? 'cwd' : '0.2.2'));
  });

  it('refuses the plugin operations the page is not granted', async () => {
    for (const cmd of ['plugin:process|exit', 'plugin:shell|execute', 'plugin:shell|spawn']) {
      assert.deepEqual(await app.invoke(cmd, { program: 'sh' }), {
        err: `${cmd} not allowed`,
        type: 'string',
      });
    }
    const open = await app.invoke('plugin:shell|open', { path: 'file:///etc/passwd' });
    assert.equal(open.type, 'string');
    assert.deepEqual(app.sandbox.openedUrls(), []);
  });

  it('keeps the bridge out of frames, even of its own origin', async () => {
    const inFrame = await app.run(`
      const frame = document.createElement('iframe');
      frame.src = '/index.html';
      frame.onload = () => {
        const bridge = frame.contentWindow.__VELUNE_DESK__;
        frame.remove();
        done(typeof bridge);
      };
      document.body.appendChild(frame);`);
    assert.equal(inFrame, 'undefined');
  });
});
