import { act, fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { ghosttyInfo, workspace, coreError } from '../../api/__tests__/fake-core';
import { FakeXtermHost } from '../../sections/terminal/__tests__/fake-xterm-host';
import { OUTPUT_REFUSED, READY_LINE } from '../../sections/terminal/terminal-panel';
import { expectBusy, openSection, renderApp, settle, statusLine } from './render-app';

vi.mock('../../sections/terminal/xterm-host', async () => ({
  XtermHost: (await import('../../sections/terminal/__tests__/fake-xterm-host')).FakeXtermHost,
}));

const END_NOTICE = '\r\n[velune 会话已退出]\r\n';

function widget(): FakeXtermHost {
  const host = FakeXtermHost.open;
  if (!host) throw new Error('no terminal widget is open');
  return host;
}

function button(name: string): HTMLElement {
  return screen.getByRole('button', { name });
}

function sessionStatus(): string | null {
  return screen.getByText('内置终端：').textContent;
}

async function openTerminal(prepare?: Parameters<typeof renderApp>[0]) {
  const app = await renderApp(prepare);
  await openSection(app.user, '终端');
  await settle();
  return app;
}

async function startSession(app: Awaited<ReturnType<typeof openTerminal>>) {
  await app.user.click(button('启动 velune'));
  await settle();
}

beforeEach(() => {
  FakeXtermHost.instances = [];
});

describe('terminal panel', () => {
  test('opens one widget with the ready line and drops keys typed before a session runs', async () => {
    const { core } = await openTerminal();
    expect(FakeXtermHost.instances.filter((h) => !h.disposed)).toHaveLength(1);
    expect(widget().screen).toBe(`${READY_LINE}\r\n`);
    widget().type('ls\r');
    expect(core.callsOf('write_velune_terminal')).toEqual([]);
    expect(widget().screen).toBe(`${READY_LINE}\r\n`);
    expect(sessionStatus()).toBe('内置终端：未启动');
    expect(screen.getByText('Ghostty：').textContent).toBe('Ghostty：已检测到');
  });

  test('start sends the path as typed, runs, and then passes every key on unchanged', async () => {
    const app = await openTerminal();
    const field = screen.getByPlaceholderText('工作区路径');
    await app.user.clear(field);
    await app.user.type(field, '/srv/未保存');
    await startSession(app);

    // The session's terminal starts at the widget's size.
    expect(app.core.callsOf('spawn_velune_terminal')).toEqual([{ cwd: '/srv/未保存', cols: 80, rows: 24 }]);
    expect(app.core.callsOf('set_workspace_cwd')).toEqual([]);
    expect(widget().screen).toBe('正在启动 velune…\r\n');
    expect(statusLine()).toHaveTextContent('启动 velune 终端完成');
    expect(sessionStatus()).toBe('内置终端：运行中');
    expect(button('启动 velune')).toBeDisabled();
    expect(button('停止')).toBeEnabled();

    widget().type('你');
    widget().type('\x1b[A');
    expect(app.core.callsOf('write_velune_terminal')).toEqual([{ data: '你' }, { data: '\x1b[A' }]);
  });

  test('every new size of the widget reaches the core, with or without a session', async () => {
    const app = await openTerminal();
    widget().resize(100, 30);
    await startSession(app);
    widget().resize(120, 40);
    await settle();
    expect(app.core.callsOf('resize_velune_terminal')).toEqual([
      { cols: 100, rows: 30 },
      { cols: 120, rows: 40 },
    ]);
    expect(app.core.callsOf('spawn_velune_terminal')).toEqual([{ cwd: workspace, cols: 100, rows: 30 }]);
  });

  test('the connection choice shows what is stored, is stored when changed, and returns on failure', async () => {
    const app = await openTerminal((core) => core.answer('get_velune_terminal_mode', 'pipes'));
    const choice = screen.getByLabelText('连接方式');
    expect(choice).toHaveValue('pipes');
    expect(screen.getByText(/^管道：/)).toBeInTheDocument();

    await app.user.selectOptions(choice, 'pty');
    await settle();
    expect(app.core.callsOf('set_velune_terminal_mode')).toEqual([{ mode: 'pty' }]);
    expect(choice).toHaveValue('pty');
    expect(screen.getByText(/^终端设备：/)).toBeInTheDocument();

    app.core.fail('set_velune_terminal_mode', coreError.noSpace);
    await app.user.selectOptions(choice, 'pipes');
    await settle();
    expect(choice).toHaveValue('pty');
    expect(statusLine()).toHaveTextContent(`保存终端模式失败：${coreError.noSpace}`);
    // The start itself names no mode: the core applies the stored one.
    await startSession(app);
    expect(app.core.callsOf('spawn_velune_terminal')[0]).not.toHaveProperty('mode');
  });

  test('start with an empty path field sends no cwd', async () => {
    const app = await openTerminal((core) => core.answer('get_workspace_cwd', ''));
    await startSession(app);
    expect(app.core.callsOf('spawn_velune_terminal')).toEqual([{ cols: 80, rows: 24 }]);
  });

  test('a session that ends by itself shows both closing notices and can be started again', async () => {
    const app = await openTerminal();
    await startSession(app);
    act(() => {
      app.core.emit({ stream: 'stdout', data: 'velune> ' });
      app.core.emit({ stream: 'system', data: END_NOTICE });
      app.core.emit({ stream: 'system', data: END_NOTICE });
    });

    expect(widget().screen).toBe(`正在启动 velune…\r\nvelune> ${END_NOTICE}${END_NOTICE}`);
    expect(sessionStatus()).toBe('内置终端：未启动');
    expect(button('启动 velune')).toBeEnabled();
    widget().type('x');
    expect(app.core.callsOf('write_velune_terminal')).toEqual([]);
  });

  test('an earlier session\'s late end notices do not end the session started after it', async () => {
    const app = await openTerminal((core) => core.answer('spawn_velune_terminal', 1));
    await startSession(app);
    await app.user.click(button('停止'));
    await settle();
    app.core.answer('spawn_velune_terminal', 2);
    await startSession(app);
    act(() => {
      app.core.emit({ stream: 'system', data: END_NOTICE, session: 1 });
      app.core.emit({ stream: 'stdout', data: 'velune> ', session: 2 });
      app.core.emit({ stream: 'system', data: END_NOTICE, session: 1 });
    });
    expect(widget().screen).toBe(`正在启动 velune…\r\n${END_NOTICE}velune> ${END_NOTICE}`);
    expect(sessionStatus()).toBe('内置终端：运行中');
    widget().type('x');
    expect(app.core.callsOf('write_velune_terminal')).toEqual([{ data: 'x' }]);

    act(() => app.core.emit({ stream: 'system', data: END_NOTICE, session: 2 }));
    expect(sessionStatus()).toBe('内置终端：未启动');
  });

  test('a session that ends before its start is answered is not taken as running', async () => {
    const app = await openTerminal();
    const spawning = app.core.hold('spawn_velune_terminal');
    await app.user.click(button('启动 velune'));
    act(() => {
      app.core.emit({ stream: 'system', data: END_NOTICE, session: 4 });
      app.core.emit({ stream: 'system', data: END_NOTICE, session: 4 });
    });
    spawning.resolve(4);
    await settle();
    expect(sessionStatus()).toBe('内置终端：未启动');
    expect(button('启动 velune')).toBeEnabled();
  });

  test('a refused output subscription shows as a failure in the status line and the terminal', async () => {
    await openTerminal((core) => {
      core.refuseListen = coreError.listenRefused;
    });
    expect(widget().screen).toBe(`${READY_LINE}\r\n\r\n${OUTPUT_REFUSED}${coreError.listenRefused}\r\n`);
    expect(statusLine()).toHaveTextContent(`${OUTPUT_REFUSED}${coreError.listenRefused}`);
    expect(statusLine()).not.toHaveClass('notice-ok');
  });

  test('stop keeps its caption and drops a second click; start reads 启动中… meanwhile', async () => {
    const app = await openTerminal();
    await startSession(app);
    const stopping = app.core.hold('stop_velune_terminal');
    await app.user.click(button('停止'));
    expect(button('停止')).toBeEnabled();
    expect(button('启动中…')).toBeDisabled();
    expectBusy(button('用 Ghostty 打开'));
    await app.user.click(button('停止'));
    expect(app.core.callsOf('stop_velune_terminal')).toHaveLength(1);

    stopping.resolve();
    await settle();
    expect(widget().screen).toBe('正在启动 velune…\r\n\r\n[已停止 velune 会话]\r\n');
    expect(sessionStatus()).toBe('内置终端：未启动');
    expect(statusLine()).toHaveTextContent('停止 velune 终端完成');
  });

  test.each([
    ['start', 'spawn_velune_terminal', '启动 velune', '启动 velune 终端', coreError.noSuchFile, '未启动'],
    ['stop', 'stop_velune_terminal', '停止', '停止 velune 终端', coreError.permissionDenied, '运行中'],
    ['Ghostty', 'spawn_velune_ghostty', '用 Ghostty 打开', '用 Ghostty 启动 velune', '未检测到 Ghostty', '运行中'],
  ] as const)('a failed %s reports the core error and leaves the running state alone', async (_name, cmd, caption, label, error, after) => {
    const app = await openTerminal();
    if (cmd !== 'spawn_velune_terminal') await startSession(app);
    app.core.fail(cmd, error);
    await app.user.click(button(caption));
    await settle();
    expect(statusLine()).toHaveTextContent(`${label}失败：${error}`);
    expect(statusLine()).not.toHaveClass('notice-ok');
    expect(sessionStatus()).toBe(`内置终端：${after}`);
  });

  test('a failed start leaves the starting line and the start button enabled', async () => {
    const app = await openTerminal((core) => core.fail('spawn_velune_terminal', coreError.noSuchFile));
    await startSession(app);
    expect(widget().screen).toBe('正在启动 velune…\r\n');
    expect(button('启动 velune')).toBeEnabled();
  });

  test('Ghostty starts in the typed path without touching the embedded session', async () => {
    const app = await openTerminal();
    await app.user.click(button('用 Ghostty 打开'));
    await settle();
    expect(app.core.callsOf('spawn_velune_ghostty')).toEqual([{ cwd: workspace }]);
    expect(app.core.callsOf('spawn_velune_terminal')).toEqual([]);
    expect(statusLine()).toHaveTextContent('用 Ghostty 启动 velune完成');
    expect(sessionStatus()).toBe('内置终端：未启动');
  });

  test('the Ghostty button is disabled when Ghostty is not available', async () => {
    await openTerminal((core) => core.answer('get_ghostty_info', { ...ghosttyInfo, available: false, path: null }));
    expect(button('用 Ghostty 打开')).toBeDisabled();
    expect(screen.getByText('Ghostty：').textContent).toBe('Ghostty：未安装');
  });

  test('清空 works while an action runs and replaces its status text', async () => {
    const app = await openTerminal();
    app.core.hold('spawn_velune_terminal');
    await app.user.click(button('启动 velune'));
    expect(statusLine()).toHaveTextContent('启动 velune 终端中…');
    await app.user.click(button('清空'));
    expect(widget().screen).toBe('');
    expect(statusLine()).toHaveTextContent('终端输出已清空');
  });

  test('saving the path stores the text as typed and shows what the core reports back', async () => {
    const app = await openTerminal();
    const field = screen.getByPlaceholderText('工作区路径');
    await app.user.clear(field);
    app.core.answer('get_workspace_cwd', 'C:\\Users\\u');
    await app.user.click(button('设定'));
    await settle();
    expect(app.core.callsOf('set_workspace_cwd')).toEqual([{ cwd: '' }]);
    expect(field).toHaveValue('C:\\Users\\u');
    expect(statusLine()).toHaveTextContent('保存工作区完成');
  });

  test('a failed save keeps the typed path', async () => {
    const app = await openTerminal((core) => core.fail('set_workspace_cwd', coreError.noSpace));
    const field = screen.getByPlaceholderText('工作区路径');
    await app.user.type(field, '/more');
    await app.user.click(button('设定'));
    await settle();
    expect(statusLine()).toHaveTextContent(`保存工作区失败：${coreError.noSpace}`);
    expect(field).toHaveValue(`${workspace}/more`);
    expect(app.core.callsOf('get_workspace_cwd')).toHaveLength(1);
  });

  test('leaving hides the widget, which goes on writing; returning shows all of it, never the ready line again', async () => {
    const app = await openTerminal();
    await startSession(app);
    const kept = widget();
    act(() => app.core.emit({ stream: 'stdout', data: 'tick 1\r\n' }));

    await openSection(app.user, '状态');
    await settle();
    expect(kept.disposed).toBe(false);
    expect(kept.shown).toBe(false);
    expect(kept.element.closest('[hidden]')).not.toBeNull();
    expect(app.core.listenerCount).toBe(1);
    act(() => app.core.emit({ stream: 'stdout', data: 'tick 2\r\n' }));
    await openSection(app.user, '设置');
    act(() => app.core.emit({ stream: 'stdout', data: 'tick 3\r\n' }));

    await openSection(app.user, '终端');
    await settle();
    expect(widget()).toBe(kept);
    expect(FakeXtermHost.instances.filter((host) => !host.disposed)).toHaveLength(1);
    expect(kept.shown).toBe(true);
    expect(kept.element.closest('[hidden]')).toBeNull();
    expect(kept.screen).toBe('正在启动 velune…\r\ntick 1\r\ntick 2\r\ntick 3\r\n');
    expect(sessionStatus()).toBe('内置终端：运行中');
    widget().type('q');
    expect(app.core.callsOf('write_velune_terminal')).toEqual([{ data: 'q' }]);
    expect(app.core.acked).toBe(app.core.emitted);
  });

  test('a session that ends while another section is shown reads as ended on return', async () => {
    const app = await openTerminal();
    await startSession(app);
    await openSection(app.user, '状态');
    act(() => app.core.emit({ stream: 'system', data: END_NOTICE, session: undefined }));
    await openSection(app.user, '终端');
    await settle();
    expect(widget().screen).toContain(END_NOTICE);
    expect(sessionStatus()).toBe('内置终端：未启动');
    expect(button('启动 velune')).toBeEnabled();
  });
});

describe('terminal panel with the keyboard', () => {
  test('start keeps the focus while it runs, then hands it to the terminal', async () => {
    const app = await openTerminal();
    const spawning = app.core.hold('spawn_velune_terminal');
    button('启动 velune').focus();
    await app.user.keyboard('{Enter}');
    expect(button('启动中…')).toHaveFocus();
    await app.user.keyboard('{Enter}');
    expect(app.core.callsOf('spawn_velune_terminal')).toHaveLength(1);
    spawning.resolve();
    await settle();
    expect(widget().focused).toBe(true);
  });

  test('after a stop the focus moves from the disabled stop button to start', async () => {
    const app = await openTerminal();
    await startSession(app);
    button('停止').focus();
    await app.user.keyboard('{Enter}');
    await settle();
    expect(button('停止')).toBeDisabled();
    expect(button('启动 velune')).toHaveFocus();
  });

  test('Enter in the path field saves it, but not while an input method composes', async () => {
    const app = await openTerminal();
    const field = screen.getByPlaceholderText('工作区路径');
    await app.user.type(field, '/x');
    fireEvent.keyDown(field, { key: 'Enter', keyCode: 229 });
    expect(app.core.callsOf('set_workspace_cwd')).toEqual([]);
    await app.user.type(field, '{Enter}');
    await settle();
    expect(app.core.callsOf('set_workspace_cwd')).toEqual([{ cwd: `${workspace}/x` }]);
    expect(statusLine()).toHaveTextContent('保存工作区完成');
  });

  test('Ctrl+Shift+F opens the search box; Enter searches, Escape closes it and returns to the terminal', async () => {
    const app = await openTerminal();
    act(() => widget().events.onSearchRequested?.());
    const box = screen.getByRole('searchbox', { name: '搜索终端输出' });
    expect(box).toHaveFocus();
    await app.user.type(box, 'Velune{Enter}');
    await app.user.keyboard('{Shift>}{Enter}{/Shift}');
    expect(widget().searches).toEqual([
      ['Velune', false],
      ['Velune', true],
    ]);
    expect(screen.queryByText('无匹配')).toBeNull();
    await app.user.clear(box);
    await app.user.type(box, 'nowhere{Enter}');
    expect(await screen.findByText('无匹配')).toBeInTheDocument();
    await app.user.keyboard('{Escape}');
    expect(screen.queryByRole('searchbox')).toBeNull();
    expect(widget().searchCleared).toBe(1);
    expect(widget().focused).toBe(true);
  });
});
