// Made by apps/desktop/core/cmake/generate_commands.cmake from
// apps/desktop/core/src/commands/commands.json: do not edit. After a change there,
// `cmake --build --preset dev --target command-client` rewrites this file.
import type { AssistantProfile, ChatTurn, CliSettings, DeskUpdate, GhosttyInfo, SaveProfileInput, VeluneInfo } from './types';

/** Every command with its argument object and its result. */
export interface Commands {
  get_velune_info: [Record<string, never>, VeluneInfo];
  run_velune_doctor: [Record<string, never>, string];
  run_velune_repair: [Record<string, never>, string];
  run_velune_update: [Record<string, never>, string];
  check_desk_update: [Record<string, never>, DeskUpdate];
  read_config_summary: [Record<string, never>, string];
  get_cli_settings: [Record<string, never>, CliSettings];
  update_permissions: [{ mode: string }, null];
  update_browser_enabled: [{ enabled: boolean }, null];
  /** The new session's number, or null from cores that do not number their sessions. `mode` ("pty" or "pipes") overrides the stored choice for this start; `cols` and `rows` give the terminal's first size. */
  spawn_velune_terminal: [{ cwd?: string; mode?: string; cols?: number; rows?: number }, number | null];
  write_velune_terminal: [{ data: string }, null];
  stop_velune_terminal: [Record<string, never>, null];
  /** The page's terminal has a new size: the session's terminal takes it, and so does the next start. */
  resize_velune_terminal: [{ cols: number; rows: number }, null];
  /** The stored choice of device for the next start: "pty" (also when none is stored) or "pipes". */
  get_velune_terminal_mode: [Record<string, never>, string];
  set_velune_terminal_mode: [{ mode: string }, null];
  get_ghostty_info: [Record<string, never>, GhosttyInfo];
  spawn_velune_ghostty: [{ cwd?: string }, null];
  get_assistant_profiles: [Record<string, never>, AssistantProfile[]];
  save_assistant_profile: [{ profile: SaveProfileInput }, AssistantProfile];
  /** The whole reply; its pieces come first as assistant-chunk events naming `request`. */
  assistant_chat: [{ message: string; mode: string; history?: ChatTurn[]; request?: string }, string];
  stop_assistant_chat: [{ request: string }, null];
  list_workspace_files: [{ depth?: number }, string[]];
  get_workspace_cwd: [Record<string, never>, string];
  set_workspace_cwd: [{ cwd: string }, null];
  /** The folder the user chose in the platform's chooser, or null when the chooser was closed. */
  choose_workspace_dir: [{ start?: string }, string | null];
}

export type CommandName = keyof Commands;

/** Every command, in the core's table order. */
export const commandNames = [
  'get_velune_info',
  'run_velune_doctor',
  'run_velune_repair',
  'run_velune_update',
  'check_desk_update',
  'read_config_summary',
  'get_cli_settings',
  'update_permissions',
  'update_browser_enabled',
  'spawn_velune_terminal',
  'write_velune_terminal',
  'stop_velune_terminal',
  'resize_velune_terminal',
  'get_velune_terminal_mode',
  'set_velune_terminal_mode',
  'get_ghostty_info',
  'spawn_velune_ghostty',
  'get_assistant_profiles',
  'save_assistant_profile',
  'assistant_chat',
  'stop_assistant_chat',
  'list_workspace_files',
  'get_workspace_cwd',
  'set_workspace_cwd',
  'choose_workspace_dir',
] as const satisfies readonly CommandName[];

/** What the first screen asks for as it starts; the core runs these ahead of the page. */
export const firstScreenQueries = [
  'get_velune_info',
  'check_desk_update',
  'get_cli_settings',
  'get_ghostty_info',
  'get_assistant_profiles',
  'get_workspace_cwd',
] as const satisfies readonly CommandName[];
