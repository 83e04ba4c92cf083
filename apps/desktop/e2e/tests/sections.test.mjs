// The four sections in the real window, driven by their visible texts, with the development
// stand-in CLI and loopback peers.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { launchApp, waitFor } from '../lib/harness.mjs';
import {
  STAND_IN_CLI,
  installFakeGhostty,
  sectionHelpers,
  startChatServer,
  useStandInCli,
} from '../lib/sections-helpers.mjs';

const readJson = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));

describe('page sections', () => {
  let app;
  let h;
  let ghosttyArgs;
  let chat;
  let configDir;
  let workspace;

  before(async () => {
    chat = await startChatServer('回复：已收到');
    app = await launchApp();
    h = sectionHelpers(app);
    configDir = path.join(app.sandbox.home, '.velune');
    workspace = path.join(app.sandbox.home, 'projects', '工作 区');
    fs.mkdirSync(workspace, { recursive: true });
    // The stand-in and the fake Ghostty go in after start-up; the refresh makes the page see them.
    useStandInCli(app.sandbox);
    ghosttyArgs = installFakeGhostty(app.sandbox);
    await h.show('状态');
    await h.click('刷新', `//header[contains(@class,'topbar')]`);
    await h.waitStatus('刷新状态完成');
  });
  after(async () => {
    await app?.close();
    await chat?.close();
  });

  it('shows the CLI version in the top bar and the installation in the status cards', async () => {
    await h.waitText('the version in the top bar', 'header.topbar', (t) => t.includes('velune 0.0.0-dev'));
    const status = await h.text('.content');
    for (const expected of [
      'Velune 安装状态',
      '捆绑版本\n0.0.0-dev',
      `捆绑路径\n${app.sandbox.env.VELUNE_BIN}`,
      '版本更新',
      'npm 最新：0.0.0-dev',
      '已是最新捆绑版',
      'Desk 已是最新版本',
    ]) {
      assert.ok(status.includes(expected), `"${expected}" missing from:\n${status}`);
    }
  });

  it('shows the doctor report after a click on "诊断"', async () => {
    await h.click('诊断');
    await h.waitStatus('诊断完成');
    const report = await h.text('.content pre');
    assert.match(report, /velune doctor \(development stand-in\)/);
    assert.ok(report.includes(`cli ${STAND_IN_CLI}`), report);
    assert.match(report, /no problems found/);
    await h.screenshot('status');
  });

  it('opens the "下载更新" link with the desktop and stays on the page', async () => {
    const url = 'https://example.com/velune-desk.deb';
    const link = await app.driver.findElement(By.xpath(`//a[normalize-space(.)='下载更新']`));
    assert.equal(await link.getAttribute('href'), url);
    const before = await app.driver.getCurrentUrl();
    await link.click();
    await waitFor(`${url} to be opened`, () => app.sandbox.openedUrls().includes(url));
    assert.equal(await app.driver.getCurrentUrl(), before);
    assert.ok((await h.text('.content')).includes('Desk 客户端更新'));
  });

  it('writes the permission mode into settings.json and keeps the CLI\'s other members', async () => {
    fs.mkdirSync(configDir, { recursive: true });
    fs.writeFileSync(
      path.join(configDir, 'settings.json'),
      JSON.stringify({ model: 'kept', permissions: { allow: ['Bash(ls)'], defaultMode: 'default' } }),
    );
    await h.show('设置');
    const toggle = await app.driver.findElement(By.css('button[aria-label="切换到完全访问权限"]'));
    assert.equal(await toggle.getAttribute('aria-checked'), 'false');
    await toggle.click();
    await h.click('确认切换', `//*[@role='alertdialog']`);
    await h.waitStatus('保存权限设置完成');
    assert.deepEqual(readJson(path.join(configDir, 'settings.json')), {
      model: 'kept',
      permissions: { allow: ['Bash(ls)'], defaultMode: 'bypassPermissions' },
    });
    assert.equal(await toggle.getAttribute('aria-checked'), 'true');
    const others = await app.driver.findElements(By.css('button.toggle.on'));
    assert.equal(others.length, 1, 'exactly one permission mode shows as selected');
    await h.screenshot('settings');
  });

  it('writes the browser default into .velune.json from the browser toggle', async () => {
    await h.click('浏览器');
    const toggle = await app.driver.findElement(By.css('button[aria-label="切换浏览器能力"]'));
    // No .velune.json: the CLI's default, off.
    assert.equal(await toggle.getAttribute('aria-pressed'), 'false');
    await toggle.click();
    await h.waitStatus('保存浏览器设置完成');
    assert.deepEqual(readJson(path.join(configDir, '.velune.json')), { quindoInChromeDefaultEnabled: true });
    assert.equal(await toggle.getAttribute('aria-pressed'), 'true');
    await toggle.click();
    await h.waitStatus('保存浏览器设置完成');
    await waitFor('the browser default back off', () => readJson(path.join(configDir, '.velune.json')).quindoInChromeDefaultEnabled === false);
  });

  it('refuses at once, in Chinese, a workspace that is not an existing directory', async () => {
    await h.show('终端');
    const before = await app.invoke('get_workspace_cwd');
    const missing = path.join(app.sandbox.home, 'no-such-dir');
    const field = await app.driver.findElement(By.css('input.terminal-cwd'));
    for (const [typed, reason] of [
      [missing, `工作区目录不存在：${missing}`],
      ['~/projects', '工作区路径不会展开 ~，请填写完整路径：~/projects'],
      ['projects', '工作区路径须为完整路径：projects'],
    ]) {
      await h.fill(field, typed);
      await h.click('设定');
      await h.waitStatus(`保存工作区失败：${reason}`);
      assert.equal(await field.getAttribute('value'), typed, 'the typed path stays for mending');
    }
    assert.deepEqual(await app.invoke('get_workspace_cwd'), before);
    assert.equal(fs.existsSync(missing), false);
  });

  it('saves the workspace with "设定", shows it in the assistant pill and keeps it over a reload', async () => {
    await h.show('终端');
    await h.fill(await app.driver.findElement(By.css('input.terminal-cwd')), workspace);
    await h.click('设定');
    await h.waitStatus('保存工作区完成');
    await h.show('助手');
    await h.waitText('the workspace pill', '.sidebar-header .pills', (t) => t.split('\n')[0] === workspace);

    await app.driver.navigate().refresh();
    await app.waitForPage();
    await h.waitText('the workspace pill after a reload', '.sidebar-header .pills', (t) => t.split('\n')[0] === workspace);
  });

  it('runs a terminal session: greeting, an echoed and answered line, and the stop notice', async () => {
    await h.show('终端');
    await h.waitTerminal('the ready line', (t) => t.includes('Velune Desk 内置终端已就绪'));
    await h.click('启动 velune');
    await h.waitStatus('启动 velune 终端完成');
    await h.waitTerminal('the greeting', (t) => t.includes('velune development stand-in: interactive session') && t.endsWith('>'));
    const greeting = await h.terminalText();
    assert.ok(greeting.includes(`cwd: ${workspace}`), greeting);
    assert.ok(greeting.includes('VELUNE_DESK=1'), greeting);
    assert.ok(greeting.includes('QUINDO_CODE_ENTRYPOINT=velune-desk'), greeting);
    assert.ok((await h.text('.terminal-statuses')).includes('内置终端：运行中'));

    await app.driver.findElement(By.css('.terminal-wrap .xterm-screen')).click();
    await app.driver.actions().sendKeys('hello desk').sendKeys(Key.ENTER).perform();
    await h.waitTerminal('the echoed line and its answer', (t) => /> hello desk\nyou said: hello desk/.test(t));
    await h.screenshot('terminal');

    await h.click('停止');
    await h.waitStatus('停止 velune 终端完成');
    await h.waitTerminal('the stop notice', (t) => t.includes('[已停止 velune 会话]'));
    await h.waitText('the session shown as stopped', '.terminal-statuses', (t) => t.includes('内置终端：未启动'));
    assert.equal(await (await h.button('启动 velune')).isEnabled(), true);
  });

  it('launches Ghostty in the workspace with the CLI', async () => {
    assert.ok((await h.text('.terminal-statuses')).includes('Ghostty：已检测到'));
    await h.click('用 Ghostty 打开');
    await h.waitStatus('用 Ghostty 启动 velune完成');
    const args = await waitFor('the fake Ghostty to run', () => ghosttyArgs());
    assert.deepEqual(args.slice(0, 3), ['-e', '/bin/sh', '-lc'], args.join(' | '));
    assert.equal(args.length, 4, args.join(' | '));
    assert.ok(args[3].includes(`'${workspace}'`), `the command line does not quote the workspace: ${args[3]}`);
    assert.ok(args[3].includes(app.sandbox.env.VELUNE_BIN), args[3]);
  });

  it('saves the provider and answers a chat message through the loopback endpoint', async () => {
    await h.show('设置');
    await h.click('助手 Provider');
    await h.fill(await h.field('名称'), 'Loopback');
    await h.fill(await h.field('API URL'), `${chat.base}/v1`);
    await h.fill(await h.field('Model'), 'test-model');
    await h.fill(await h.field('API Key'), 'sk-e2e-key');
    await h.click('保存');
    await h.waitStatus('保存 Provider完成');

    await h.show('助手');
    await h.waitText('the model pill', '.sidebar-header .pills', (t) => t.includes('test-model'));
    const composer = await app.driver.findElement(By.css('.composer textarea'));
    await composer.sendKeys('  怎么配置 model？  ');
    await h.click('发送');
    await h.waitText('the reply bubble', '.messages', (t) => t.includes('回复：已收到') || t.includes('错误: '), 30_000);
    const bubbles = await app.driver.executeScript(
      `return Array.from(document.querySelectorAll('.messages .msg')).map((m) => [m.className, m.textContent]);`,
    );
    assert.deepEqual(bubbles, [
      ['msg user', '怎么配置 model？'],
      ['msg assistant', '回复：已收到'],
    ]);
    assert.equal(chat.requests.length, 1);
    const [request] = chat.requests;
    assert.equal(request.method, 'POST');
    assert.equal(request.url, '/v1/chat/completions');
    assert.equal(request.authorization, 'Bearer sk-e2e-key');
    const body = JSON.parse(request.body);
    assert.equal(body.model, 'test-model');
    assert.deepEqual(body.messages.at(-1), { content: '怎么配置 model？', role: 'user' });
    await h.screenshot('assistant');
  });

  it('puts the configuration summary and a refused chat request into the chat as assistant bubbles', async () => {
    const bubbles = () =>
      app.driver.executeScript(
        `return Array.from(document.querySelectorAll('.messages .msg')).map((m) => [m.className, m.textContent]);`,
      );
    const count = (await bubbles()).length;
    await h.click('读取配置摘要');
    await h.waitStatus('读取配置摘要完成');
    const [[role, summary]] = (await bubbles()).slice(count);
    assert.equal(role, 'msg assistant');
    assert.equal(
      summary,
      [
        'velune 配置摘要:',
        `- 配置目录: ${configDir}`,
        '- defaultMode: bypassPermissions',
        '- 浏览器默认: false',
        '- settings.json: true',
      ].join('\n'),
    );

    chat.failure = { status: 401, body: 'invalid key' };
    const composer = await app.driver.findElement(By.css('.composer textarea'));
    await composer.sendKeys('再试一次', Key.ENTER);
    await waitFor('the error bubble', async () => (await bubbles()).length === count + 3, 30_000);
    const [question, error] = (await bubbles()).slice(count + 1);
    assert.deepEqual(question, ['msg user', '再试一次']);
    assert.equal(error[0], 'msg assistant');
    assert.ok(error[1].startsWith('错误: API 401 Unauthorized: invalid key'), error[1]);
    const hint = await h.text('.messages .msg:last-child .msg-hint');
    assert.ok(hint?.includes('请检查 API Key'), `no hint under the error: ${hint}`);
    assert.equal(await composer.getAttribute('value'), '');
    assert.ok(!/失败|错误/.test(await h.statusLine()), 'a chat failure stays out of the status line');
  });

  it("opens the terminal's own Chinese menu on a right click, and 清空 clears", async () => {
    await h.show('终端');
    // A right click as the engine reports it; WebDriver's own pointer would stay pressed for
    // the typing of later tests.
    const opened = await app.run(`
      const wrap = document.querySelector('.terminal-wrap');
      const box = wrap.getBoundingClientRect();
      done(wrap.dispatchEvent(new MouseEvent('contextmenu', {
        bubbles: true, cancelable: true, clientX: box.left + 20, clientY: box.top + 20, button: 2 })));`);
    assert.equal(opened, false, "the web view's own menu stays shut");
    const menu = await app.driver.findElement(By.css('[role="menu"]'));
    const items = await Promise.all((await menu.findElements(By.css('[role="menuitem"]'))).map((item) => item.getText()));
    assert.deepEqual(items, ['粘贴', '搜索', '清空']);
    await (await menu.findElement(By.xpath(".//button[normalize-space(.)='清空']"))).click();
    await h.waitStatus('终端输出已清空');
    assert.equal((await app.driver.findElements(By.css('[role="menu"]'))).length, 0);
  });
});
