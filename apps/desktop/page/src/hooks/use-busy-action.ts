import { useCallback, useRef, useState } from 'react';
import { errorText } from '../api/error-text';

/**
 * Runs one wrapped action at a time, reporting it in the status line. A second action started
 * while one runs is dropped, not queued.
 */
export type RunAction = <T>(
  key: string,
  label: string,
  call: () => Promise<T>,
  onResult?: (result: T) => void | Promise<void>,
) => Promise<void>;

/** How a status text reads: work going on, work finished well, or a failure. */
export type StatusTone = 'running' | 'done' | 'failed';

export function useBusyAction(setStatusText: (text: string, tone?: StatusTone) => void): {
  busyAction: string | null;
  runAction: RunAction;
} {
  const [busyAction, setBusyAction] = useState<string | null>(null);
  // Two clicks in one event-loop turn both see the same rendered state; the ref does not.
  const busyRef = useRef<string | null>(null);

  const runAction = useCallback<RunAction>(
    async (key, label, call, onResult) => {
      if (busyRef.current !== null) return;
      busyRef.current = key;
      setBusyAction(key);
      setStatusText(`${label}中…`, 'running');
      try {
        const result = await call();
        if (onResult) await onResult(result);
        setStatusText(`${label}完成`, 'done');
      } catch (error) {
        setStatusText(`${label}失败：${errorText(error)}`, 'failed');
      } finally {
        busyRef.current = null;
        setBusyAction(null);
      }
    },
    [setStatusText],
  );

  return { busyAction, runAction };
}
