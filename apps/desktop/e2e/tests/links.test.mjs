// Links, new windows and foreign pages: what leaves for the system browser, what is refused.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { APP_URL, launchApp, sleep, waitFor } from '../lib/harness.mjs';

describe('links and navigation', () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(async () => {
    await app?.close();
  });

  async function clickLink(id, href, target) {
    await app.driver.executeScript(
      `const a = document.createElement('a');
       a.id = arguments[0]; a.href = arguments[1]; a.textContent = 'link ' + arguments[0];
       if (arguments[2]) a.target = arguments[2];
       a.style = 'position:fixed;top:10px;left:300px;z-index:99999;background:#fff;padding:8px';
       document.body.appendChild(a);`,
      id,
      href,
      target,
    );
    await app.driver.findElement(By.id(id)).click();
  }

  const opened = (url) => waitFor(`${url} to be opened`, () => app.sandbox.openedUrls().includes(url), 10_000);

  it('opens a target="_blank" web link with the desktop and stays on the page', async () => {
    const url = 'https://example.com/download?from=desk';
    await clickLink('blank-web', url, '_blank');
    await opened(url);
    assert.equal(await app.driver.getCurrentUrl(), APP_URL);
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
  });

  it('opens a mailto link with target="_blank" too', async () => {
    await clickLink('blank-mail', 'mailto:team@example.com', '_blank');
    await opened('mailto:team@example.com');
  });

  it('sends a plain link to the web to the system browser instead of leaving the page', async () => {
    const url = 'https://example.com/notes';
    await clickLink('plain-web', url);
    await opened(url);
    assert.equal(await app.driver.getCurrentUrl(), APP_URL);
  });

  it('refuses other new windows and other schemes', async () => {
    const before = app.sandbox.openedUrls().length;
    await app.driver.executeScript(`window.open('https://example.com/popup', '_blank');`);
    await clickLink('blank-file', 'file:///etc/passwd', '_blank');
    await clickLink('plain-file', 'file:///etc/hostname');
    await sleep(1000);
    assert.equal(app.sandbox.openedUrls().length, before, app.sandbox.openedUrls().join(', '));
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
    assert.equal(await app.driver.getCurrentUrl(), APP_URL);
  });

  it('never shows a foreign page in a frame of the page', async () => {
    await app.driver.executeScript(
      `const f = document.createElement('iframe'); f.src = arguments[0] + '/frame.html';
       document.body.appendChild(f);`,
      app.servers.base,
    );
    await sleep(1500);
    assert.ok(!app.servers.requests.some((url) => url.startsWith('/beacon')), app.servers.requests.join(', '));
  });

  it('answers a foreign page in the window with a refusal', async () => {
    await app.driver.get(`${app.servers.base}/remote.html`);
    assert.equal(await app.driver.getTitle(), 'remote');
    const answer = await app.run(`
      const handlers = window.webkit && window.webkit.messageHandlers;
      const bridge = typeof window.__VELUNE_DESK__;
      if (!handlers || !handlers.veluneDesk) return done({ bridge, handler: 'absent' });
      handlers.veluneDesk
        .postMessage(JSON.stringify({ cmd: 'get_workspace_cwd', args: {} }))
        .then((value) => done({ bridge, value }), (error) => done({ bridge, refused: error.message }));`);
    assert.equal(answer.bridge, 'undefined');
    assert.equal(answer.value, undefined, `a foreign page got an answer: ${answer.value}`);

    await app.driver.get(APP_URL);
    await app.waitForPage();
    assert.deepEqual(await app.invoke('get_workspace_cwd'), { ok: app.sandbox.home });
  });
});
