import { useRef, type KeyboardEvent } from 'react';
import { BusyButton } from '../../components/action-button';
import { isComposing } from '../../components/is-composing';
import { LoadFailureNote } from '../../components/load-failure';
import { useDeskData } from '../../hooks/use-desk-data';
import { useStickToBottom } from '../../hooks/use-stick-to-bottom';
import { useAssistantState } from './chat-state';

export function AssistantSidebar() {
  const { chat, scrollPlace } = useAssistantState();
  const { savedWorkspace, editedProfile, failures, profilesLoaded } = useDeskData();
  const workspaceCwd = savedWorkspace?.cwd;
  const model = editedProfile?.model;
  const hasSavedKey = editedProfile?.hasApiKey === true;
  const listRef = useRef<HTMLDivElement>(null);
  const last = chat.chatMessages[chat.chatMessages.length - 1];
  useStickToBottom(listRef, scrollPlace, chat.chatMessages, last?.role === 'user');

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
          <span className="pill">
            {workspaceCwd || (failures.workspaceCwd === undefined ? '未选择工作区' : '工作区未知')}
          </span>
          <span className="pill">{model || (failures.profileList === undefined ? '未配置 model' : 'model 未知')}</span>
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
          <div
            key={message.id}
            className={`msg ${message.role}`}
            role="article"
            aria-label={message.role === 'user' ? '你的消息' : '助手的回复'}
          >
            {message.content}
          </div>
        ))}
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
      </div>
      <div className="composer">
        <textarea
          value={chat.chatInput}
          placeholder="询问设置、Provider 或文件…"
          aria-label="给助手的消息"
          onChange={(event) => chat.setChatInput(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <BusyButton className="btn btn-primary" busy={chat.chatSending} onClick={() => void chat.sendMessage()}>
          {chat.chatSending ? '发送中…' : '发送'}
        </BusyButton>
      </div>
    </aside>
  );
}
