import { screen } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import { deskUpdate, veluneInfo, coreError } from '../../api/__tests__/fake-core';
import type { DeskUpdate, VeluneInfo } from '../../api/types';
import { expectBusy, openSection, renderApp, settle, statusLine } from './render-app';

async function openStatus(prepare?: Parameters<typeof renderApp>[0]) {
  const app = await renderApp(prepare);
  await openSection(app.user, '状态');
  return app;
}

function card(heading: string): HTMLElement {
  return screen.getByRole('heading', { name: heading }).closest('.card') as HTMLElement;
}

function gridValues(): string[] {
  return [...document.querySelectorAll('.status-grid > div')].map((cell) => cell.lastElementChild?.textContent ?? '');
}

describe('status view', () => {
  test('before the first load shows every placeholder', async () => {
    await openStatus((core) => void core.hold('get_velune_info'));
    expect(card('Velune 安装状态')).toHaveTextContent('当前启动来源：检测中');
    expect(screen.getByText('检测中…', { selector: '.row > span' })).toHaveClass('status-bad');
    expect(gridValues()).toEqual(['检测中…', '检测中…', '未检测到', 'PATH 中没有 velune']);
    expect(card('版本更新')).toHaveTextContent('npm 最新：未获取到');
    expect(screen.getByText('已是最新捆绑版')).toHaveClass('status-ok');
    expect(card('Desk 客户端更新')).toHaveTextContent('Desk 已是最新版本');
    expect(screen.getByRole('button', { name: '暂无可下载更新' })).toBeDisabled();
  });

  test('shows the loaded records', async () => {
    await openStatus();
    expect(card('Velune 安装状态')).toHaveTextContent('当前启动来源：Desk 捆绑');
    expect(screen.getByText('已安装 1.3.2')).toHaveClass('status-ok');
    expect(gridValues()).toEqual(['1.4.0', '/opt/velune/dist/cli.js', '1.3.2', '/usr/local/bin/velune']);
    expect(screen.getByText('可更新到 1.5.0')).toHaveClass('status-bad');
    expect(card('Desk 客户端更新')).toHaveTextContent('新版本 0.3.0 可用修复若干问题下载更新');
    expect(screen.getByRole('link', { name: '下载更新' })).toHaveAttribute('href', deskUpdate.downloadUrl);
  });

  test.each<[string, Partial<VeluneInfo>, string, string]>([
    ['installed without a version', { installedAvailable: true, installedVersion: null }, '已安装 未知版本', 'status-ok'],
    ['installed with an empty version', { installedAvailable: true, installedVersion: '' }, '已安装 未知版本', 'status-ok'],
    ['not installed', { installedAvailable: false, installedVersion: null, installedPath: null }, '未检测到系统安装', 'status-bad'],
  ])('installation summary when %s', async (_name, change, label, colour) => {
    await openStatus((core) => core.answer('get_velune_info', { ...veluneInfo, ...change }));
    expect(screen.getByText(label)).toHaveClass(colour);
  });

  test.each<[string, Partial<DeskUpdate>, string | null, string]>([
    ['a download address without an update still shows the link', { updateAvailable: false }, deskUpdate.downloadUrl, 'Desk 已是最新版本'],
    ['no download address shows the disabled button', { downloadUrl: null }, null, '新版本 0.3.0 可用'],
    ['an address that is not a web address is not offered', { downloadUrl: 'javascript:alert(1)' }, null, '新版本 0.3.0 可用'],
    ['a file address is not offered', { downloadUrl: 'file:///etc/passwd' }, null, '新版本 0.3.0 可用'],
  ])('desktop card: %s', async (_name, change, href, headline) => {
    await openStatus((core) => core.answer('check_desk_update', { ...deskUpdate, ...change }));
    expect(screen.getByText(headline)).toBeInTheDocument();
    const link = screen.queryByRole('link', { name: '下载更新' });
    const disabled = screen.queryByRole('button', { name: '暂无可下载更新' });
    expect(link?.getAttribute('href') ?? null).toBe(href);
    expect(disabled === null).toBe(href !== null);
  });

  test('the output block shows the last successful maintenance run', async () => {
    const { core, user } = await openStatus();
    expect(document.querySelector('pre')).toBeNull();
    const doctor = core.hold('run_velune_doctor');
    await user.click(screen.getByRole('button', { name: '诊断' }));
    expectBusy(screen.getByRole('button', { name: '诊断中…' }));
    expect(statusLine()).toHaveTextContent('诊断中…');
    doctor.resolve('doctor: 3 checks passed');
    await settle();
    expect(document.querySelector('pre')).toHaveTextContent('doctor: 3 checks passed');

    await user.click(screen.getByRole('button', { name: '修复' }));
    await settle();
    expect(document.querySelector('pre')).toHaveTextContent('repair: done');

    core.fail('run_velune_doctor', coreError.cliFailed);
    await user.click(screen.getByRole('button', { name: '诊断' }));
    await settle();
    expect(statusLine()).toHaveTextContent(`诊断失败：${coreError.cliFailed.replace('\n', ' ')}`);
    expect(document.querySelector('pre')).toHaveTextContent('repair: done');
  });

  test('the CLI update stores its output, then reloads; a failed reload still shows the output', async () => {
    const { core, user } = await openStatus();
    core.answer('get_velune_info', { ...veluneInfo, bundledVersion: '1.5.0', updateAvailable: false });
    await user.click(screen.getByRole('button', { name: '检测并更新 velune' }));
    await settle();
    expect(document.querySelector('pre')).toHaveTextContent('update: up to date');
    expect(screen.getByText('已是最新捆绑版')).toBeInTheDocument();
    expect(statusLine()).toHaveTextContent('检测并更新 velune完成');

    core.answer('run_velune_update', 'update: second run');
    core.fail('get_velune_info', coreError.outOfMemory);
    await user.click(screen.getByRole('button', { name: '检测并更新 velune' }));
    await settle();
    expect(document.querySelector('pre')).toHaveTextContent('update: second run');
    expect(statusLine()).toHaveTextContent(`检测并更新 velune失败：${coreError.outOfMemory}`);
  });
});

describe('settings view', () => {
  async function openSettings() {
    const app = await renderApp();
    await openSection(app.user, '设置');
    return app;
  }

  function toggles(): Array<[string | null, string | null]> {
    return [...document.querySelectorAll('.toggle')].map((t) => [t.getAttribute('aria-label'), t.getAttribute('aria-pressed')]);
  }

  test('opens on the permission tab with 默认权限 on, whatever the CLI files hold', async () => {
    await openSettings();
    expect(screen.getByRole('button', { name: '权限' })).toHaveClass('btn', 'btn-primary');
    expect(toggles()).toEqual([
      ['切换到默认权限', 'true'],
      ['切换到自动审核', 'false'],
      ['切换到完全访问权限', 'false'],
    ]);
  });

  test('a permission toggle moves at once and saves the mode; choosing it again saves again', async () => {
    const { core, user } = await openSettings();
    const saving = core.hold('update_permissions');
    await user.click(screen.getByRole('button', { name: '切换到完全访问权限' }));
    expect(screen.getByRole('button', { name: '切换到完全访问权限' })).toHaveClass('toggle', 'on');
    expect(screen.getByRole('button', { name: '切换到默认权限' })).not.toHaveClass('on');
    expectBusy(screen.getByRole('button', { name: '切换到默认权限' }));
    saving.resolve();
    await settle();
    expect(statusLine()).toHaveTextContent('保存权限设置完成');

    core.answer('update_permissions', null);
    await user.click(screen.getByRole('button', { name: '切换到完全访问权限' }));
    await settle();
    expect(core.callsOf('update_permissions')).toEqual([{ mode: 'bypassPermissions' }, { mode: 'bypassPermissions' }]);
  });

  test('a toggle clicked while another action runs moves, but nothing is saved', async () => {
    const { core, user } = await openSettings();
    core.hold('get_workspace_cwd');
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await user.click(screen.getByRole('button', { name: '切换到自动审核' }));
    expect(screen.getByRole('button', { name: '切换到自动审核' })).toHaveAttribute('aria-pressed', 'true');
    expect(core.callsOf('update_permissions')).toEqual([]);
    expect(statusLine()).toHaveTextContent('刷新状态中…');
  });

  test('the browser toggle saves the opposite value and stays moved when the save fails', async () => {
    const { core, user } = await openSettings();
    core.fail('update_browser_enabled', coreError.permissionDenied);
    await user.click(screen.getByRole('button', { name: '浏览器' }));
    expect(screen.getByRole('button', { name: '切换浏览器能力' })).toHaveAttribute('aria-pressed', 'true');
    await user.click(screen.getByRole('button', { name: '切换浏览器能力' }));
    await settle();
    expect(core.callsOf('update_browser_enabled')).toEqual([{ enabled: false }]);
    expect(screen.getByRole('button', { name: '切换浏览器能力' })).toHaveAttribute('aria-pressed', 'false');
    expect(statusLine()).toHaveTextContent(`保存浏览器设置失败：${coreError.permissionDenied}`);
  });

  test('the information tabs, and the tab is kept across sections', async () => {
    const { user } = await openSettings();
    await user.click(screen.getByRole('button', { name: '电脑操控' }));
    expect(card('电脑操控')).toHaveTextContent('任意应用 · Computer Use MCP（macOS）。通过 velune 会话启用 --computer-use-mcp。');
    await user.click(screen.getByRole('button', { name: '工作空间依赖' }));
    expect(card('工作空间依赖项')).toHaveTextContent(
      '捆绑 velune 路径：/opt/velune/dist/cli.js系统 velune：/usr/local/bin/velune',
    );
    await openSection(user, '助手');
    await openSection(user, '设置');
    expect(screen.getByRole('heading', { name: '工作空间依赖项' })).toBeInTheDocument();
  });
});
