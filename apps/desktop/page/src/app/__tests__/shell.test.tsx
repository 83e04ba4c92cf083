import { screen, within } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { deskUpdate, ghosttyInfo, profile, veluneInfo, workspace, coreError, type FakeCore } from '../../api/__tests__/fake-core';
import { firstScreenQueries, type CommandName } from '../../api/commands';
import { isErrorStatus } from '../status-line';
import { expectBusy, openSection, renderApp, settle, statusLine } from './render-app';

vi.mock('../../sections/terminal/xterm-host', async () => ({
  XtermHost: (await import('../../sections/terminal/__tests__/fake-xterm-host')).FakeXtermHost,
}));

const LOAD_COMMANDS = firstScreenQueries;

function topBar(): HTMLElement {
  return screen.getByRole('banner');
}

describe('initial load', () => {
  test('runs the six queries once, also under strict mode, and fills the top bar', async () => {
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

  test('before any answer the page shows its placeholders and no update hint', async () => {
    const { core, user } = await renderApp((c) => LOAD_COMMANDS.forEach((cmd) => void c.hold(cmd)));
    expect(core.callsOf('get_velune_info')).toHaveLength(1);
    expect(topBar()).toHaveTextContent(/^Velune Deskvelune …刷新$/);
    expect(screen.getByText('缺少 API Key。请在设置 → 助手 Provider 中配置。')).toHaveClass('notice');
    expect(screen.getByText('未选择工作区')).toBeInTheDocument();
    expect(screen.getByText('未配置 model')).toBeInTheDocument();

    await openSection(user, '终端');
    expect(screen.getByRole('button', { name: '用 Ghostty 打开' })).toBeDisabled();
    expect(screen.getByText('内置终端：').parentElement).toHaveTextContent('Ghostty：未安装');
  });

  test('each answer and each failure shows as it arrives, before a slow one', async () => {
    let desk!: ReturnType<FakeCore['hold']>;
    const { core, user } = await renderApp((c) => {
      desk = c.hold('check_desk_update');
      c.fail('get_ghostty_info', coreError.outOfMemory);
    });
    expect(topBar()).toHaveTextContent('velune 1.4.0');
    expect(screen.getByText(workspace)).toHaveClass('pill');
    // The status line sums up once every query has answered.
    expect(statusLine()).toBeNull();
    expect(core.callsOf('check_desk_update')).toHaveLength(1);
    await openSection(user, '终端');
    expect(screen.getByText('内置终端：').parentElement).toHaveTextContent('Ghostty：检测失败');

    desk.resolve(deskUpdate);
    await settle();
    expect(statusLine()).toHaveTextContent(`初始化失败：Ghostty 检测：${coreError.outOfMemory}`);
  });

  // What a user sees with one query failing: that part says so in its own place, the rest is shown.
  test.each<[CommandName, string, string, () => void]>([
    ['check_desk_update', coreError.refused, 'Desk 更新检查', () => {
      expect(topBar()).toHaveTextContent('velune 1.4.0 · velune 可更新 → 1.5.0');
      expect(screen.getByText(workspace)).toHaveClass('pill');
      expect(screen.getByText(profile.model)).toHaveClass('pill');
    }],
    ['get_velune_info', coreError.cliFailed, 'velune 信息读取', () => {
      expect(topBar()).toHaveTextContent('velune 版本未知');
      expect(within(topBar()).getByText('版本未知')).toHaveClass('status-bad');
      expect(within(topBar()).getByText('Desk 更新 0.3.0')).toHaveClass('pill');
    }],
    ['get_workspace_cwd', coreError.permissionDenied, '工作区读取', () => {
      expect(screen.getByText('工作区未知')).toHaveClass('pill');
      expect(screen.getByText(profile.model)).toHaveClass('pill');
    }],
    ['get_assistant_profiles', coreError.outOfMemory, '助手 Provider 读取', () => {
      expect(screen.getByText('model 未知')).toHaveClass('pill');
      // Without the list the page cannot say that the key is missing.
      expect(screen.queryByText(/缺少 API Key/)).toBeNull();
      expect(screen.getByText(`助手 Provider 读取失败：${coreError.outOfMemory}`)).toHaveClass('notice');
      expect(screen.getByText(workspace)).toHaveClass('pill');
    }],
  ])('when %s fails, the status line names it and the other answers are shown', async (cmd, error, name, expectShown) => {
    await renderApp((c) => c.fail(cmd, error));
    expect(statusLine()).toHaveTextContent(`初始化失败：${name}：${error.replace('\n', ' ')}`);
    expect(statusLine()).not.toHaveClass('notice-ok');
    expectShown();
  });

  test('several failures are all named', async () => {
    await renderApp((c) => {
      c.fail('check_desk_update', coreError.refused);
      c.fail('get_ghostty_info', coreError.outOfMemory);
    });
    expect(statusLine()).toHaveTextContent(
      `初始化失败：Desk 更新检查：${coreError.refused}；Ghostty 检测：${coreError.outOfMemory}`,
    );
  });
});

describe('refresh', () => {
  test('stores what arrived; a failed part keeps its last record and says it failed', async () => {
    const { core, user } = await renderApp();
    core.answer('get_velune_info', { ...veluneInfo, bundledVersion: '9.9.9' });
    core.fail('get_ghostty_info', coreError.outOfMemory);
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await settle();
    expect(statusLine()).toHaveTextContent(`刷新状态失败：Ghostty 检测：${coreError.outOfMemory}`);
    expect(statusLine()).not.toHaveClass('notice-ok');
    expect(topBar()).toHaveTextContent('velune 9.9.9');
    await openSection(user, '终端');
    // The last answer said Ghostty is there.
    expect(screen.getByRole('button', { name: '用 Ghostty 打开' })).toBeEnabled();

    core.answer('get_ghostty_info', { ...ghosttyInfo, available: false });
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await settle();
    expect(statusLine()).toHaveTextContent('刷新状态完成');
    expect(screen.getByText('内置终端：').parentElement).toHaveTextContent('Ghostty：未安装');
  });

  test('a failed part that had no record says so instead of its placeholder', async () => {
    const { core, user } = await renderApp((c) => c.fail('get_ghostty_info', coreError.outOfMemory));
    await openSection(user, '终端');
    expect(screen.getByText('内置终端：').parentElement).toHaveTextContent('Ghostty：检测失败');
    core.answer('get_ghostty_info', ghosttyInfo);
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await settle();
    expect(screen.getByText('内置终端：').parentElement).toHaveTextContent('Ghostty：已检测到');
  });

  test('stays busy until all six queries have answered, then names every failure', async () => {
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
    expect(statusLine()).toHaveTextContent(`刷新状态失败：velune 信息读取：${coreError.outOfMemory}`);
    expect(screen.getByRole('button', { name: '刷新' })).toBeEnabled();
  });

  test('an older answer arriving after a newer one does not replace it', async () => {
    const answers: Array<(cwd: string) => void> = [];
    const { user } = await renderApp((c) =>
      c.on('get_workspace_cwd', () => new Promise((resolve) => answers.push(resolve))),
    );
    await user.click(screen.getByRole('button', { name: '刷新' }));
    expect(answers).toHaveLength(2);
    answers[1]('/srv/newer');
    await settle();
    expect(statusLine()).toHaveTextContent('刷新状态完成');
    answers[0]('/srv/older');
    await settle();
    expect(screen.getByText('/srv/newer')).toHaveClass('pill');
  });

  test('shows its busy caption while it runs and reports completion', async () => {
    const { core, user } = await renderApp();
    const held = core.hold('get_workspace_cwd');
    await user.click(screen.getByRole('button', { name: '刷新' }));
    expectBusy(screen.getByRole('button', { name: '刷新中…' }));
    expect(statusLine()).toHaveTextContent('刷新状态中…');
    // Neither success nor failure yet.
    expect(statusLine()).toHaveClass('notice', 'notice-running');
    expect(statusLine()).not.toHaveClass('notice-ok');
    held.resolve('/srv/new');
    await settle();
    expect(statusLine()).toHaveTextContent('刷新状态完成');
    expect(statusLine()).toHaveClass('notice', 'notice-ok');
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
