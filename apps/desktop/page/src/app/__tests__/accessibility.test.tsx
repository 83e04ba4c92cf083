import { screen, within } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { coreError } from '../../api/__tests__/fake-core';
import { openSection, renderApp, settle } from './render-app';

vi.mock('../../sections/terminal/xterm-host', async () => ({
  XtermHost: (await import('../../sections/terminal/__tests__/fake-xterm-host')).FakeXtermHost,
}));

describe('what a screen reader is told', () => {
  test('the status line is a live region that is there before its first text', async () => {
    const { core, user } = await renderApp();
    const region = screen.getByRole('status');
    expect(region).toBeEmptyDOMElement();
    core.fail('read_config_summary', coreError.outOfMemory);
    await user.click(screen.getByRole('button', { name: '读取配置摘要' }));
    await settle();
    expect(screen.getByRole('status')).toBe(region);
    expect(region).toHaveTextContent(`读取配置摘要失败：${coreError.outOfMemory}`);
  });

  test('the chat is a named log, the mode buttons say which is on, the composer has a name', async () => {
    const { user } = await renderApp();
    const log = screen.getByRole('log', { name: '对话消息' });
    await user.type(screen.getByRole('textbox', { name: '给助手的消息' }), 'hi{Enter}');
    await settle();
    expect(within(log).getByText('好的')).toBeInTheDocument();
    // Each message says who speaks.
    expect(within(log).getAllByRole('article').map((m) => [m.getAttribute('aria-label'), m.textContent])).toEqual([
      ['你的消息', 'hi'],
      ['助手的回复', '好的'],
    ]);
    expect(screen.getByRole('button', { name: 'Chat' })).toHaveAttribute('aria-pressed', 'true');
    await user.click(screen.getByRole('button', { name: 'Agent' }));
    expect(screen.getByRole('button', { name: 'Chat' })).toHaveAttribute('aria-pressed', 'false');
    expect(screen.getByRole('button', { name: 'Agent' })).toHaveAttribute('aria-pressed', 'true');
  });

  test('the rail reads labels only and marks the shown section; settings mark the shown tab', async () => {
    const { user } = await renderApp();
    const rail = screen.getByRole('navigation', { name: '主导航' });
    expect(within(rail).getAllByRole('button').map((b) => b.textContent)).toEqual([
      '💬助手',
      '⌨️终端',
      '⚙️设置',
      '📦状态',
    ]);
    expect(within(rail).getByRole('button', { name: '设置' })).not.toHaveAttribute('aria-current');
    await openSection(user, '设置');
    expect(within(rail).getByRole('button', { name: '设置' })).toHaveAttribute('aria-current', 'page');

    const tabs = screen.getByRole('navigation', { name: '设置分类' });
    expect(within(tabs).getByRole('button', { name: '权限' })).toHaveAttribute('aria-current', 'true');
    await user.click(within(tabs).getByRole('button', { name: '助手 Provider' }));
    expect(within(tabs).getByRole('button', { name: '权限' })).not.toHaveAttribute('aria-current');
    expect(within(tabs).getByRole('button', { name: '助手 Provider' })).toHaveAttribute('aria-current', 'true');
    for (const name of ['名称', 'API URL', 'Model']) expect(screen.getByRole('textbox', { name })).toBeInTheDocument();
    expect(screen.getByLabelText('API Key')).toHaveAttribute('type', 'password');
  });

  test('the workspace path field has a name of its own', async () => {
    const { user } = await renderApp();
    await openSection(user, '终端');
    expect(screen.getByRole('textbox', { name: '工作区路径' })).toBeInTheDocument();
  });
});
