// A bridge that answers like the core: records in the core's member order, failures as plain
// strings, and terminal output through the event facility's listen/unlisten/ack operations.
import { setBridge, type EventEnvelope, type VeluneDeskBridge } from '../bridge';
import type { CommandName, Commands } from '../commands';
import type {
  AssistantProfile,
  CliSettings,
  DeskUpdate,
  GhosttyInfo,
  TerminalOutput,
  VeluneInfo,
} from '../types';

export const veluneInfo: VeluneInfo = {
  bundledVersion: '1.4.0',
  path: '/opt/velune/dist/cli.js',
  npmLatest: '1.5.0',
  updateAvailable: true,
  installedAvailable: true,
  installedVersion: '1.3.2',
  installedPath: '/usr/local/bin/velune',
  activeSource: 'Desk 捆绑',
};

export const deskUpdate: DeskUpdate = {
  currentVersion: '0.2.2',
  latestVersion: '0.3.0',
  updateAvailable: true,
  downloadUrl: 'https://downloads.example/velune-desk-0.3.0.exe',
  notes: '修复若干问题',
};

export const ghosttyInfo: GhosttyInfo = {
  available: true,
  path: '/usr/bin/ghostty',
  launchMode: '外部 Ghostty 窗口',
};

export const profile: AssistantProfile = {
  id: '6f1c2d3e-0000-4000-8000-000000000001',
  name: 'Work',
  apiUrl: 'https://llm.example/v1',
  model: 'gpt-4.1',
  hasApiKey: true,
};

export const workspace = '/home/u/proj';

export const cliSettings: CliSettings = { permissionMode: 'trustedOps', browserEnabled: false };

/**
 * Failure texts exactly as the core answers them on Linux, so that no test passes on a text the
 * core never sends.
 */
export const coreError = {
  /** The system's text for EACCES, as a failed file or process operation reports it. */
  permissionDenied: 'Permission denied',
  /** ENOENT: a missing folder or program. */
  noSuchFile: 'No such file or directory',
  /** ENOSPC: a file that could not be written. */
  noSpace: 'No space left on device',
  /** What a command that ran out of memory answers. */
  outOfMemory: 'std::bad_alloc',
  /** The HTTP client's own description of a server it could not reach. */
  unresolvedHost: 'Could not resolve host: downloads.example',
  /** The HTTP client's description of a closed port. */
  refused: 'Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn\'t connect to server',
  /** A CLI run that failed: its standard output, a line break, its standard error. */
  cliFailed: 'velune doctor: 1 problem found\nnode 16 is too old',
  /** A listen the event facility refuses. */
  listenRefused: 'invalid args `handler` for event.listen: expected a callback handle',
  notFound: (cmd: string) => `command ${cmd} not found`,
  /** The core's refusals of a workspace path that is not an existing directory. */
  workspaceMissing: (path: string) => `工作区目录不存在：${path}`,
  workspaceTilde: (path: string) => `工作区路径不会展开 ~，请填写完整路径：${path}`,
  workspaceRelative: (path: string) => `工作区路径须为完整路径：${path}`,
  /** choose_workspace_dir where no window can show the chooser. */
  noChooser: '没有窗口，无法选择文件夹',
};

type Handler = (args: Record<string, unknown>) => unknown;

export interface Held {
  resolve(value?: unknown): void;
  /** Rejects like the core: with the error text itself. */
  reject(text: string): void;
}

interface Listener {
  event: string;
  handler: number;
  acknowledges: boolean;
}

export class FakeCore implements VeluneDeskBridge {
  readonly calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  acked = 0;
  emitted = 0;
  /** When set, the event facility refuses every listen with this text. */
  refuseListen: string | null = null;
  /** When set, a listen takes effect at once but is answered only once this settles. */
  listenGate: Promise<unknown> | null = null;
  private readonly handlers = new Map<string, Handler>();
  private readonly callbacks = new Map<number, (envelope: EventEnvelope) => void>();
  private readonly listeners = new Map<number, Listener>();
  private nextHandle = 1;
  private nextListener = 1;

  constructor() {
    // One answer for every command of the core's table: a command added there needs one here.
    const answers: { [K in CommandName]: Commands[K][1] } = {
      get_velune_info: veluneInfo,
      run_velune_doctor: 'doctor: all good',
      run_velune_repair: 'repair: done',
      run_velune_update: 'update: up to date',
      check_desk_update: deskUpdate,
      read_config_summary: 'permissions.defaultMode: default',
      get_cli_settings: cliSettings,
      update_permissions: null,
      update_browser_enabled: null,
      spawn_velune_terminal: null,
      write_velune_terminal: null,
      stop_velune_terminal: null,
      resize_velune_terminal: null,
      get_velune_terminal_mode: 'pty',
      set_velune_terminal_mode: null,
      get_ghostty_info: ghosttyInfo,
      spawn_velune_ghostty: null,
      get_assistant_profiles: [profile],
      save_assistant_profile: profile,
      assistant_chat: '好的',
      stop_assistant_chat: null,
      list_workspace_files: ['src', 'src/main.ts', 'README.md'],
      get_workspace_cwd: workspace,
      set_workspace_cwd: null,
      choose_workspace_dir: null,
    };
    for (const [cmd, value] of Object.entries(answers)) this.answer(cmd as CommandName, value);
  }

  /** Every later call of `cmd` succeeds with `value`. */
  answer(cmd: CommandName, value: unknown): void {
    this.handlers.set(cmd, () => structuredClone(value));
  }

  /** Every later call of `cmd` fails with `text`. */
  fail(cmd: CommandName, text: string): void {
    this.handlers.set(cmd, () => {
      throw text;
    });
  }

  on(cmd: CommandName, handler: Handler): void {
    this.handlers.set(cmd, handler);
  }

  /** Later calls of `cmd` wait until the test settles them. */
  hold(cmd: CommandName): Held {
    let settle!: { resolve: (v: unknown) => void; reject: (e: unknown) => void };
    const gate = new Promise((resolve, reject) => {
      settle = { resolve, reject };
    });
    this.handlers.set(cmd, () => gate);
    return { resolve: (value = null) => settle.resolve(value), reject: (text) => settle.reject(text) };
  }

  callsOf(cmd: string): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    switch (cmd) {
      case 'event.listen': {
        if (this.refuseListen !== null) return Promise.reject(this.refuseListen);
        const id = this.nextListener++;
        this.listeners.set(id, {
          event: args.event as string,
          handler: args.handler as number,
          acknowledges: args.acknowledges === true,
        });
        return this.listenGate ? this.listenGate.then(() => id) : Promise.resolve(id);
      }
      case 'event.unlisten':
        this.listeners.delete(args.listener as number);
        return Promise.resolve(null);
      case 'event.ack':
        this.acked += args.bytes as number;
        return Promise.resolve(null);
    }
    const handler = this.handlers.get(cmd);
    if (!handler) return Promise.reject(coreError.notFound(cmd));
    return new Promise((resolve) => resolve(handler(args)));
  }

  callback(fn: (envelope: EventEnvelope) => void): number {
    const handle = this.nextHandle++;
    this.callbacks.set(handle, fn);
    return handle;
  }

  removeCallback(handle: number): void {
    this.callbacks.delete(handle);
  }

  get listenerCount(): number {
    return this.listeners.size;
  }

  /** Emits one event that no one acknowledges (the chat's pieces) to every listener of `event`. */
  emitPlain(event: string, payload: unknown): void {
    for (const [id, listener] of this.listeners) {
      if (listener.event !== event) continue;
      this.callbacks.get(listener.handler)?.({ event, listener: id, handler: listener.handler, payload, size: 0 });
    }
  }

  /** Listeners of `event` now. */
  listening(event: string): number {
    return [...this.listeners.values()].filter((l) => l.event === event).length;
  }

  /** Emits one `terminal-output` event to every listener, charged to each by its UTF-8 size (summed in `emitted`). */
  emit(payload: TerminalOutput): void {
    const size = new TextEncoder().encode(payload.data).length;
    for (const [id, listener] of this.listeners) {
      if (listener.event !== 'terminal-output') continue;
      this.emitted += size;
      this.callbacks.get(listener.handler)?.({
        event: listener.event,
        listener: id,
        handler: listener.handler,
        payload,
        size,
      });
    }
  }
}

export function installFakeCore(): FakeCore {
  const core = new FakeCore();
  setBridge(core);
  return core;
}
