// How the page looks in the real window: the system's dark preference, coloured maintenance
// output, and the minimum window size.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { launchApp, waitFor } from '../lib/harness.mjs';
import { sectionHelpers, startChatServer } from '../lib/sections-helpers.mjs';

const SECTIONS = ['助手', '终端', '设置', '状态'];
const ESC = '\x1b';

// Relative luminance of a computed CSS colour such as "rgb(17, 19, 24)".
function luminance(css) {
  const [r, g, b] = css.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// Every visible text of the page, against the background it is drawn on, with the contrast
// between them (the terminal's rows draw their own colours).
const textContrasts = (app) =>
  app.driver.executeScript(`
    const rgba = (css) => (css.match(/[\\d.]+/g) || []).map(Number);
    const background = (element) => {
      for (let at = element; at; at = at.parentElement) {
        const [r, g, b, a = 1] = rgba(getComputedStyle(at).backgroundColor);
        if (a > 0.5) return [r, g, b];
      }
      return [255, 255, 255];
    };
    const luminance = ([r, g, b]) => [r, g, b].map((v) => v / 255)
      .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
      .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
    const found = [];
    for (const element of document.querySelectorAll('body *')) {
      if (element.closest('.xterm')) continue;
      const text = Array.from(element.childNodes).filter((n) => n.nodeType === 3).map((n) => n.data).join('').trim();
      if (!text || element.getBoundingClientRect().width === 0) continue;
      const [hi, lo] = [luminance(rgba(getComputedStyle(element).color)), luminance(background(element))].sort((x, y) => y - x);
      found.push({ text: text.slice(0, 30), ratio: Math.round(((hi + 0.05) / (lo + 0.05)) * 10) / 10 });
    }
    return found;`);

const contrast = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

describe('with a dark GTK theme', () => {
  let app;
  let h;
  let chat;

  before(async () => {
    chat = await startChatServer('把 `model` 设为 **gpt-4o-mini**，再运行 `velune doctor`。');
    app = await launchApp({ env: { GTK_THEME: 'Adwaita:dark' } });
    h = sectionHelpers(app);
    // The doctor prints in colour, as a real CLI does on a terminal.
    app.sandbox.setCliMode('hostile', {
      'hostile.txt': `${ESC}[1mvelune doctor${ESC}[0m\n${ESC}[32m✔ node${ESC}[39m\n${ESC}[31m✖ PATH${ESC}[0m${ESC}[K\n`,
    });
  });
  after(async () => {
    await app?.close();
    await chat?.close();
  });

  it('shows a chat reply in the dark palette', async () => {
    await h.show('设置');
    await h.click('助手 Provider');
    await h.fill(await h.field('API URL'), `${chat.base}/v1`);
    await h.fill(await h.field('API Key'), 'sk-dark');
    await h.click('保存');
    await h.waitStatus('保存 Provider完成');
    await h.show('助手');
    await (await app.driver.findElement({ css: '.composer textarea' })).sendKeys('怎么配置？');
    await h.click('发送');
    await h.waitText('the reply', '.messages', (t) => t.includes('velune doctor'), 30_000);
  });

  it('follows the dark preference in every section, the terminal included', async () => {
    assert.equal(await app.driver.executeScript(`return matchMedia('(prefers-color-scheme: dark)').matches;`), true);
    for (const section of SECTIONS) {
      await h.show(section);
      const colours = await app.driver.executeScript(`
        const style = (selector, property) => {
          const element = document.querySelector(selector);
          return element ? getComputedStyle(element)[property] : null;
        };
        return {
          page: style('body', 'backgroundColor'),
          text: style('body', 'color'),
          topbar: style('.topbar', 'backgroundColor'),
          card: style('.content .card, .content .terminal-panel', 'backgroundColor'),
          button: style('.content .btn:not(.btn-primary):not(.btn-danger)', 'backgroundColor'),
        };`);
      for (const [part, colour] of Object.entries(colours)) {
        if (part === 'text') continue;
        assert.ok(colour && luminance(colour) < 0.05, `${section}: ${part} is ${colour}`);
      }
      assert.ok(contrast(colours.text, colours.page) > 7, `${section}: text ${colours.text} on ${colours.page}`);
      const faint = (await textContrasts(app)).filter(({ ratio }) => ratio < 4.5);
      assert.deepEqual(faint, [], `${section}: texts too faint on their background`);
      if (section === '终端') {
        await h.waitTerminal('the ready line', (t) => t.includes('Velune Desk 内置终端已就绪'));
        const terminal = await app.driver.executeScript(
          `return getComputedStyle(document.querySelector('.terminal-wrap .xterm-viewport')).backgroundColor;`,
        );
        assert.equal(terminal, 'rgb(10, 12, 18)');
      }
      await h.screenshot(`dark-${section}`);
    }
  });

  it('asks before 完全访问权限, from the keyboard alone', async () => {
    await h.show('设置');
    await h.click('权限');
    await app.driver.findElement(By.css('button[aria-label="切换到完全访问权限"]')).click();
    const focused = () => app.driver.executeScript(`return document.activeElement.textContent;`);
    await waitFor('the question', async () => (await focused()) === '取消');
    assert.ok((await h.text('[role=alertdialog]')).startsWith('切换到完全访问权限？'));
    await h.screenshot('dark-confirm');
    // Shift+Tab wraps to the last button inside the question (WebKitGTK names the key "Unidentified").
    await app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    assert.equal(await focused(), '确认切换');
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor('the question to close', async () => (await app.driver.findElements(By.css('[role=alertdialog]'))).length === 0);
    assert.equal(
      await app.driver.executeScript(`return document.activeElement.getAttribute('aria-label');`),
      '切换到完全访问权限',
    );
    assert.equal(await (await app.driver.findElement(By.css('button[aria-label="切换到完全访问权限"]'))).getAttribute('aria-checked'), 'false');
  });

  it('shows the coloured doctor output in colour, without escape codes', async () => {
    await h.show('状态');
    await h.click('诊断');
    await h.waitStatus('诊断完成');
    const output = await app.driver.executeScript(`
      const pre = document.querySelector('.maintenance-output');
      return { text: pre.textContent, spans: Array.from(pre.querySelectorAll('span')).map((s) => [s.className, s.textContent, getComputedStyle(s).color]) };`);
    assert.equal(output.text, 'velune doctor\n✔ node\n✖ PATH\n');
    assert.deepEqual(output.spans.map(([cls, text]) => [cls, text]), [
      ['ansi-bold', 'velune doctor'],
      ['ansi-fg-2', '✔ node'],
      ['ansi-fg-1', '✖ PATH'],
    ]);
    assert.notEqual(output.spans[1][2], output.spans[2][2]);
    await h.screenshot('dark-doctor-output');
    // The success goes by itself; the output stays.
    await waitFor('the finished text to go', async () => (await h.statusLine()) === null, 15_000);
    assert.ok((await h.text('.maintenance-output')).includes('✖ PATH'));
  });
});

describe('at the minimum window size', () => {
  let app;
  let h;
  let newer;

  before(async () => {
    // Newer versions everywhere: the top bar shows both update hints, its widest state.
    newer = http.createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'application/json' });
      if (req.url === '/velune/latest') return res.end(JSON.stringify({ name: 'velune', version: '10.20.30-beta.4' }));
      res.end(JSON.stringify({ version: '10.20.30-beta.4', notes: '', downloads: { linux: { url: 'https://example.com/d.deb' } } }));
    });
    await new Promise((resolve) => newer.listen(0, '127.0.0.1', resolve));
    const base = `http://127.0.0.1:${newer.address().port}`;
    app = await launchApp({ env: { VELUNE_DESK_NPM_REGISTRY: base, VELUNE_DESK_DOWNLOAD_SERVER: base } });
    h = sectionHelpers(app);
    await h.waitText('both update hints', 'header.topbar', (t) => t.includes('velune 可更新') && t.includes('Desk 更新'));
    const rect = await app.driver.manage().window().setRect({ width: 960, height: 600 });
    assert.deepEqual([rect.width, rect.height], [960, 600]);
  });
  after(async () => {
    await app?.close();
    await new Promise((resolve) => (newer ? newer.close(resolve) : resolve()));
  });

  // Elements that stick out of the window or of their own box, sideways.
  const overflowing = () =>
    app.driver.executeScript(`
      const width = document.documentElement.clientWidth;
      const found = [];
      if (document.documentElement.scrollWidth > width) found.push('page ' + document.documentElement.scrollWidth);
      for (const element of document.querySelectorAll('.app, .app *')) {
        const box = element.getBoundingClientRect();
        if (box.width === 0 || getComputedStyle(element).display === 'inline') continue;
        let clipped = false;
        for (let up = element.parentElement; up && !clipped; up = up.parentElement) {
          const overflow = getComputedStyle(up).overflowX;
          clipped = overflow !== 'visible' && up !== element;
        }
        const name = element.tagName.toLowerCase() + (element.className && typeof element.className === 'string' ? '.' + element.className.trim().replace(/\\s+/g, '.') : '');
        if (!clipped && box.right > width + 0.5) found.push(name + ' ends at ' + box.right);
        const style = getComputedStyle(element);
        if (element.closest('.xterm') || element.clientWidth === 0) continue;
        if (style.overflowX === 'visible' && element.scrollWidth > element.clientWidth + 1)
          found.push(name + ' holds ' + element.scrollWidth + ' in ' + element.clientWidth);
        if (style.overflowY === 'visible' && element.scrollHeight > element.clientHeight + 2)
          found.push(name + ' holds ' + element.scrollHeight + ' high in ' + element.clientHeight);
      }
      return found;`);

  it('lets nothing stick out in any section', async () => {
    for (const section of SECTIONS) {
      await h.show(section);
      if (section === '终端') await h.waitTerminal('the ready line', (t) => t.includes('已就绪'));
      assert.deepEqual(await overflowing(), [], section);
      const faint = (await textContrasts(app)).filter(({ ratio }) => ratio < 4.5);
      assert.deepEqual(faint, [], `${section}: texts too faint on their background`);
      await h.screenshot(`small-${section}`);
    }
  });

  it('keeps the status line below the top bar while the section scrolls', async () => {
    await h.show('状态');
    // A doctor that takes its time keeps its running text on screen.
    app.sandbox.setCliDelay(30);
    await h.click('诊断');
    await h.waitStatus('诊断中…');
    const place = () =>
      app.driver.executeScript(`
        const content = document.querySelector('.content');
        const top = document.querySelector('.topbar').getBoundingClientRect().bottom;
        const line = document.querySelector('.content > [role=status] > .notice').getBoundingClientRect();
        return { top, line: line.top, bottom: line.bottom, visible: content.getBoundingClientRect().bottom, scroll: content.scrollTop, room: content.scrollHeight - content.clientHeight };`);
    const before = await place();
    assert.ok(before.room > 0, `the status view fits without scrolling at 960 × 600: ${JSON.stringify(before)}`);
    await app.driver.executeScript(`document.querySelector('.content').scrollTop = 1e6;`);
    const after = await place();
    assert.ok(after.scroll > 0, JSON.stringify(after));
    assert.ok(after.line >= after.top - 0.5, `the status line slid under the top bar: ${JSON.stringify(after)}`);
    assert.ok(after.bottom <= after.visible, JSON.stringify(after));
    await h.screenshot('small-status-scrolled');
    app.sandbox.setCliDelay(null);
  });
});
