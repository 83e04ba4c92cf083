import { memo, useLayoutEffect, useRef, type KeyboardEvent, type RefObject } from 'react';
import { BusyButton } from '../../components/action-button';
import { isComposing } from '../../components/is-composing';
import { LoadFailureNote } from '../../components/load-failure';
import { RenderGuard } from '../../components/render-guard';
import { useDeskData } from '../../hooks/use-desk-data';
import { useStickToBottom } from '../../hooks/use-stick-to-bottom';
import { useAssistantState } from './chat-state';
import { errorHint } from './conversation';
import { LazyMarkdown, preloadMarkdown } from './lazy-markdown';
import type { ChatMessage } from './use-chat';

const preload = () => void preloadMarkdown().catch(() => undefined);

// Each message names its speaker for screen readers.
function speaker(message: ChatMessage) {
  return message.role === 'user' ? '你的消息' : '助手的回复';
}

// A record is replaced when it changes, so a bubble renders again only when its own record does:
// typing or another reply's pieces never parse the earlier replies again.
const Bubble = memo(function Bubble({ message }: { message: ChatMessage }) {
  const shared = {
    className: `msg ${message.role}`,
    role: 'article',
    'aria-label': speaker(message),
    'data-message': message.id,
  };
  if (message.kind === 'reply') {
    return (
      <div {...shared}>
        {message.content && (
          // A reply the renderer cannot take (nesting deeper than it can parse) reads as plain text.
          <RenderGuard fallback={() => <div className="plain-text">{message.content}</div>}>
            <LazyMarkdown text={message.content} />
          </RenderGuard>
        )}
        {message.ended === 'stopped' && <div className="msg-note">（已停止）</div>}
      </div>
    );
  }
  const hint = message.kind === 'error' ? errorHint(message.content.replace(/^错误: /, '')) : null;
  return (
    <div {...shared}>
      <div className="plain-text">{message.content}</div>
      {hint && <div className="msg-hint">{hint}</div>}
    </div>
  );
});

/**
 * Brings a new reply's (or error's) first line to the top of the list; later pieces do not move
 * it. Quick-action results follow the list's usual rule.
 */
function useScrollToNewReply(listRef: RefObject<HTMLElement | null>, messages: ChatMessage[]) {
  const last = messages[messages.length - 1];
  const lastId = last && (last.kind === 'reply' || last.kind === 'error') ? last.id : null;
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || lastId === null) return;
    const bubble = list.querySelector<HTMLElement>(`[data-message="${CSS.escape(lastId)}"]`);
    if (!bubble) return;
    const top = bubble.getBoundingClientRect().top - list.getBoundingClientRect().top;
    list.scrollTop = Math.max(0, list.scrollTop + top - 12);
  }, [listRef, lastId]);
}

export function AssistantSidebar() {
  const { chat, scrollPlace } = useAssistantState();
  const { savedWorkspace, editedProfile, failures, profilesLoaded } = useDeskData();
  const workspaceCwd = savedWorkspace?.cwd;
  const model = editedProfile?.model;
  const hasSavedKey = editedProfile?.hasApiKey === true;
  const listRef = useRef<HTMLDivElement>(null);
  const last = chat.chatMessages[chat.chatMessages.length - 1];
  // Only a new record moves the list (a question to the bottom); a streaming reply does not.
  useStickToBottom(listRef, scrollPlace, chat.chatMessages.length, last?.role === 'user');
  useScrollToNewReply(listRef, chat.chatMessages);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || isComposing(event)) return;
    event.preventDefault();
    void chat.sendMessage();
  };

  return (
    <aside className="sidebar">
      <div className="sidebar-header">
        <h2>Desk 助手</h2>
        <div className="pills" style={{ marginTop: 8 }}>
          <span className="pill" title={workspaceCwd || undefined}>
            {workspaceCwd || (failures.workspaceCwd === undefined ? '未选择工作区' : '工作区未知')}
          </span>
          <span className="pill" title={model || undefined}>
            {model || (failures.profileList === undefined ? '未配置 model' : 'model 未知')}
          </span>
        </div>
      </div>
      {!hasSavedKey && (
        <div style={{ padding: 12 }}>
          {/* Without an answer the page cannot tell whether a key is saved. */}
          {failures.profileList !== undefined && !profilesLoaded ? (
            <LoadFailureNote part="profileList" className="notice" />
          ) : (
            <div className="notice">缺少 API Key。请在设置 → 助手 Provider 中配置。</div>
          )}
        </div>
      )}
      <div className="messages" ref={listRef} role="log" aria-label="对话消息">
        {chat.chatMessages.length === 0 && (
          <div className="card">
            <h3>配置协助</h3>
            <p>我可以帮你配置 apiUrl、apiKey、model，解读 velune 设置，并浏览当前工作区文件。</p>
          </div>
        )}
        {chat.chatMessages.map((message) => (
          <Bubble key={message.id} message={message} />
        ))}
        {chat.thinking && (
          <div className="thinking" role="status">
            正在思考<span className="thinking-dots" aria-hidden="true" />
          </div>
        )}
      </div>
      <div style={{ padding: '0 12px 8px', display: 'flex', gap: 8 }}>
        {(['chat', 'agent'] as const).map((mode) => (
          <button
            key={mode}
            type="button"
            className={mode === chat.chatMode ? 'btn btn-primary' : 'btn'}
            aria-pressed={mode === chat.chatMode}
            onClick={() => chat.setChatMode(mode)}
          >
            {mode === 'chat' ? 'Chat' : 'Agent'}
          </button>
        ))}
        <button
          type="button"
          className="btn"
          style={{ marginLeft: 'auto' }}
          disabled={chat.chatMessages.length === 0 && !chat.chatSending}
          onClick={chat.newConversation}
        >
          新对话
        </button>
      </div>
      <p className="mode-note">Agent 模式还会把工作区路径、文件列表（仅名称）和配置摘要发给 Provider。</p>
      <div className="composer">
        <textarea
          value={chat.chatInput}
          placeholder="询问设置、Provider 或文件…"
          aria-label="给助手的消息"
          onChange={(event) => chat.setChatInput(event.target.value)}
          onKeyDown={onKeyDown}
          onFocus={preload}
        />
        <div className="composer-buttons">
          <BusyButton className="btn btn-primary" busy={chat.chatSending} onClick={() => void chat.sendMessage()}>
            {chat.chatSending ? '发送中…' : '发送'}
          </BusyButton>
          {chat.chatSending && (
            <button type="button" className="btn btn-danger" onClick={chat.stopReply}>
              停止
            </button>
          )}
        </div>
      </div>
    </aside>
  );
}
