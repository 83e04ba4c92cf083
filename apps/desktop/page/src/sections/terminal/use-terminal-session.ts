import { useCallback, useRef, useState } from 'react';
import type { XtermHost } from './xterm-host';

/** The page's belief about the embedded session, and the widget while one is open. */
export function useTerminalSession() {
  const [terminalRunning, setRunningState] = useState(false);
  // Read by the widget's input handler, which outlives renders; updated with the state itself.
  const runningRef = useRef(false);
  const terminalRef = useRef<XtermHost | null>(null);

  const setTerminalRunning = useCallback((running: boolean) => {
    runningRef.current = running;
    setRunningState(running);
  }, []);

  return { terminalRunning, setTerminalRunning, runningRef, terminalRef };
}

export type TerminalSession = ReturnType<typeof useTerminalSession>;
