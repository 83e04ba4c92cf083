// What the engine and the bridge add to `window` in the scripts of this folder.

interface WebKitScriptMessageHandler {
  postMessage(message: string): Promise<unknown>;
}

// WebView2's channel to the window (chrome.webview).
interface WebView2Channel {
  postMessage(message: string): void;
  addEventListener(type: 'message', listener: (event: MessageEvent) => void): void;
}

interface Window {
  chrome?: { webview?: WebView2Channel };
  webkit?: { messageHandlers?: Record<string, WebKitScriptMessageHandler | undefined> };
  __VELUNE_DESK__?: {
    invoke(cmd: string, args?: unknown): Promise<unknown>;
    callback(fn: (envelope: unknown) => void): number;
    removeCallback(handle: number): void;
  };
  __veluneDeskDeliver?: (batch: string) => void;
}
