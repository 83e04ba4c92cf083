import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useBusyAction, type RunAction, type StatusTone } from './use-busy-action';

/** How long a success stays before it fades, and how long the fade takes. */
export const STATUS_DONE_MS = 4000;
export const STATUS_FADE_MS = 600;

/** Running and finished texts read well; any text naming a failure or an error is a warning. */
export function isErrorStatus(text: string): boolean {
  return text.includes('失败') || text.includes('错误');
}

export interface StatusLineState {
  text: string;
  tone: StatusTone;
  /** A success on its way out. */
  fading: boolean;
}

export interface PageActions {
  /** Key of the wrapped action now running, or null. */
  busyAction: string | null;
  runAction: RunAction;
  status: StatusLineState;
  /** Shows a text; one that names a failure or an error is a failure whatever the tone. */
  setStatusText: (text: string, tone?: StatusTone) => void;
}

const PageActionsContext = createContext<PageActions | null>(null);

const empty: StatusLineState = { text: '', tone: 'done', fading: false };

/**
 * Holds the status line and the one-at-a-time action wrapper for every section. A running text
 * stays while its work runs, a failure until the next text; a success fades after a few seconds.
 */
export function PageActionsProvider({ children }: { children: ReactNode }) {
  const [status, setStatus] = useState<StatusLineState>(empty);
  const setStatusText = useCallback((text: string, tone?: StatusTone) => {
    setStatus({ text, tone: isErrorStatus(text) ? 'failed' : (tone ?? 'done'), fading: false });
  }, []);
  const { busyAction, runAction } = useBusyAction(setStatusText);

  useEffect(() => {
    if (!status.text || status.tone !== 'done') return;
    const timer = status.fading
      ? setTimeout(() => setStatus((last) => (last === status ? empty : last)), STATUS_FADE_MS)
      : setTimeout(() => setStatus((last) => (last === status ? { ...last, fading: true } : last)), STATUS_DONE_MS);
    return () => clearTimeout(timer);
  }, [status]);

  const value = useMemo(() => ({ busyAction, runAction, status, setStatusText }), [busyAction, runAction, status, setStatusText]);
  return <PageActionsContext value={value}>{children}</PageActionsContext>;
}

export function usePageActions(): PageActions {
  const actions = useContext(PageActionsContext);
  if (!actions) throw new Error('usePageActions outside PageActionsProvider');
  return actions;
}
