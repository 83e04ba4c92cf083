// The window and the page it loads from the embedded assets.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { APP_URL, launchApp } from '../lib/harness.mjs';

describe('the window', () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(async () => {
    await app?.close();
  });

  it('is the one window "Velune Desk" at 1280 × 800', async () => {
    assert.equal(await app.driver.getTitle(), 'Velune Desk');
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
    const rect = await app.driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [1280, 800]);
  });

  it('cannot be made smaller than 960 × 600', async () => {
    const window = app.driver.manage().window();
    const rect = await window.setRect({ width: 800, height: 500 });
    assert.deepEqual([rect.width, rect.height], [960, 600]);
    const larger = await window.setRect({ width: 1400, height: 900 });
    assert.deepEqual([larger.width, larger.height], [1400, 900]);
  });

  it('shows the embedded page with its script and style sheet', async () => {
    assert.equal(await app.driver.getCurrentUrl(), APP_URL);
    const page = await app.driver.executeScript(`
      const script = document.querySelector('script[type=module]');
      const sheet = document.styleSheets[0];
      return {
        lang: document.documentElement.lang,
        script: script && script.getAttribute('src'),
        crossorigin: script && script.hasAttribute('crossorigin'),
        rules: sheet ? sheet.cssRules.length : 0,
        rendered: document.getElementById('root').children.length,
      };`);
    assert.equal(page.lang, 'zh-CN');
    assert.match(page.script, /^\/assets\/.+\.js$/);
    assert.ok(page.crossorigin);
    assert.ok(page.rules > 10, `style rules: ${page.rules}`);
    assert.ok(page.rendered > 0);
  });

  it('answers asset requests with typed content and unknown paths with the page', async () => {
    const answers = await app.run(`
      const script = document.querySelector('script[type=module]').getAttribute('src');
      const get = async (path) => {
        const response = await fetch(path);
        const text = await response.text();
        return {
          status: response.status,
          type: response.headers.get('content-type'),
          csp: response.headers.get('content-security-policy'),
          head: text.slice(0, 15),
          length: text.length,
        };
      };
      done({
        script: await get(script),
        scriptSlash: await get(script + '/'),
        encoded: await get(script.replace('assets', '%61ssets')),
        route: await get('/settings/permissions'),
        root: await get('/'),
      });`);
    assert.match(answers.script.type, /javascript/);
    assert.equal(answers.script.csp, null);
    assert.equal(answers.scriptSlash.length, answers.script.length);
    assert.equal(answers.encoded.length, answers.script.length);
    for (const page of [answers.route, answers.root]) {
      assert.equal(page.status, 200);
      assert.match(page.type, /text\/html/);
      assert.equal(page.head.toLowerCase(), '<!doctype html>');
      assert.equal(page.csp, null);
    }
  });

  it('ends the application when the session closes the window', async () => {
    const exited = await app.close();
    app = undefined;
    assert.ok(exited, 'the application process is still running');
  });
});
