// Records the core sends, with their members in the order the core writes them.

export interface VeluneInfo {
  bundledVersion: string;
  path: string;
  npmLatest: string | null;
  updateAvailable: boolean;
  installedAvailable: boolean;
  installedVersion: string | null;
  installedPath: string | null;
  activeSource: string;
}

export interface DeskUpdate {
  currentVersion: string;
  latestVersion: string | null;
  updateAvailable: boolean;
  downloadUrl: string | null;
  notes: string | null;
}

/** The CLI's two settings the desktop edits, as its files hold them. */
export interface CliSettings {
  permissionMode: string;
  browserEnabled: boolean;
}

export interface GhosttyInfo {
  available: boolean;
  path: string | null;
  launchMode: string;
}

export interface AssistantProfile {
  id: string;
  name: string;
  apiUrl: string;
  model: string;
  hasApiKey: boolean;
}

export interface SaveProfileInput {
  id?: string;
  name: string;
  apiUrl: string;
  model: string;
  apiKey?: string;
}

export interface TerminalOutput {
  stream: 'stdout' | 'stderr' | 'system' | string;
  data: string;
  /** The session that wrote it; absent from cores that do not number their sessions. */
  session?: number;
}

/** The device the embedded session runs on: a terminal of its own, or three plain pipes. */
export type TerminalMode = 'pty' | 'pipes';

export interface TerminalSize {
  cols: number;
  rows: number;
}

/** One earlier message of the conversation, sent with the next question. */
export interface ChatTurn {
  role: 'user' | 'assistant';
  content: string;
}

/** A piece of a streamed reply, tied to the request the page named. */
export interface AssistantChunk {
  request: string;
  delta: string;
}
