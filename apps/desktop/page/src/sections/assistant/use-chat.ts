import { useCallback, useRef, useState } from 'react';
import { deskApi } from '../../api/desk-api';
import { errorText } from '../../api/error-text';
import type { ChatTurn } from '../../api/types';
import { boundedHistory } from './conversation';

export type ChatRole = 'user' | 'assistant';
export type ChatMode = 'chat' | 'agent';

export interface ChatMessage {
  id: string;
  role: ChatRole;
  content: string;
  /**
   * What the record is: a question or a model's reply (the conversation sent with the next
   * question), an error, or a quick action's result (shown only).
   */
  kind: 'question' | 'reply' | 'error' | 'note';
  /** A reply that did not finish: the user stopped it, or the request failed after it began. */
  ended?: 'stopped' | 'failed';
}

let fallbackId = 0;

function newId(): string {
  // randomUUID exists only in secure contexts; the id merely keys the record in the list.
  return typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : `msg-${++fallbackId}`;
}

function conversation(messages: ChatMessage[]): ChatTurn[] {
  return messages
    .filter((m) => (m.kind === 'question' || m.kind === 'reply') && !m.ended)
    .map((m) => ({ role: m.role, content: m.content }));
}

/**
 * The chat: its records (in memory only), composer and mode; one request in flight at a time,
 * its reply streaming into a record keyed by the request's id.
 */
export function useChat() {
  const [chatMessages, setChatMessages] = useState<ChatMessage[]>([]);
  const [chatInput, setChatInput] = useState('');
  const [chatMode, setChatMode] = useState<ChatMode>('chat');
  const [chatSending, setChatSending] = useState(false);
  // The pending request's id as state, for the thinking indicator.
  const [pending, setPending] = useState<string | null>(null);
  // The records as last set, so that a question reads the conversation before it synchronously.
  const messagesRef = useRef<ChatMessage[]>([]);
  // The request whose pieces and answer still count; null once it ended or was stopped.
  const requestRef = useRef<string | null>(null);

  const update = useCallback((change: (list: ChatMessage[]) => ChatMessage[]) => {
    messagesRef.current = change(messagesRef.current);
    setChatMessages(messagesRef.current);
  }, []);

  const appendMessage = useCallback(
    (role: ChatRole, content: string, kind: ChatMessage['kind'] = 'note') => {
      update((list) => [...list, { id: newId(), role, content, kind }]);
    },
    [update],
  );

  // Sets the reply record of `request`, appending it on its first piece.
  const writeReply = useCallback(
    (request: string, write: (content: string) => string, kind: ChatMessage['kind'] = 'reply') => {
      update((list) => {
        const at = list.findIndex((m) => m.id === request);
        if (at < 0) return [...list, { id: request, role: 'assistant', content: write(''), kind }];
        const next = list.slice();
        next[at] = { ...list[at], content: write(list[at].content), kind };
        return next;
      });
    },
    [update],
  );

  const sendMessage = useCallback(async () => {
    const message = chatInput.trim();
    if (!message || requestRef.current) return;
    const request = newId();
    const history = boundedHistory(conversation(messagesRef.current));
    requestRef.current = request;
    setPending(request);
    appendMessage('user', message, 'question');
    setChatInput('');
    setChatSending(true);
    let reply: string | null = null;
    let failure: string | null = null;
    // Listening only while a request runs; without pieces the whole reply still comes at the end.
    const unlisten = await deskApi
      .onAssistantChunk((chunk) => {
        // This request's pieces only, and only while it counts: after a stop the next question's
        // listener may already run beside this one until the stopped request answers.
        if (chunk.request !== request || requestRef.current !== request) return;
        writeReply(chunk.request, (content) => content + chunk.delta);
      })
      .catch(() => null);
    try {
      if (requestRef.current === request) {
        reply = await deskApi.assistantChat(message, chatMode, history, request);
      }
    } catch (error) {
      failure = errorText(error);
    } finally {
      void unlisten?.().catch(() => undefined);
    }
    if (requestRef.current !== request) return; // stopped or cleared meanwhile
    requestRef.current = null;
    if (reply !== null) {
      writeReply(request, () => reply);
    } else {
      // What streamed before the failure stays, apart from the conversation.
      update((list) => list.map((m) => (m.id === request ? { ...m, ended: 'failed' } : m)));
      appendMessage('assistant', `错误: ${failure}`, 'error');
    }
    setChatSending(false);
    setPending(null);
  }, [chatInput, chatMode, appendMessage, writeReply, update]);

  /** Ends the pending request: its answer and later pieces are ignored, the core aborts it. */
  const stopReply = useCallback(() => {
    const request = requestRef.current;
    if (!request) return;
    requestRef.current = null;
    setChatSending(false);
    setPending(null);
    update((list) =>
      list.some((m) => m.id === request)
        ? list.map((m) => (m.id === request ? { ...m, ended: 'stopped' } : m))
        : [...list, { id: request, role: 'assistant', content: '', kind: 'reply', ended: 'stopped' }],
    );
    void deskApi.stopAssistantChat(request).catch(() => undefined);
  }, [update]);

  /** Forgets the exchange (stopping a pending request); the welcome card shows again. */
  const newConversation = useCallback(() => {
    stopReply();
    update(() => []);
  }, [stopReply, update]);

  // Nothing of the reply has come yet.
  const thinking = pending !== null && !chatMessages.some((m) => m.id === pending);

  return {
    chatMessages,
    thinking,
    chatInput,
    setChatInput,
    chatMode,
    setChatMode,
    chatSending,
    sendMessage,
    stopReply,
    newConversation,
    appendMessage,
  };
}

export type ChatState = ReturnType<typeof useChat>;
