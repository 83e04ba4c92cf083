import { describe, expect, test } from 'vitest';
import { deskApi } from '../desk-api';
import { loadDeskData } from '../load-desk-data';
// The core's list, read as text at build time.
import coreContext from '../../../../core/src/shell/bridge/app_context.hpp?raw';
import { deskUpdate, ghosttyInfo, installFakeCore, profile, veluneInfo, coreError } from './fake-core';

describe('deskApi', () => {
  test.each([
    ['getVeluneInfo', [], 'get_velune_info', {}],
    ['runVeluneDoctor', [], 'run_velune_doctor', {}],
    ['runVeluneRepair', [], 'run_velune_repair', {}],
    ['runVeluneUpdate', [], 'run_velune_update', {}],
    ['checkDeskUpdate', [], 'check_desk_update', {}],
    ['readConfigSummary', [], 'read_config_summary', {}],
    ['updatePermissions', ['trustedOps'], 'update_permissions', { mode: 'trustedOps' }],
    ['updateBrowserEnabled', [false], 'update_browser_enabled', { enabled: false }],
    ['spawnVeluneTerminal', ['/srv/a b'], 'spawn_velune_terminal', { cwd: '/srv/a b' }],
    ['spawnVeluneTerminal', [''], 'spawn_velune_terminal', {}],
    ['writeVeluneTerminal', ['ls\r'], 'write_velune_terminal', { data: 'ls\r' }],
    ['stopVeluneTerminal', [], 'stop_velune_terminal', {}],
    ['getGhosttyInfo', [], 'get_ghostty_info', {}],
    ['spawnVeluneGhostty', ['/srv/x'], 'spawn_velune_ghostty', { cwd: '/srv/x' }],
    ['spawnVeluneGhostty', [''], 'spawn_velune_ghostty', {}],
    ['getAssistantProfiles', [], 'get_assistant_profiles', {}],
    ['assistantChat', ['你好', 'agent'], 'assistant_chat', { message: '你好', mode: 'agent' }],
    ['listWorkspaceFiles', [2], 'list_workspace_files', { depth: 2 }],
    ['getWorkspaceCwd', [], 'get_workspace_cwd', {}],
    ['setWorkspaceCwd', [''], 'set_workspace_cwd', { cwd: '' }],
  ] as const)('%s(%j) makes one call of %s with %j', async (method, args, cmd, sent) => {
    const core = installFakeCore();
    await (deskApi[method] as (...a: unknown[]) => Promise<unknown>)(...args);
    expect(core.calls).toEqual([{ cmd, args: sent }]);
  });

  test.each([
    ['a new profile leaves out its id and sends an empty key as typed', '', ''],
    ['an existing profile sends its id and the typed key', 'p-1', 'sk-new'],
  ])('saveAssistantProfile: %s', async (_name, id, apiKey) => {
    const core = installFakeCore();
    await deskApi.saveAssistantProfile({ id, name: 'N', apiUrl: 'https://u/v1', model: 'm', apiKey });
    const expected = { name: 'N', apiUrl: 'https://u/v1', model: 'm', apiKey };
    expect(core.callsOf('save_assistant_profile')).toEqual([{ profile: id ? { id, ...expected } : expected }]);
  });

  test('rejects with the core error text itself', async () => {
    const core = installFakeCore();
    core.fail('set_workspace_cwd', coreError.permissionDenied);
    await expect(deskApi.setWorkspaceCwd('/x')).rejects.toBe(coreError.permissionDenied);
  });

  test('terminal output: listens with acknowledgement, passes payload and size, unsubscribes in order', async () => {
    const core = installFakeCore();
    const seen: Array<[unknown, number]> = [];
    const unsubscribe = await deskApi.onTerminalOutput((payload, size, ack) => {
      seen.push([payload, size]);
      ack(size);
    });
    expect(core.callsOf('plugin:event|listen')).toEqual([
      { event: 'terminal-output', target: { kind: 'Any' }, handler: expect.any(Number), acknowledges: true },
    ]);

    core.emit({ stream: 'stdout', data: '中文\r\n' });
    expect(seen).toEqual([[{ stream: 'stdout', data: '中文\r\n' }, 8]]);
    expect(core.callsOf('plugin:event|ack')).toEqual([{ eventId: 1, bytes: 8 }]);

    await unsubscribe();
    expect(core.callsOf('plugin:event|unlisten')).toEqual([{ event: 'terminal-output', eventId: 1 }]);
    core.emit({ stream: 'stdout', data: 'late' });
    expect(seen).toHaveLength(1);
  });
});

describe('loadDeskData', () => {
  test('starts all five queries at once and returns the records as received', async () => {
    const core = installFakeCore();
    const held = core.hold('get_workspace_cwd');
    const loading = loadDeskData();
    await Promise.resolve();
    expect(core.calls.map((c) => c.cmd).sort()).toEqual(
      ['check_desk_update', 'get_assistant_profiles', 'get_ghostty_info', 'get_velune_info', 'get_workspace_cwd'],
    );
    held.resolve('D:\\work');
    expect(await loading).toEqual({
      veluneInfo,
      deskUpdate,
      ghosttyInfo,
      profileList: [profile],
      workspaceCwd: 'D:\\work',
    });
  });

  // The core makes these answers while the window starts; it keeps them for calls without arguments.
  test('asks, without arguments, exactly what the core prepares ahead', async () => {
    const list = /kFirstScreenQueries\{([^}]*)\}/.exec(coreContext)?.[1] ?? '';
    const prepared = [...list.matchAll(/"([a-z_]+)"/g)].map((match) => match[1]);
    const core = installFakeCore();
    await loadDeskData();
    expect(core.calls.map((c) => c.cmd).sort()).toEqual(prepared.sort());
    expect(core.calls.map((c) => c.args)).toEqual(prepared.map(() => ({})));
  });

  test('fails with the failure of any one query', async () => {
    const core = installFakeCore();
    core.fail('check_desk_update', coreError.unresolvedHost);
    await expect(loadDeskData()).rejects.toBe(coreError.unresolvedHost);
  });
});
