// The first screen with one server unreachable, and the settings as the CLI's files hold them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { binary, freePort, launchApp } from '../lib/harness.mjs';
import { sectionHelpers } from '../lib/sections-helpers.mjs';

const deskInvoke = path.join(path.dirname(binary), 'desk-invoke');

describe('the first screen with the download server unreachable', () => {
  let app;
  let h;
  let workspace;
  let configDir;

  before(async () => {
    // Nothing listens there: every request is refused at once.
    const closed = await freePort();
    app = await launchApp({
      prepare(sandbox) {
        workspace = path.join(sandbox.home, 'proj');
        fs.mkdirSync(workspace);
        const env = { ...process.env, ...sandbox.env };
        execFileSync(deskInvoke, ['set_workspace_cwd', JSON.stringify({ cwd: workspace })], { env });
        const profile = { name: 'Local', apiUrl: 'http://127.0.0.1:9/v1', model: 'model-from-store' };
        execFileSync(deskInvoke, ['save_assistant_profile', JSON.stringify({ profile })], { env });
        configDir = path.join(sandbox.home, '.velune');
        fs.mkdirSync(configDir);
        fs.writeFileSync(path.join(configDir, 'settings.json'), JSON.stringify({ permissions: { defaultMode: 'bypassPermissions' } }));
        fs.writeFileSync(path.join(configDir, '.velune.json'), JSON.stringify({ quindoInChromeDefaultEnabled: true }));
      },
      env: { VELUNE_DESK_DOWNLOAD_SERVER: `http://127.0.0.1:${closed}` },
    });
    h = sectionHelpers(app);
  });
  after(async () => {
    await app?.close();
  });

  it('shows every answer that arrived and names the one that failed', async () => {
    const status = await h.waitText('the status line', '.content > [role=status] > .notice', (t) => t.startsWith('初始化失败：'));
    assert.match(status, /^初始化失败：Desk 更新检查：.*127\.0\.0\.1/);
    await h.waitText('the version in the top bar', 'header.topbar', (t) => t.includes('velune 0.0.0-dev'));
    const pills = await h.text('.sidebar-header .pills');
    assert.deepEqual(pills.trim().split('\n'), [workspace, 'model-from-store']);
    await h.screenshot('partial-first-screen');

    await h.show('状态');
    const content = await h.text('.content');
    assert.ok(content.includes('捆绑版本\n0.0.0-dev'), content);
    assert.ok(content.includes('已是最新捆绑版'), content);
    assert.ok(content.includes('未能确认 Desk 是否最新'), content);
    assert.match(content, /Desk 更新检查失败：.*127\.0\.0\.1/);
    assert.ok(!content.includes('Desk 已是最新版本'), content);
    await h.screenshot('partial-status');
  });

  it('names the failure again on refresh and keeps the rest', async () => {
    await h.click('刷新', `//header[contains(@class,'topbar')]`);
    await h.waitText('the refresh to fail', '.content > [role=status] > .notice', (t) => t.startsWith('刷新状态失败：Desk 更新检查：'));
    assert.ok((await h.text('header.topbar')).includes('velune 0.0.0-dev'));
  });

  it('shows the settings the files hold', async () => {
    await h.show('设置');
    const checked = await app.driver.findElements(By.css('[role=radiogroup] [role=radio][aria-checked=true]'));
    assert.equal(checked.length, 1);
    assert.equal(await checked[0].getAttribute('aria-label'), '切换到完全访问权限');
    await h.click('浏览器');
    const browser = await app.driver.findElement(By.css('button[aria-label="切换浏览器能力"]'));
    assert.equal(await browser.getAttribute('aria-pressed'), 'true');
  });

  it('puts a toggle back when its save fails', async () => {
    const settings = path.join(configDir, 'settings.json');
    // A file the desktop refuses to rewrite: it is not a JSON object.
    fs.writeFileSync(settings, '[1]');
    await h.click('权限');
    await app.driver.findElement(By.css('button[aria-label="切换到自动审核"]')).click();
    await h.waitText('the refused save', '.content > [role=status] > .notice', (t) => t.startsWith('保存权限设置失败：'));
    assert.equal(fs.readFileSync(settings, 'utf8'), '[1]');
    // The file now reads as the CLI's default mode.
    const checked = await app.driver.findElements(By.css('[role=radio][aria-checked=true]'));
    assert.deepEqual(await Promise.all(checked.map((c) => c.getAttribute('aria-label'))), ['切换到默认权限']);
  });
});
