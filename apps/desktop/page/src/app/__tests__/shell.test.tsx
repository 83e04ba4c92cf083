import { screen, within } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { deskUpdate, veluneInfo, coreError } from '../../api/__tests__/fake-core';
import { isErrorStatus } from '../status-line';
import { expectBusy, openSection, renderApp, settle, statusLine } from './render-app';

vi.mock('../../sections/terminal/xterm-host', async () => ({
  XtermHost: (await import('../../sections/terminal/__tests__/fake-xterm-host')).FakeXtermHost,
}));

const LOAD_COMMANDS = [
  'get_velune_info',
  'check_desk_update',
  'get_ghostty_info',
  'get_assistant_profiles',
  'get_workspace_cwd',
];

function topBar(): HTMLElement {
  return screen.getByRole('banner');
}

describe('initial load', () => {
  test('runs the five queries once, also under strict mode, and fills the top bar', async () => {
    const { core } = await renderApp();
    expect(core.calls.map((c) => c.cmd).sort()).toEqual([...LOAD_COMMANDS].sort());
    expect(topBar()).toHaveTextContent('Velune Deskvelune 1.4.0 · velune 可更新 → 1.5.0');
    expect(within(topBar()).getByText('Desk 更新 0.3.0')).toHaveClass('pill');
    expect(statusLine()).toBeNull();
  });

  test('a load with no update available shows neither update hint', async () => {
    await renderApp((core) => {
      core.answer('get_velune_info', { ...veluneInfo, updateAvailable: false });
      core.answer('check_desk_update', { ...deskUpdate, updateAvailable: false });
    });
    expect(topBar()).toHaveTextContent(/^Velune Deskvelune 1\.4\.0刷新$/);
    expect(within(topBar()).queryByText(/Desk 更新/)).toBeNull();
  });

  test('before it completes the page shows its placeholders and no update hint', async () => {
    const { core, user } = await renderApp((c) => void c.hold('get_workspace_cwd'));
    expect(core.callsOf('get_velune_info')).toHaveLength(1);
    expect(topBar()).toHaveTextContent(/^Velune Deskvelune …刷新$/);
    expect(screen.getByText('缺少 API Key。请在设置 → 助手 Provider 中配置。')).toHaveClass('notice');
    expect(screen.getByText('未选择工作区')).toBeInTheDocument();
    expect(screen.getByText('未配置 model')).toBeInTheDocument();

    await openSection(user, '终端');
    expect(screen.getByRole('button', { name: '用 Ghostty 打开' })).toBeDisabled();
    expect(screen.getByText('内置终端：').parentElement).toHaveTextContent('Ghostty：未安装');
  });

  test('a failure of any one query shows as a warning and stores none of the other answers', async () => {
    const { user } = await renderApp((c) => c.fail('check_desk_update', coreError.unresolvedHost));
    expect(statusLine()).toHaveTextContent(`初始化失败：${coreError.unresolvedHost}`);
    expect(statusLine()).not.toHaveClass('notice-ok');
    expect(topBar()).toHaveTextContent('velune …');
    expect(screen.getByText('未选择工作区')).toBeInTheDocument();
    await openSection(user, '状态');
    expect(screen.getByText('检测中…', { selector: 'span' })).toHaveClass('status-bad');
  });
});

describe('refresh', () => {
  test('a failed refresh keeps the records of the last successful load', async () => {
    const { core, user } = await renderApp();
    core.answer('get_velune_info', { ...veluneInfo, bundledVersion: '9.9.9' });
    core.fail('get_ghostty_info', coreError.outOfMemory);
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await settle();
    expect(statusLine()).toHaveTextContent(`刷新状态失败：${coreError.outOfMemory}`);
    expect(statusLine()).not.toHaveClass('notice-ok');
    expect(topBar()).toHaveTextContent('velune 1.4.0');
  });

  test('stays busy until all five queries have answered, then reports the first failure', async () => {
    const { core, user } = await renderApp();
    core.fail('get_velune_info', coreError.outOfMemory);
    const held = core.hold('get_assistant_profiles');
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await settle();
    expect(statusLine()).toHaveTextContent('刷新状态中…');
    await user.click(screen.getByRole('button', { name: '刷新中…' }));
    expect(core.callsOf('get_velune_info')).toHaveLength(2);

    held.resolve([]);
    await settle();
    expect(statusLine()).toHaveTextContent(`刷新状态失败：${coreError.outOfMemory}`);
    expect(screen.getByRole('button', { name: '刷新' })).toBeEnabled();
  });

  test('shows its busy caption while it runs and reports completion', async () => {
    const { core, user } = await renderApp();
    const held = core.hold('get_workspace_cwd');
    await user.click(screen.getByRole('button', { name: '刷新' }));
    expectBusy(screen.getByRole('button', { name: '刷新中…' }));
    expect(statusLine()).toHaveTextContent('刷新状态中…');
    expect(statusLine()).toHaveClass('notice', 'notice-ok');
    held.resolve('/srv/new');
    await settle();
    expect(statusLine()).toHaveTextContent('刷新状态完成');
    expect(screen.getByRole('button', { name: '刷新' })).toBeEnabled();
  });
});

describe('wrapped actions', () => {
  test('a click on 诊断 while 修复 runs does nothing, and the status line survives section changes', async () => {
    const { core, user } = await renderApp();
    await openSection(user, '状态');
    const repair = core.hold('run_velune_repair');
    await user.click(screen.getByRole('button', { name: '修复' }));
    await user.click(screen.getByRole('button', { name: '诊断' }));
    expect(core.callsOf('run_velune_doctor')).toHaveLength(0);
    expect(statusLine()).toHaveTextContent('修复 velune中…');

    await openSection(user, '助手');
    expect(statusLine()).toHaveTextContent('修复 velune中…');
    repair.resolve('repaired');
    await settle();
    expect(statusLine()).toHaveTextContent('修复 velune完成');
  });
});

describe('status colours', () => {
  test.each([
    ['诊断中…', false],
    ['保存 Provider完成', false],
    ['已打开助手 Provider 设置', false],
    ['终端输出已清空', false],
    ['保存工作区失败：拒绝访问', true],
    ['初始化失败：timeout', true],
    ['检测并更新 velune完成 (npm 错误 ignored)', true],
  ])('%s counts as an error: %s', (text, error) => {
    expect(isErrorStatus(text)).toBe(error);
  });
});

describe('navigation', () => {
  test('marks only the shown section and shows the sidebar only with the assistant', async () => {
    const { user, container } = await renderApp();
    const rail = screen.getByRole('navigation', { name: '主导航' });
    expect(within(rail).getAllByRole('button').map((b) => b.textContent)).toEqual([
      '💬助手',
      '⌨️终端',
      '⚙️设置',
      '📦状态',
    ]);
    expect(within(rail).getByRole('button', { name: '助手' })).toHaveAttribute('aria-current', 'page');
    expect(container.querySelector('aside.sidebar')).not.toBeNull();

    await openSection(user, '设置');
    expect(within(rail).getByRole('button', { name: '设置' })).toHaveClass('active');
    expect(within(rail).getByRole('button', { name: '助手' })).not.toHaveClass('active');
    expect(within(rail).getByRole('button', { name: '助手' })).not.toHaveAttribute('aria-current');
    expect(container.querySelector('aside.sidebar')).toBeNull();
  });
});
