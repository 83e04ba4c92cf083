// How the page looks in the real window: the system's dark preference, coloured maintenance
// output, and the minimum window size.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, it } from 'node:test';
import { launchApp } from '../lib/harness.mjs';
import { sectionHelpers } from '../lib/sections-helpers.mjs';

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

const contrast = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

describe('with a dark GTK theme', () => {
  let app;
  let h;

  before(async () => {
    app = await launchApp({ env: { GTK_THEME: 'Adwaita:dark' } });
    h = sectionHelpers(app);
    // The doctor prints in colour, as a real CLI does on a terminal.
    app.sandbox.setCliMode('hostile', {
      'hostile.txt': `${ESC}[1mvelune doctor${ESC}[0m\n${ESC}[32m✔ node${ESC}[39m\n${ESC}[31m✖ PATH${ESC}[0m${ESC}[K\n`,
    });
  });
  after(async () => {
    await app?.close();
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
