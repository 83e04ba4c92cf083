import { createContext, useContext, useMemo, useRef, type ReactNode, type RefObject } from 'react';
import type { ScrollPlace } from '../../hooks/use-stick-to-bottom';
import { useChat, type ChatState } from './use-chat';

interface AssistantState {
  chat: ChatState;
  /** The message list's scroll place, kept while the sidebar is hidden. */
  scrollPlace: RefObject<ScrollPlace>;
}

const AssistantStateContext = createContext<AssistantState | null>(null);

/** The assistant section's state: the chat outlives the sidebar, which shows only with this section. */
export function AssistantStateProvider({ children }: { children: ReactNode }) {
  const chat = useChat();
  const scrollPlace = useRef<ScrollPlace>({ atBottom: true, top: 0 });
  const value = useMemo(() => ({ chat, scrollPlace }), [chat]);
  return <AssistantStateContext value={value}>{children}</AssistantStateContext>;
}

export function useAssistantState(): AssistantState {
  const state = useContext(AssistantStateContext);
  if (!state) throw new Error('useAssistantState outside AssistantStateProvider');
  return state;
}
