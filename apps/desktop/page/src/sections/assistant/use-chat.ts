import { useCallback, useRef, useState } from 'react';
import { deskApi } from '../../api/desk-api';
import { errorText } from '../../api/error-text';

export type ChatRole = 'user' | 'assistant';
export type ChatMode = 'chat' | 'agent';

export interface ChatMessage {
  id: string;
  role: ChatRole;
  content: string;
}

let fallbackId = 0;

function newMessage(role: ChatRole, content: string): ChatMessage {
  // randomUUID exists only in secure contexts; the id merely keys the record in the list.
  const id = typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : `msg-${++fallbackId}`;
  return { id, role, content };
}

/** The chat's records, composer and mode; one request in flight at a time. */
export function useChat() {
  const [chatMessages, setChatMessages] = useState<ChatMessage[]>([]);
  const [chatInput, setChatInput] = useState('');
  const [chatMode, setChatMode] = useState<ChatMode>('chat');
  const [chatSending, setChatSending] = useState(false);
  // Guards a second Enter that lands before the disabled state has rendered.
  const sendingRef = useRef(false);

  const appendMessage = useCallback((role: ChatRole, content: string) => {
    setChatMessages((list) => [...list, newMessage(role, content)]);
  }, []);

  const sendMessage = useCallback(async () => {
    const message = chatInput.trim();
    if (!message || sendingRef.current) return;
    sendingRef.current = true;
    appendMessage('user', message);
    setChatInput('');
    setChatSending(true);
    try {
      appendMessage('assistant', await deskApi.assistantChat(message, chatMode));
    } catch (error) {
      appendMessage('assistant', `错误: ${errorText(error)}`);
    } finally {
      sendingRef.current = false;
      setChatSending(false);
    }
  }, [chatInput, chatMode, appendMessage]);

  return {
    chatMessages,
    chatInput,
    setChatInput,
    chatMode,
    setChatMode,
    chatSending,
    sendMessage,
    appendMessage,
  };
}

export type ChatState = ReturnType<typeof useChat>;
