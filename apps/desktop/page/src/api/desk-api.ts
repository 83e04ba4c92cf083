// The one typed command client: each method is one invoke of the command of the same name.
import { listen, type Acknowledge, type Unlisten, bridge } from './bridge';
import type { CommandName, Commands } from './commands';
import type {
  AssistantChunk,
  ChatTurn,
  SaveProfileInput,
  TerminalMode,
  TerminalOutput,
  TerminalSize,
} from './types';

export type { CommandName, Commands } from './commands';

/** get_velune_info -> getVeluneInfo */
type MethodName<S extends string> = S extends `${infer Head}_${infer Tail}`
  ? `${Head}${Capitalize<MethodName<Tail>>}`
  : S;

/** One method per command, named after it, answering with the command's result. */
type CommandMethods = {
  [K in CommandName as MethodName<K>]: (...args: never[]) => Promise<Commands[K][1]>;
};

function call<K extends keyof Commands>(cmd: K, args: Commands[K][0]): Promise<Commands[K][1]> {
  return bridge().invoke(cmd, args) as Promise<Commands[K][1]>;
}

/** Leaves out a key whose value is not given, so the core sees the argument as absent. */
function optionalCwd(cwd?: string): { cwd?: string } {
  return cwd ? { cwd } : {};
}

export const deskApi = {
  getVeluneInfo: () => call('get_velune_info', {}),
  runVeluneDoctor: () => call('run_velune_doctor', {}),
  runVeluneRepair: () => call('run_velune_repair', {}),
  runVeluneUpdate: () => call('run_velune_update', {}),
  checkDeskUpdate: () => call('check_desk_update', {}),
  readConfigSummary: () => call('read_config_summary', {}),
  getCliSettings: () => call('get_cli_settings', {}),
  updatePermissions: (mode: string) => call('update_permissions', { mode }),
  updateBrowserEnabled: (enabled: boolean) => call('update_browser_enabled', { enabled }),
  /** Starts on the stored device, with a terminal of `size` when the widget has one. */
  spawnVeluneTerminal: (cwd?: string, size?: TerminalSize) =>
    call('spawn_velune_terminal', { ...optionalCwd(cwd), ...(size ? { cols: size.cols, rows: size.rows } : {}) }),
  writeVeluneTerminal: (data: string) => call('write_velune_terminal', { data }),
  stopVeluneTerminal: () => call('stop_velune_terminal', {}),
  resizeVeluneTerminal: (size: TerminalSize) =>
    call('resize_velune_terminal', { cols: size.cols, rows: size.rows }),
  getVeluneTerminalMode: () => call('get_velune_terminal_mode', {}),
  setVeluneTerminalMode: (mode: TerminalMode) => call('set_velune_terminal_mode', { mode }),
  getGhosttyInfo: () => call('get_ghostty_info', {}),
  spawnVeluneGhostty: (cwd?: string) => call('spawn_velune_ghostty', optionalCwd(cwd)),
  getAssistantProfiles: () => call('get_assistant_profiles', {}),
  saveAssistantProfile: (profile: SaveProfileInput) => {
    const sent: SaveProfileInput = { ...profile };
    if (!sent.id) delete sent.id;
    return call('save_assistant_profile', { profile: sent });
  },
  assistantChat: (message: string, mode: string, history?: ChatTurn[], request?: string) =>
    call('assistant_chat', {
      message,
      mode,
      ...(history && history.length > 0 ? { history } : {}),
      ...(request ? { request } : {}),
    }),
  stopAssistantChat: (request: string) => call('stop_assistant_chat', { request }),
  listWorkspaceFiles: (depth?: number) =>
    call('list_workspace_files', depth === undefined ? {} : { depth }),
  getWorkspaceCwd: () => call('get_workspace_cwd', {}),
  setWorkspaceCwd: (cwd: string) => call('set_workspace_cwd', { cwd }),
  /** Opens the system's folder chooser at `start`; null when the user closed it. */
  chooseWorkspaceDir: (start?: string) => call('choose_workspace_dir', start ? { start } : {}),
  /**
   * Terminal output. The handler receives each payload and an `ack` to call with the payload's
   * size once it has been shown; the shell paces a flooding child by it.
   */
  onTerminalOutput: (
    handler: (payload: TerminalOutput, size: number, ack: Acknowledge) => void,
  ): Promise<Unlisten> =>
    listen<TerminalOutput>(
      'terminal-output',
      (payload, envelope, ack) => handler(payload, envelope.size, ack),
      { acknowledges: true },
    ),
  /** Pieces of streamed replies, of every request; the handler keeps those of its own. */
  onAssistantChunk: (handler: (chunk: AssistantChunk) => void): Promise<Unlisten> =>
    listen<AssistantChunk>('assistant-chunk', (payload) => handler(payload)),
} satisfies CommandMethods & { onTerminalOutput: unknown; onAssistantChunk: unknown };

export type DeskApi = typeof deskApi;
