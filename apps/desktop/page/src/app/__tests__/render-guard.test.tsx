import { screen } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { openSection, renderApp, settle } from './render-app';

vi.mock('../../sections/terminal/xterm-host', async () => ({
  XtermHost: (await import('../../sections/terminal/__tests__/fake-xterm-host')).FakeXtermHost,
}));

// The status view, made to fail while `broken.status` is set.
const broken = vi.hoisted(() => ({ status: false }));
vi.mock('../../sections/status/status-view', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../sections/status/status-view')>();
  return {
    StatusView: () => {
      if (broken.status) throw new Error('状态视图坏了');
      return real.StatusView();
    },
  };
});

describe('a part that cannot be rendered', () => {
  test('a reply nested deeper than the Markdown parser can go shows as plain text, the page stays up', async () => {
    const { core, user } = await renderApp();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const deep = `${'>'.repeat(20_000)} 最深处`;
    core.answer('assistant_chat', deep);
    await user.type(screen.getByPlaceholderText('询问设置、Provider 或文件…'), '嵌套{Enter}');
    await settle();
    const reply = document.querySelector('.messages .msg.assistant:last-child')!;
    expect(reply.textContent).toBe(deep);
    expect(screen.getByRole('button', { name: '发送' })).toBeEnabled();
    expect(screen.getByRole('button', { name: '刷新' })).toBeInTheDocument();
    vi.mocked(console.error).mockRestore();
  });

  test('a failing section says so in its place; the others and the navigation still work, and it is tried again', async () => {
    const { user } = await renderApp();
    broken.status = true;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await openSection(user, '状态');
    expect(screen.getByRole('alert')).toHaveTextContent('此部分无法显示：状态视图坏了');
    await openSection(user, '设置');
    expect(screen.getByRole('radiogroup', { name: '默认权限模式' })).toBeInTheDocument();
    broken.status = false;
    await openSection(user, '状态');
    expect(screen.queryByText(/此部分无法显示/)).toBeNull();
    vi.mocked(console.error).mockRestore();
  });
});
