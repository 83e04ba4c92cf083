import { describe, expect, test, vi } from 'vitest';
import { commandNames, firstScreenQueries, type CommandName } from '../commands';
import { deskApi } from '../desk-api';
import { failureText, loadDeskData } from '../load-desk-data';
// The description both the core's table and commands.ts are made from.
import descriptionText from '../../../../core/src/commands/commands.json?raw';
import { cliSettings, deskUpdate, ghosttyInfo, installFakeCore, profile, veluneInfo, coreError } from './fake-core';

interface Described {
  name: string;
  args: Array<{ key: string; kind: string }>;
  firstScreen?: boolean;
}
const described = (JSON.parse(descriptionText) as { commands: Described[] }).commands;

const methodName = (cmd: string) => cmd.replace(/_([a-z])/g, (_match, letter: string) => letter.toUpperCase());

/** For each command: the method's arguments and the argument object it must send. */
const sent: Record<CommandName, Array<[unknown[], Record<string, unknown>]>> = {
  get_velune_info: [[[], {}]],
  run_velune_doctor: [[[], {}]],
  run_velune_repair: [[[], {}]],
  run_velune_update: [[[], {}]],
  check_desk_update: [[[], {}]],
  read_config_summary: [[[], {}]],
  get_cli_settings: [[[], {}]],
  update_permissions: [[['trustedOps'], { mode: 'trustedOps' }]],
  update_browser_enabled: [[[false], { enabled: false }]],
  spawn_velune_terminal: [
    [['/srv/a b'], { cwd: '/srv/a b' }],
    [[''], {}],
    [['', { cols: 100, rows: 30 }], { cols: 100, rows: 30 }],
  ],
  write_velune_terminal: [[['ls\r'], { data: 'ls\r' }]],
  stop_velune_terminal: [[[], {}]],
  resize_velune_terminal: [[[{ cols: 90, rows: 20 }], { cols: 90, rows: 20 }]],
  get_velune_terminal_mode: [[[], {}]],
  set_velune_terminal_mode: [[['pipes'], { mode: 'pipes' }]],
  get_ghostty_info: [[[], {}]],
  spawn_velune_ghostty: [
    [['/srv/x'], { cwd: '/srv/x' }],
    [[''], {}],
  ],
  get_assistant_profiles: [[[], {}]],
  save_assistant_profile: [
    [[{ id: 'p-1', name: 'N', apiUrl: 'https://u/v1', model: 'm', apiKey: '' }],
      { profile: { id: 'p-1', name: 'N', apiUrl: 'https://u/v1', model: 'm', apiKey: '' } }],
  ],
  assistant_chat: [
    [['你好', 'agent'], { message: '你好', mode: 'agent' }],
    [['你好', 'chat', [], 'r1'], { message: '你好', mode: 'chat', request: 'r1' }],
    [
      ['再问', 'chat', [{ role: 'user', content: '问' }, { role: 'assistant', content: '答' }], 'r2'],
      {
        message: '再问',
        mode: 'chat',
        history: [
          { role: 'user', content: '问' },
          { role: 'assistant', content: '答' },
        ],
        request: 'r2',
      },
    ],
  ],
  stop_assistant_chat: [[['r1'], { request: 'r1' }]],
  list_workspace_files: [
    [[2], { depth: 2 }],
    [[], {}],
  ],
  get_workspace_cwd: [[[], {}]],
  set_workspace_cwd: [[[''], { cwd: '' }]],
  choose_workspace_dir: [
    [['/home/u'], { start: '/home/u' }],
    [[''], {}],
  ],
};

describe('the command list', () => {
  test('commands.ts lists the described commands in their order, with the same first screen', () => {
    expect(commandNames).toEqual(described.map((c) => c.name));
    expect(firstScreenQueries).toEqual(described.filter((c) => c.firstScreen).map((c) => c.name));
  });

  test('each method sends only keys its command takes', () => {
    for (const command of described) {
      const keys = command.args.map((arg) => arg.key);
      for (const [, args] of sent[command.name as CommandName]) {
        expect(keys).toEqual(expect.arrayContaining(Object.keys(args)));
      }
    }
  });
});

describe('deskApi', () => {
  test.each(commandNames.flatMap((cmd) => sent[cmd].map(([args, body]) => [methodName(cmd), args, cmd, body] as const)))(
    '%s(%j) makes one call of %s with %j',
    async (method, args, cmd, body) => {
      const core = installFakeCore();
      const call = (deskApi as unknown as Record<string, ((...a: unknown[]) => Promise<unknown>) | undefined>)[method];
      expect(call).toBeTypeOf('function');
      await call!(...args);
      expect(core.calls).toEqual([{ cmd, args: body }]);
    },
  );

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
    expect(core.callsOf('event.listen')).toEqual([
      { event: 'terminal-output', handler: expect.any(Number), acknowledges: true },
    ]);

    core.emit({ stream: 'stdout', data: '中文\r\n' });
    expect(seen).toEqual([[{ stream: 'stdout', data: '中文\r\n' }, 8]]);
    expect(core.callsOf('event.ack')).toEqual([{ listener: 1, bytes: 8 }]);

    await unsubscribe();
    expect(core.callsOf('event.unlisten')).toEqual([{ event: 'terminal-output', listener: 1 }]);
    core.emit({ stream: 'stdout', data: 'late' });
    expect(seen).toHaveLength(1);
  });
});

describe('loadDeskData', () => {
  function recording() {
    const stored: Array<[string, unknown]> = [];
    return { stored, store: (part: string, value: unknown) => void stored.push([part, value]) };
  }

  test('starts all six queries at once and hands over each answer as it arrives', async () => {
    const core = installFakeCore();
    const held = core.hold('get_workspace_cwd');
    const { stored, store } = recording();
    const loading = loadDeskData(store);
    await Promise.resolve();
    expect(core.calls.map((c) => c.cmd).sort()).toEqual(
      ['check_desk_update', 'get_assistant_profiles', 'get_cli_settings', 'get_ghostty_info', 'get_velune_info', 'get_workspace_cwd'],
    );
    await vi.waitFor(() => expect(stored).toHaveLength(5));
    expect(Object.fromEntries(stored)).toEqual({
      veluneInfo,
      deskUpdate,
      ghosttyInfo,
      profileList: [profile],
      cliSettings,
    });
    held.resolve('D:\\work');
    expect(await loading).toEqual([]);
    expect(stored.at(-1)).toEqual(['workspaceCwd', 'D:\\work']);
  });

  // The core makes these answers while the window starts; it keeps them for calls without arguments.
  test('asks, without arguments, exactly what the core prepares ahead', async () => {
    const prepared: string[] = [...firstScreenQueries];
    const core = installFakeCore();
    await loadDeskData(() => undefined);
    expect(core.calls.map((c) => c.cmd).sort()).toEqual(prepared.sort());
    expect(core.calls.map((c) => c.args)).toEqual(prepared.map(() => ({})));
  });

  test('keeps every answer that arrived and names each failure in query order', async () => {
    const core = installFakeCore();
    core.fail('get_workspace_cwd', coreError.permissionDenied);
    core.fail('check_desk_update', coreError.refused);
    const { stored, store } = recording();
    const failures = await loadDeskData(store);
    expect(failures).toEqual([
      { part: 'deskUpdate', error: coreError.refused },
      { part: 'workspaceCwd', error: coreError.permissionDenied },
    ]);
    expect(stored.map(([part]) => part).sort()).toEqual(['cliSettings', 'ghosttyInfo', 'profileList', 'veluneInfo']);
    expect(failureText(failures)).toBe(
      `Desk 更新检查：${coreError.refused}；工作区读取：${coreError.permissionDenied}`,
    );
  });

  test('asks only the parts it is given', async () => {
    const core = installFakeCore();
    const { stored, store } = recording();
    expect(await loadDeskData(store, ['cliSettings'])).toEqual([]);
    expect(core.calls.map((c) => c.cmd)).toEqual(['get_cli_settings']);
    expect(stored).toEqual([['cliSettings', cliSettings]]);
  });
});
