import { deskApi } from '../../api/desk-api';
import { ActionButton } from '../../components/action-button';
import { usePageActions } from '../../hooks/use-page-actions';
import { useAssistantState } from './chat-state';

const LISTING_LIMIT = 40;

export function formatListing(entries: string[]): string {
  return entries.length === 0 ? '(空)' : entries.slice(0, LISTING_LIMIT).join('\n');
}

interface QuickActionsProps {
  /** Shows the provider form, which belongs to the settings section. */
  openProviderSettings: () => void;
}

export function QuickActions({ openProviderSettings }: QuickActionsProps) {
  const { busyAction, runAction } = usePageActions();
  const { appendMessage } = useAssistantState().chat;
  const appendAssistantMessage = (content: string) => appendMessage('assistant', content);
  const readConfig = () =>
    void runAction('readConfig', '读取配置摘要', deskApi.readConfigSummary, appendAssistantMessage);
  const listFiles = () =>
    void runAction(
      'listFiles',
      '列出工作区文件',
      () => deskApi.listWorkspaceFiles(2),
      (entries) => appendAssistantMessage(formatListing(entries)),
    );

  return (
    <div className="card">
      <h3>快速操作</h3>
      <p>使用左侧助手配置 Provider；下方可管理 velune 与工作区。</p>
      <div style={{ display: 'flex', gap: 8, marginTop: 12, flexWrap: 'wrap' }}>
        <ActionButton actionKey="readConfig" busyAction={busyAction} busyCaption="读取中…" onClick={readConfig}>
          读取配置摘要
        </ActionButton>
        <ActionButton actionKey="listFiles" busyAction={busyAction} busyCaption="读取中…" onClick={listFiles}>
          列出文件
        </ActionButton>
        <button type="button" className="btn" onClick={openProviderSettings}>
          打开设置
        </button>
      </div>
    </div>
  );
}
