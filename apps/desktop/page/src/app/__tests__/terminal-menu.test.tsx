import { fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeXtermHost } from '../../sections/terminal/__tests__/fake-xterm-host';
import { openSection, renderApp, settle, statusLine } from './render-app';

vi.mock('../../sections/terminal/xterm-host', async () => ({
  XtermHost: (await import('../../sections/terminal/__tests__/fake-xterm-host')).FakeXtermHost,
}));

beforeEach(() => {
  FakeXtermHost.instances = [];
});

async function openTerminal() {
  const app = await renderApp();
  await openSection(app.user, '终端');
  await settle();
  const host = FakeXtermHost.open;
  if (!host) throw new Error('no terminal widget');
  return { ...app, host };
}

function rightClick(host: FakeXtermHost) {
  const allowed = fireEvent.contextMenu(host.element, { clientX: 40, clientY: 60 });
  expect(allowed).toBe(false); // the web view's own menu does not open
  return screen.getByRole('menu', { name: '终端菜单' });
}

const items = (menu: HTMLElement) => within(menu).getAllByRole('menuitem').map((item) => item.textContent);

describe("the terminal's menu", () => {
  test('offers copy only with a selection, then paste, search and clear', async () => {
    const { host } = await openTerminal();
    expect(items(rightClick(host))).toEqual(['粘贴', '搜索', '清空']);
    fireEvent.keyDown(screen.getByRole('menu'), { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();

    host.selection = 'ls -la';
    expect(items(rightClick(host))).toEqual(['复制', '粘贴', '搜索', '清空']);
  });

  test.each([
    ['复制', (host: FakeXtermHost) => expect(host.copied).toEqual(['echo hi'])],
    ['粘贴', (host: FakeXtermHost) => expect(host.pastes).toBe(1)],
    ['搜索', () => expect(screen.getByLabelText('搜索终端输出')).toBeInTheDocument()],
    [
      '清空',
      (host: FakeXtermHost) => {
        expect(host.screen).toBe('');
        expect(statusLine()).toHaveTextContent('终端输出已清空');
      },
    ],
  ])('%s does its job and closes the menu', async (label, check) => {
    const { host, user } = await openTerminal();
    host.selection = 'echo hi';
    await user.click(within(rightClick(host)).getByRole('menuitem', { name: label }));
    await settle();
    expect(screen.queryByRole('menu')).toBeNull();
    check(host);
  });
});
