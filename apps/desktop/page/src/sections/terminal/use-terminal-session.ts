import { useCallback, useRef, useState } from 'react';
import type { XtermHost } from './xterm-host';

/** The page's belief about the embedded session, and the widget while one is open. */
export function useTerminalSession() {
  const [terminalRunning, setRunningState] = useState(false);
  // Read by the widget's input handler, which outlives renders; updated with the state itself.
  const runningRef = useRef(false);
  const terminalRef = useRef<XtermHost | null>(null);
  // The number of the session the page started last, and the highest number whose end it has
  // seen: an earlier session's end notice can arrive after a newer session has started.
  const currentRef = useRef<number | null>(null);
  const endedRef = useRef(0);

  const setTerminalRunning = useCallback((running: boolean) => {
    runningRef.current = running;
    setRunningState(running);
  }, []);

  /** The start succeeded; a session that ended before its start was answered stays ended. */
  const sessionStarted = useCallback(
    (session: number | null) => {
      const numbered = typeof session === 'number';
      currentRef.current = numbered ? session : null;
      setTerminalRunning(!numbered || session > endedRef.current);
    },
    [setTerminalRunning],
  );

  /** An end notice: it ends the running session unless it names an earlier one. */
  const sessionEnded = useCallback(
    (session: number | undefined) => {
      if (typeof session !== 'number') {
        setTerminalRunning(false);
        return;
      }
      endedRef.current = Math.max(endedRef.current, session);
      const current = currentRef.current;
      if (current === null || session >= current) setTerminalRunning(false);
    },
    [setTerminalRunning],
  );

  return { terminalRunning, setTerminalRunning, sessionStarted, sessionEnded, runningRef, terminalRef };
}

export type TerminalSession = ReturnType<typeof useTerminalSession>;
