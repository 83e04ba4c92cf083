// The page as a user meets it in the real window: failure output, keyboard focus, links and
// keys in the terminal, a few MiB through the visible terminal, and a session that ends itself.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { APP_URL, launchApp, waitFor } from '../lib/harness.mjs';
import { sectionHelpers } from '../lib/sections-helpers.mjs';

const PAGE_CLI = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'lib', 'page-cli.cjs');
const FLOOD_BYTES = 4 * 2 ** 20;
const END_NOTICE = '[velune 会话已退出]';

describe('the page as a user meets it', () => {
  let app;
  let h;

  // Types into whatever has the keyboard focus, as a user does.
  const type = (...keys) => app.driver.actions().sendKeys(...keys).perform();
  // A key with Ctrl (and Shift) held down.
  const press = (key, shift = false) => {
    let actions = app.driver.actions().keyDown(Key.CONTROL);
    if (shift) actions = actions.keyDown(Key.SHIFT);
    actions = actions.sendKeys(key);
    if (shift) actions = actions.keyUp(Key.SHIFT);
    return actions.keyUp(Key.CONTROL).perform();
  };
  const focused = () =>
    app.driver.executeScript(
      `const e = document.activeElement;
       return { tag: e.tagName, cls: e.className, text: e.textContent, visible: e.matches(':focus-visible'),
                outline: getComputedStyle(e).outlineStyle + ' ' + getComputedStyle(e).outlineWidth };`,
    );

  // Page coordinates of the middle of the `offset`th character of `text` in the terminal's rows.
  const cellOf = (text, offset = 2) =>
    app.driver.executeScript(
      `const [text, offset] = arguments;
       const row = Array.from(document.querySelectorAll('.terminal-wrap .xterm-rows > div'))
         .find((r) => r.textContent.includes(text));
       if (!row) return null;
       let at = row.textContent.indexOf(text) + offset;
       const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
       for (let node = walker.nextNode(); node; node = walker.nextNode()) {
         if (at < node.length) {
           const range = document.createRange();
           range.setStart(node, at);
           range.setEnd(node, at + 1);
           const box = range.getBoundingClientRect();
           return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
         }
         at -= node.length;
       }
       return null;`,
      text,
      offset,
    );

  // Moves the pointer to page coordinates, relative to the terminal's screen.
  async function pointAt(at) {
    const screen = await app.driver.findElement(By.css('.terminal-wrap .xterm-screen'));
    const box = await screen.getRect();
    return app.driver.actions().move({
      origin: screen,
      x: Math.round(at.x - (box.x + box.width / 2)),
      y: Math.round(at.y - (box.y + box.height / 2)),
    });
  }

  before(async () => {
    app = await launchApp();
    h = sectionHelpers(app);
    app.sandbox.replaceCli(`#!/bin/sh\nexec ${JSON.stringify(process.execPath)} ${JSON.stringify(PAGE_CLI)} "$@"\n`);
    await h.show('状态');
    await h.click('刷新', `//header[contains(@class,'topbar')]`);
    await h.waitStatus('刷新状态完成');
  });

  after(async () => {
    await app?.close();
  });

  it('shows a failed doctor run line by line in a bounded status line that scrolls inside', async () => {
    await h.click('诊断');
    await waitFor('the doctor failure', async () => (await h.statusLine())?.startsWith('诊断失败：'), 20_000);
    const line = await app.driver.executeScript(
      `const e = document.querySelector('.content > [role=status] > .notice');
       const s = getComputedStyle(e);
       return { whiteSpace: s.whiteSpace, height: e.getBoundingClientRect().height, client: e.clientHeight,
                scroll: e.scrollHeight, text: e.innerText,
                doctorVisible: document.evaluate("//button[normalize-space(.)='诊断']", document, null, 9, null)
                  .singleNodeValue.getBoundingClientRect().top < innerHeight };`,
    );
    assert.equal(line.whiteSpace, 'pre-wrap');
    assert.ok(line.text.includes('doctor check 1: not ok\ndoctor check 2: not ok'), line.text);
    assert.ok(line.text.includes('doctor error 8'), line.text);
    assert.ok(line.height <= 160, `status line ${line.height}px high`);
    assert.ok(line.scroll > line.client, 'the status line does not scroll inside');
    assert.ok(line.doctorVisible, 'the status line pushed the doctor card below the fold');
    await h.screenshot('failure-output');
  });

  it('keeps the danger colours of 修复 under the pointer', async () => {
    const repair = await h.button('修复');
    await app.driver.actions().move({ origin: repair }).perform();
    const colours = await app.driver.executeScript(
      `const s = getComputedStyle(arguments[0]); return [s.backgroundColor, s.color];`,
      repair,
    );
    assert.deepEqual(colours, ['rgb(254, 215, 170)', 'rgb(154, 52, 18)']);
  });

  it('gives the terminal the focus after 启动 velune, so typing works at once', async () => {
    await h.show('终端');
    await h.waitTerminal('the ready line', (t) => t.includes('Velune Desk 内置终端已就绪'));
    await h.click('启动 velune');
    await h.waitStatus('启动 velune 终端完成');
    await h.waitTerminal('the prompt', (t) => t.endsWith('page-cli>'));
    assert.match((await focused()).cls, /xterm-helper-textarea/);
    await type('hello', Key.ENTER);
    await h.waitTerminal('the answer', (t) => t.includes('got: hello'));
  });

  it('shows where the keyboard is with a focus ring', async () => {
    await app.driver.findElement(By.css('input.terminal-cwd')).click();
    await type(Key.TAB);
    const ring = await focused();
    assert.equal(ring.text, '设定');
    assert.equal(ring.visible, true);
    assert.equal(ring.outline, 'solid 2px');
    await h.screenshot('focus-ring');
  });

  it('opens a web address in the output with the system browser, never inside the window', async () => {
    await app.driver.findElement(By.css('.terminal-wrap .xterm-screen')).click();
    await type('link', Key.ENTER);
    await h.waitTerminal('the link line', (t) => t.includes('https://example.com/e2e-link?from=terminal'));
    await (await pointAt(await cellOf('https://example.com/e2e-link', 10))).perform();
    await h.screenshot('link-hover');
    await app.driver.actions().press().release().perform();
    const url = 'https://example.com/e2e-link?from=terminal';
    await waitFor(`${url} to be opened`, () => app.sandbox.openedUrls().includes(url), 10_000);
    assert.equal(await app.driver.getCurrentUrl(), APP_URL);
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
    await h.screenshot('clicked-link');
  });

  it('copies with Ctrl+Shift+C and pastes into the session with Ctrl+Shift+V', async () => {
    // A double click selects the word "hello" of the answer.
    await (await pointAt(await cellOf('got: hello', 7))).doubleClick().perform();
    await press('c', true);
    await press('v', true);
    await type(Key.ENTER);
    await h.waitTerminal('the pasted word answered', (t) => t.split('got: hello').length === 3);
  });

  it('changes the font size with Ctrl+= and Ctrl+0, and searches the scroll-back with Ctrl+Shift+F', async () => {
    const rowHeight = () =>
      app.driver.executeScript(`return document.querySelector('.terminal-wrap .xterm-rows > div').getBoundingClientRect().height;`);
    const before = await rowHeight();
    await press('=');
    await press('=');
    assert.ok((await rowHeight()) > before, 'Ctrl+= did not enlarge the font');
    await press('0');
    assert.equal(await rowHeight(), before);

    await press('f', true);
    await waitFor('the search box', async () => (await focused()).tag === 'INPUT');
    await type('e2e-link', Key.ENTER);
    await type('nowhere-at-all', Key.ENTER);
    await h.waitText('no match', '.terminal-search', (t) => t.includes('无匹配'));
    await type(Key.ESCAPE);
    await waitFor('the terminal focused again', async () => /xterm-helper-textarea/.test((await focused()).cls));
  });

  it('carries a few MiB through the visible terminal whole and still answers typing afterwards', async () => {
    await type(`flood ${FLOOD_BYTES}`, Key.ENTER);
    const lines = FLOOD_BYTES / 64;
    await h.waitTerminal('the end of the flood', (t) => t.includes(`FLOOD-END ${lines}`), 240_000);
    const text = await h.terminalText();
    const numbers = [...text.matchAll(/^(\d{8}) x{53}$/gm)].map((m) => Number(m[1]));
    assert.ok(numbers.length > 10, text);
    numbers.forEach((n, i) => assert.equal(n, numbers[0] + i, `line ${i} of the last screen`));
    assert.equal(numbers.at(-1), lines - 1);
    await type('ping', Key.ENTER);
    await h.waitTerminal('an answer after the flood', (t) => t.includes('got: ping'), 30_000);
  });

  it('shows a session that ends by itself: its closing notice, 未启动, start enabled again', async () => {
    await type('quit', Key.ENTER);
    // One output stream on the terminal device, so one notice.
    await h.waitTerminal('the closing notice', (t) => t.split(END_NOTICE).length === 2);
    await h.waitText('the session shown as stopped', '.terminal-statuses', (t) => t.includes('内置终端：未启动'));
    assert.equal(await (await h.button('启动 velune')).isEnabled(), true);
    assert.equal(await (await h.button('停止')).isEnabled(), false);
  });
});
