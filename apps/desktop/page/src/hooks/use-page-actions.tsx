import { createContext, useContext, useMemo, useState, type ReactNode } from 'react';
import { useBusyAction, type RunAction } from './use-busy-action';

export interface PageActions {
  /** Key of the wrapped action now running, or null. */
  busyAction: string | null;
  runAction: RunAction;
  /** The status line's text; each text stays until the next one replaces it. */
  statusText: string;
  setStatusText: (text: string) => void;
}

const PageActionsContext = createContext<PageActions | null>(null);

/** Holds the status line and the one-at-a-time action wrapper for every section. */
export function PageActionsProvider({ children }: { children: ReactNode }) {
  const [statusText, setStatusText] = useState('');
  const { busyAction, runAction } = useBusyAction(setStatusText);
  const value = useMemo(
    () => ({ busyAction, runAction, statusText, setStatusText }),
    [busyAction, runAction, statusText],
  );
  return <PageActionsContext value={value}>{children}</PageActionsContext>;
}

export function usePageActions(): PageActions {
  const actions = useContext(PageActionsContext);
  if (!actions) throw new Error('usePageActions outside PageActionsProvider');
  return actions;
}
