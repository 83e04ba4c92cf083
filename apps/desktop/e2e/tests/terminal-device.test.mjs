// The embedded session on its terminal device in the real window: a program made with Ink from
// this package's own dependencies renders, takes arrow keys, redraws at a new size and ends on
// Ctrl+C; output written while another section is shown is all there on return.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { launchApp, waitFor } from '../lib/harness.mjs';
import { sectionHelpers } from '../lib/sections-helpers.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const INK_APP = path.resolve(here, '../lib/ink-app.mjs');

describe('the terminal device in the real window', () => {
  let app;
  let h;
  before(async () => {
    app = await launchApp();
    h = sectionHelpers(app);
  });
  after(async () => {
    await app?.close();
  });

  const sizeShown = async () => /size (\d+)x(\d+)/.exec(await h.terminalText())?.slice(1).map(Number);

  it('runs an Ink program: it renders in colour, takes arrow keys and redraws at a new size', async () => {
    app.sandbox.replaceCli(`#!/bin/sh\nexec ${JSON.stringify(process.execPath)} '${INK_APP}'\n`);
    await h.show('终端');
    await h.waitTerminal('the ready line', (t) => t.includes('Velune Desk 内置终端已就绪'));
    await h.click('启动 velune');
    await h.waitStatus('启动 velune 终端完成');
    await h.waitTerminal('the Ink program', (t) => t.includes('ink ready') && t.includes('> 苹果'));
    const [cols, rows] = await sizeShown();
    assert.ok(cols > 20 && rows > 5, `the program sees ${cols}x${rows}`);
    // Ink colours its text only when it sees a terminal with colours.
    const coloured = await app.driver.executeScript(
      `return Array.from(document.querySelectorAll('.terminal-wrap .xterm-rows span'))
         .some((s) => s.textContent.includes('ink ready') && /xterm-fg-/.test(s.className));`,
    );
    assert.equal(coloured, true, 'the first line is not coloured');

    await app.driver.findElement(By.css('.terminal-wrap .xterm-screen')).click();
    await app.driver.actions().sendKeys(Key.ARROW_DOWN).perform();
    await h.waitTerminal('the selection moved down', (t) => t.includes('> banana') && !t.includes('> 苹果'));
    await app.driver.actions().sendKeys(Key.ARROW_DOWN, Key.ARROW_UP).perform();
    await h.waitTerminal('the selection back on banana', (t) => t.includes('> banana'));

    const window = app.driver.manage().window();
    const rect = await window.getRect();
    await window.setRect({ width: rect.width + 240, height: rect.height + 120 });
    const larger = await waitFor('the program to see the new size', async () => {
      const now = await sizeShown();
      return now && now[0] > cols && now[1] > rows ? now : false;
    });
    assert.ok(larger[0] > cols, `${larger} after ${cols}x${rows}`);
  });

  it('ends the program with Ctrl+C, as a terminal does', async () => {
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('c').keyUp(Key.CONTROL).perform();
    await h.waitTerminal('the end of the session', (t) => t.includes('[velune 会话已退出]'));
    await h.waitText('the session shown as stopped', '.terminal-statuses', (t) => t.includes('内置终端：未启动'));
  });

  it('keeps what the session writes while another section is shown', async () => {
    const count = path.join(app.sandbox.home, 'ticks');
    app.sandbox.replaceCli(
      `#!/bin/sh\nn=0\nwhile [ $n -lt 40 ]; do n=$((n+1)); echo "tick $n"; echo $n > '${count}'; ` +
        `sleep 0.05; done\nexec cat\n`,
    );
    await h.click('启动 velune');
    await h.waitStatus('启动 velune 终端完成');
    await h.waitTerminal('the first tick', (t) => t.includes('tick 1'));
    await h.show('设置');
    // The ticks go on while the terminal is hidden, up to the last one.
    await waitFor('the ticker to finish', () => fs.existsSync(count) && fs.readFileSync(count, 'utf8').trim() === '40');
    await h.show('终端');
    await h.waitTerminal('every tick', (t) => t.includes('tick 40'));
    const text = await h.terminalText();
    assert.ok(!text.includes('内置终端已就绪'), 'the ready line came back');
    const ticks = [...text.matchAll(/tick (\d+)/g)].map((m) => Number(m[1]));
    const first = ticks[0];
    assert.deepEqual(ticks, Array.from({ length: 41 - first }, (_, i) => first + i), text);
    assert.ok((await h.text('.terminal-statuses')).includes('内置终端：运行中'));
    await h.click('停止');
    await h.waitStatus('停止 velune 终端完成');
  });
});
