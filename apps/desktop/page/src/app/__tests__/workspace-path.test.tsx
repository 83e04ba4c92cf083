import { screen } from '@testing-library/react';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { coreError, workspace, type FakeCore } from '../../api/__tests__/fake-core';
import { FakeXtermHost } from '../../sections/terminal/__tests__/fake-xterm-host';
import { openSection, renderApp, settle, statusLine } from './render-app';

vi.mock('../../sections/terminal/xterm-host', async () => ({
  XtermHost: (await import('../../sections/terminal/__tests__/fake-xterm-host')).FakeXtermHost,
}));

beforeEach(() => {
  FakeXtermHost.instances = [];
});

async function openTerminal(prepare?: Parameters<typeof renderApp>[0]) {
  const app = await renderApp(prepare);
  await openSection(app.user, '终端');
  await settle();
  return { ...app, field: screen.getByPlaceholderText('工作区路径') };
}

describe('the workspace path field', () => {
  test.each([
    ['a missing directory', '/srv/none', coreError.workspaceMissing('/srv/none')],
    ['a path starting with ~', '~/proj', coreError.workspaceTilde('~/proj')],
    ['a relative path', 'proj', coreError.workspaceRelative('proj')],
  ])('%s: the core refuses it at once, the reason shows as a failure, the typed text stays', async (_what, typed, refusal) => {
    const app = await openTerminal((core) => core.fail('set_workspace_cwd', refusal));
    await app.user.clear(app.field);
    await app.user.type(app.field, typed);
    await app.user.click(screen.getByRole('button', { name: '设定' }));
    await settle();
    expect(app.core.callsOf('set_workspace_cwd')).toEqual([{ cwd: typed }]);
    expect(statusLine()).toHaveTextContent(`保存工作区失败：${refusal}`);
    expect(statusLine()).not.toHaveClass('notice-ok');
    expect(app.field).toHaveValue(typed);
  });

  test('选择文件夹… opens the chooser at the typed path and saves what was chosen', async () => {
    const chosen = '/home/u/新项目';
    const app = await openTerminal((core) => {
      core.answer('choose_workspace_dir', chosen);
      core.on('set_workspace_cwd', ({ cwd }) => void core.answer('get_workspace_cwd', cwd));
    });
    await app.user.click(screen.getByRole('button', { name: '选择文件夹…' }));
    await settle();
    expect(app.core.callsOf('choose_workspace_dir')).toEqual([{ start: workspace }]);
    expect(app.core.callsOf('set_workspace_cwd')).toEqual([{ cwd: chosen }]);
    expect(app.field).toHaveValue(chosen);
    expect(statusLine()).toHaveTextContent('保存工作区完成');
  });

  test.each([
    ['closed without a choice', (core: FakeCore) => core.answer('choose_workspace_dir', null), null],
    ['with no window to show it', (core: FakeCore) => core.fail('choose_workspace_dir', coreError.noChooser), `选择文件夹失败：${coreError.noChooser}`],
  ])('a chooser %s saves nothing', async (_what, prepare, status) => {
    const app = await openTerminal(prepare);
    await app.user.type(app.field, '/x');
    await app.user.click(screen.getByRole('button', { name: '选择文件夹…' }));
    await settle();
    expect(app.core.callsOf('set_workspace_cwd')).toEqual([]);
    expect(app.field).toHaveValue(`${workspace}/x`);
    if (status === null) expect(statusLine()).toBeNull();
    else expect(statusLine()).toHaveTextContent(status);
  });
});
