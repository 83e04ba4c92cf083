import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { useDeskData, type SavedWorkspace } from '../../hooks/use-desk-data';
import { useTerminalSession } from './use-terminal-session';

interface TypedPath {
  text: string;
  /** The saved workspace the text was typed against: a newer answer replaces the edit. */
  against: SavedWorkspace | null;
}

function useTerminalStateValue() {
  const session = useTerminalSession();
  const { savedWorkspace } = useDeskData();
  const [typed, setTyped] = useState<TypedPath | null>(null);
  // The field shows the saved path until the user types; sessions start in what the field shows.
  const pathText = typed && typed.against === savedWorkspace ? typed.text : (savedWorkspace?.cwd ?? '');
  const setPathText = useCallback((text: string) => setTyped({ text, against: savedWorkspace }), [savedWorkspace]);
  return useMemo(() => ({ session, pathText, setPathText }), [session, pathText, setPathText]);
}

export type TerminalState = ReturnType<typeof useTerminalStateValue>;

const TerminalStateContext = createContext<TerminalState | null>(null);

/** The terminal section's state: the session outlives the panel, which closes when another section is shown. */
export function TerminalStateProvider({ children }: { children: ReactNode }) {
  return <TerminalStateContext value={useTerminalStateValue()}>{children}</TerminalStateContext>;
}

export function useTerminalState(): TerminalState {
  const state = useContext(TerminalStateContext);
  if (!state) throw new Error('useTerminalState outside TerminalStateProvider');
  return state;
}
