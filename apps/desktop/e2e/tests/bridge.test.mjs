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
      ['', {}, /^command {2}not found$/],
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

  it('refuses the bridge operations the page is not granted', async () => {
    for (const cmd of ['app.exit', 'program.run', 'event.emit']) {
      assert.deepEqual(await app.invoke(cmd, { program: 'sh' }), {
        err: `${cmd} not allowed`,
        type: 'string',
      });
    }
    const open = await app.invoke('link.open', { url: 'file:///etc/passwd' });
    assert.equal(open.type, 'string');
    assert.deepEqual(app.sandbox.openedUrls(), []);
  });

  it('refuses frames that post straight to the message handler', async () => {
    // Each frame tries to move the workspace; none may reach the core.
    const target = path.join(app.sandbox.home, 'frame-was-here');
    fs.mkdirSync(target);
    const before = await app.invoke('get_workspace_cwd');
    const reports = await app.run(`
      const probe = (kind) => \`<script>
        const report = (r) => parent.postMessage(Object.assign({ probe: '\${kind}' }, r), '*');
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veluneDesk;
        if (!h) report({ handler: 'absent' });
        else h.postMessage(JSON.stringify({ cmd: 'set_workspace_cwd', args: { cwd: \${JSON.stringify(args[0])} } }))
          .then((v) => report({ answered: String(v) }), (e) => report({ refused: String(e && e.message) }));
      <\/script>\`;
      const reports = [];
      window.addEventListener('message', (e) => { if (e.data && e.data.probe) reports.push(e.data); });
      const frame = (setup) => { const f = document.createElement('iframe'); setup(f); document.body.appendChild(f); };
      frame((f) => { f.src = 'data:text/html,' + encodeURIComponent(probe('data')); });
      frame((f) => { f.src = URL.createObjectURL(new Blob([probe('blob')], { type: 'text/html' })); });
      frame((f) => { f.setAttribute('sandbox', 'allow-scripts'); f.srcdoc = probe('sandboxed srcdoc'); });
      frame((f) => { f.srcdoc = probe('srcdoc'); });
      setTimeout(() => done(reports), 3000);`, target);
    for (const report of reports) assert.equal(report.answered, undefined, JSON.stringify(report));
    // Frames that ran at all found no handler in their world.
    const ran = Object.fromEntries(reports.map((r) => [r.probe, r.handler]));
    assert.equal(ran['sandboxed srcdoc'], 'absent', JSON.stringify(reports));
    assert.equal(ran.srcdoc, 'absent', JSON.stringify(reports));
    assert.deepEqual(await app.invoke('get_workspace_cwd'), before);
  });

  it('gives page scripts no way to the handler or around the bridge', async () => {
    const target = path.join(app.sandbox.home, 'forged-request');
    fs.mkdirSync(target);
    const before = await app.invoke('get_workspace_cwd');
    const seen = await app.run(`
      const b = window.__VELUNE_DESK__;
      const fire = (on, type, detail) => on.dispatchEvent(new CustomEvent(type, { bubbles: true, detail }));
      const ms = (n) => new Promise((r) => setTimeout(r, n));
      const seen = {
        handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veluneDesk),
        deliver: typeof window.__veluneDeskDeliver + '/' + typeof b.__deliver,
      };

      // Forged answers for every id a call in flight might have.
      const call = b.invoke('get_workspace_cwd', {});
      for (let id = 0; id < 500; id++) {
        for (const on of [document, window]) fire(on, 'velune-desk:answer', id + ':{"ok":"forged"}');
      }
      seen.answer = await call;

      // A forged event batch for a registered callback.
      let events = 0;
      const handle = b.callback(() => events++);
      const listener = await b.invoke('event.listen', { event: 'terminal-output', handler: handle });
      const batch = JSON.stringify([{ event: 'terminal-output', id: listener, handler: handle, payload: { stream: 'stdout', data: 'forged' }, size: 6 }]);
      fire(document, 'velune-desk:events', batch);
      fire(window, 'velune-desk:events', batch);
      await ms(200);
      seen.events = events;
      await b.invoke('event.unlisten', { event: 'terminal-output', listener });

      // Asking the bridge to show its port again, and offering a port of our own.
      let shown = 0;
      document.addEventListener('velune-desk:connect', () => shown++, true);
      fire(document, 'velune-desk:ready');
      const own = document.createComment('');
      let answered = null;
      own.addEventListener('velune-desk:answer', (e) => { answered = e.detail; });
      own.addEventListener('velune-desk:connected', () => { answered = 'connected'; });
      document.appendChild(own);
      fire(own, 'velune-desk:connect');
      fire(own, 'velune-desk:request', '1:' + JSON.stringify({ cmd: 'set_workspace_cwd', args: { cwd: args[0] } }));
      document.removeChild(own);
      await ms(500);
      seen.shown = shown - 1;  // our own connect event above
      seen.ownPort = answered;
      done(seen);`, target);
    assert.deepEqual(seen, {
      handler: 'undefined',
      deliver: 'undefined/undefined',
      answer: before.ok,
      events: 0,
      shown: 0,
      ownPort: null,
    });
    assert.deepEqual(await app.invoke('get_workspace_cwd'), before);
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
