// What the engine and the bridge add to `window` in the scripts of this folder.

interface WebKitScriptMessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface Window {
  webkit?: { messageHandlers?: Record<string, WebKitScriptMessageHandler | undefined> };
  __VELUNE_DESK__?: {
    invoke(cmd: string, args?: unknown): Promise<unknown>;
    callback(fn: (envelope: unknown) => void): number;
    removeCallback(handle: number): void;
  };
  __veluneDeskDeliver?: (batch: string) => void;
}
