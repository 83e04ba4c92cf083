import { screen, within } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import { deskUpdate, veluneInfo, coreError, type FakeCore } from '../../api/__tests__/fake-core';
import { firstScreenQueries, type CommandName } from '../../api/commands';
import type { CliSettings, DeskUpdate, VeluneInfo } from '../../api/types';
import { expectBusy, openSection, renderApp, settle, statusLine } from './render-app';

const LOAD_COMMANDS = firstScreenQueries;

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
  test('before any answer shows every placeholder and claims nothing', async () => {
    await openStatus((core) => LOAD_COMMANDS.forEach((cmd) => void core.hold(cmd)));
    expect(card('Velune 安装状态')).toHaveTextContent('当前启动来源：检测中');
    expect(within(card('Velune 安装状态')).getByText('检测中…', { selector: '.row > span' })).toHaveClass('status-pending');
    expect(gridValues()).toEqual(['检测中…', '检测中…', '未检测到', 'PATH 中没有 velune']);
    expect(card('版本更新')).toHaveTextContent('npm 最新：未获取到检测中…');
    expect(card('Desk 客户端更新')).toHaveTextContent('检测中…');
    expect(screen.queryByText(/已是最新/)).toBeNull();
    expect(screen.getByRole('button', { name: '暂无可下载更新' })).toBeDisabled();
  });

  // No card says "up to date" unless an answer names the latest version.
  test.each<[string, (core: FakeCore) => void, string, string, string]>([
    ['the download server is unreachable', (c) => c.fail('check_desk_update', coreError.refused),
      '可更新到 1.5.0', '未能确认 Desk 是否最新', `Desk 更新检查失败：${coreError.refused}`],
    ['no download server is configured', (c) => c.answer('check_desk_update', { ...deskUpdate, latestVersion: null, updateAvailable: false, downloadUrl: null, notes: null }),
      '可更新到 1.5.0', '未能确认 Desk 是否最新', ''],
    ['the registry gave no version', (c) => c.answer('get_velune_info', { ...veluneInfo, npmLatest: null, updateAvailable: false }),
      '未能检查更新', '新版本 0.3.0 可用', ''],
    ['the CLI information failed', (c) => c.fail('get_velune_info', coreError.cliFailed),
      '未能检查更新', '新版本 0.3.0 可用', `velune 信息读取失败：${coreError.cliFailed}`],
  ])('when %s', async (_name, prepare, cliHint, deskHeadline, note) => {
    await openStatus(prepare);
    expect(card('版本更新')).toHaveTextContent(cliHint);
    expect(card('Desk 客户端更新')).toHaveTextContent(deskHeadline);
    if (note) expect(screen.getByText(note.replace('\n', ' '))).toHaveClass('load-failure');
    else expect(document.querySelector('.load-failure')).toBeNull();
    expect(screen.queryByText(/已是最新/)).toBeNull();
  });

  test('a failed CLI query leaves no placeholder that says it is still detecting', async () => {
    await openStatus((c) => c.fail('get_velune_info', coreError.outOfMemory));
    expect(card('Velune 安装状态')).toHaveTextContent('当前启动来源：未获取到');
    expect(screen.getByText('未获取到', { selector: '.row > span' })).toHaveClass('status-bad');
    expect(gridValues()).toEqual(['未获取到', '未获取到', '未检测到', 'PATH 中没有 velune']);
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

  test('coloured output shows its colours and no escape codes', async () => {
    const { core, user } = await openStatus();
    core.answer('run_velune_doctor', '\x1b[1m诊断\x1b[0m\n\x1b[32m✔ node 20\x1b[39m\n\x1b[31m✖ PATH\x1b[0m\x1b[K\n');
    await user.click(screen.getByRole('button', { name: '诊断' }));
    await settle();
    const output = document.querySelector('pre') as HTMLElement;
    expect(output.textContent).toBe('诊断\n✔ node 20\n✖ PATH\n');
    expect(within(output).getByText('✔ node 20')).toHaveClass('ansi-fg-2');
    expect(within(output).getByText('✖ PATH')).toHaveClass('ansi-fg-1');
    expect(within(output).getByText('诊断')).toHaveClass('ansi-bold');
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
    expect(statusLine()).toHaveTextContent(`检测并更新 velune失败：velune 信息读取：${coreError.outOfMemory}`);
  });
});

describe('settings view', () => {
  /** A core whose two settings live in one record, as the CLI's files would hold them. */
  function withFiles(files: CliSettings) {
    return (core: FakeCore) => {
      core.on('get_cli_settings', () => ({ ...files }));
      core.on('update_permissions', ({ mode }) => void (files.permissionMode = mode as string));
      core.on('update_browser_enabled', ({ enabled }) => void (files.browserEnabled = enabled as boolean));
    };
  }

  async function openSettings(prepare?: (core: FakeCore) => void) {
    const app = await renderApp(prepare);
    await openSection(app.user, '设置');
    return app;
  }

  const radio = (label: string) => screen.getByRole('radio', { name: `切换到${label}` });
  const checkedModes = () => screen.getAllByRole('radio').filter((r) => r.getAttribute('aria-checked') === 'true').map((r) => r.getAttribute('aria-label'));
  const browserToggle = () => screen.getByRole('button', { name: '切换浏览器能力' });

  test.each<[string, CliSettings, string[], string]>([
    ['默认权限 with the browser on', { permissionMode: 'default', browserEnabled: true }, ['切换到默认权限'], 'true'],
    ['自动审核 with the browser off', { permissionMode: 'trustedOps', browserEnabled: false }, ['切换到自动审核'], 'false'],
    ['完全访问权限', { permissionMode: 'bypassPermissions', browserEnabled: true }, ['切换到完全访问权限'], 'true'],
    ['a mode the page does not offer', { permissionMode: 'plan', browserEnabled: false }, [], 'false'],
  ])('shows what the files hold: %s', async (_name, files, checked, browser) => {
    const { user } = await openSettings(withFiles(files));
    const group = screen.getByRole('radiogroup', { name: '默认权限模式' });
    expect(within(group).getAllByRole('radio')).toHaveLength(3);
    expect(checkedModes()).toEqual(checked);
    // One stop for the Tab key: the selected mode, or the first when none is.
    const stops = within(group).getAllByRole('radio').filter((r) => r.tabIndex === 0);
    expect(stops.map((r) => r.getAttribute('aria-label'))).toEqual([checked[0] ?? '切换到默认权限']);
    await user.click(screen.getByRole('button', { name: '浏览器' }));
    expect(browserToggle()).toHaveAttribute('aria-pressed', browser);
  });

  test('before the settings are read no mode is selected and the browser toggle waits', async () => {
    const { user } = await openSettings((c) => void c.hold('get_cli_settings'));
    expect(checkedModes()).toEqual([]);
    await user.click(screen.getByRole('button', { name: '浏览器' }));
    expect(browserToggle()).toBeDisabled();
  });

  test('a chosen mode shows while it saves, then the files are read again; choosing it again saves again', async () => {
    const files = { permissionMode: 'default', browserEnabled: false };
    const { core, user } = await openSettings(withFiles(files));
    const saving = core.hold('update_permissions');
    await user.click(radio('自动审核'));
    expect(checkedModes()).toEqual(['切换到自动审核']);
    expectBusy(radio('默认权限'));
    files.permissionMode = 'trustedOps';
    saving.resolve();
    await settle();
    expect(statusLine()).toHaveTextContent('保存权限设置完成');
    expect(core.callsOf('get_cli_settings')).toHaveLength(2);
    expect(checkedModes()).toEqual(['切换到自动审核']);

    withFiles(files)(core);
    await user.click(radio('自动审核'));
    await settle();
    expect(core.callsOf('update_permissions')).toEqual([{ mode: 'trustedOps' }, { mode: 'trustedOps' }]);
  });

  test('the toggle shows what the CLI changed in the meantime once the save has read the files', async () => {
    const files = { permissionMode: 'default', browserEnabled: false };
    const { core, user } = await openSettings(withFiles(files));
    core.on('update_browser_enabled', () => void Object.assign(files, { browserEnabled: true, permissionMode: 'trustedOps' }));
    await user.click(screen.getByRole('button', { name: '浏览器' }));
    await user.click(browserToggle());
    await settle();
    expect(browserToggle()).toHaveAttribute('aria-pressed', 'true');
    await user.click(screen.getByRole('button', { name: '权限' }));
    expect(checkedModes()).toEqual(['切换到自动审核']);
  });

  test.each<[string, CommandName, string, () => HTMLElement, string]>([
    ['permission mode', 'update_permissions', '权限', () => radio('自动审核'), '保存权限设置'],
    ['browser default', 'update_browser_enabled', '浏览器', browserToggle, '保存浏览器设置'],
  ])('a failed save of the %s puts the toggle back', async (_name, cmd, tab, toggle, label) => {
    const { core, user } = await openSettings(withFiles({ permissionMode: 'default', browserEnabled: true }));
    core.fail(cmd, coreError.permissionDenied);
    await user.click(screen.getByRole('button', { name: tab }));
    await user.click(toggle());
    await settle();
    expect(statusLine()).toHaveTextContent(`${label}失败：${coreError.permissionDenied}`);
    if (tab === '权限') expect(checkedModes()).toEqual(['切换到默认权限']);
    else expect(browserToggle()).toHaveAttribute('aria-pressed', 'true');
  });

  test('a save whose read-back fails keeps showing the written value and says the read failed', async () => {
    const { core, user } = await openSettings(withFiles({ permissionMode: 'default', browserEnabled: true }));
    core.fail('get_cli_settings', coreError.outOfMemory);
    await user.click(radio('自动审核'));
    await settle();
    expect(statusLine()).toHaveTextContent('保存权限设置完成');
    expect(checkedModes()).toEqual(['切换到自动审核']);
    expect(screen.getByText(`CLI 设置读取失败：${coreError.outOfMemory}`)).toHaveClass('notice');
  });

  test('a toggle clicked while another action runs neither moves nor saves', async () => {
    const { core, user } = await openSettings();
    core.hold('get_workspace_cwd');
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await user.click(radio('默认权限'));
    expect(checkedModes()).toEqual(['切换到自动审核']);
    expect(core.callsOf('update_permissions')).toEqual([]);
    expect(statusLine()).toHaveTextContent('刷新状态中…');
  });

  test('完全访问权限 asks first: cancelled with Escape nothing changes, confirmed it saves', async () => {
    const { core, user } = await openSettings(withFiles({ permissionMode: 'default', browserEnabled: true }));
    await user.click(radio('完全访问权限'));
    const dialog = screen.getByRole('alertdialog', { name: '切换到完全访问权限？' });
    expect(dialog).toHaveAttribute('aria-modal', 'true');
    expect(dialog).toHaveAccessibleDescription(/无需批准即可编辑任意文件并运行联网命令/);
    expect(within(dialog).getByRole('button', { name: '取消' })).toHaveFocus();
    // The focus stays inside the question.
    await user.tab();
    expect(within(dialog).getByRole('button', { name: '确认切换' })).toHaveFocus();
    await user.tab();
    expect(within(dialog).getByRole('button', { name: '取消' })).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(radio('完全访问权限')).toHaveFocus();
    expect(checkedModes()).toEqual(['切换到默认权限']);
    expect(core.callsOf('update_permissions')).toEqual([]);

    await user.click(radio('完全访问权限'));
    await user.click(screen.getByRole('button', { name: '取消' }));
    expect(core.callsOf('update_permissions')).toEqual([]);

    await user.click(radio('完全访问权限'));
    await user.click(screen.getByRole('button', { name: '确认切换' }));
    await settle();
    expect(core.callsOf('update_permissions')).toEqual([{ mode: 'bypassPermissions' }]);
    expect(checkedModes()).toEqual(['切换到完全访问权限']);

    // Already selected: saved again without asking.
    await user.click(radio('完全访问权限'));
    await settle();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(core.callsOf('update_permissions')).toHaveLength(2);
  });

  test('arrow keys move between the modes without choosing; Space chooses', async () => {
    const { core, user } = await openSettings(withFiles({ permissionMode: 'trustedOps', browserEnabled: true }));
    radio('自动审核').focus();
    await user.keyboard('{ArrowDown}');
    expect(radio('完全访问权限')).toHaveFocus();
    await user.keyboard('{ArrowDown}');
    expect(radio('默认权限')).toHaveFocus();
    await user.keyboard('{ArrowUp}{End}');
    expect(radio('完全访问权限')).toHaveFocus();
    await user.keyboard('{Home}');
    expect(radio('默认权限')).toHaveFocus();
    expect(core.callsOf('update_permissions')).toEqual([]);
    await user.keyboard(' ');
    await settle();
    expect(core.callsOf('update_permissions')).toEqual([{ mode: 'default' }]);
    expect(checkedModes()).toEqual(['切换到默认权限']);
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
