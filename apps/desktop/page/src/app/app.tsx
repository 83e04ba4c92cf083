import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../api/error-text';
import { useBusyAction } from '../hooks/use-busy-action';
import { useDeskData } from '../hooks/use-desk-data';
import type { ScrollPlace } from '../hooks/use-stick-to-bottom';
import { AssistantSidebar } from '../sections/assistant/assistant-sidebar';
import { QuickActions } from '../sections/assistant/quick-actions';
import { useChat } from '../sections/assistant/use-chat';
import { ProviderForm } from '../sections/settings/provider-form';
import { SettingsView } from '../sections/settings/settings-view';
import type { SettingsTabId } from '../sections/settings/settings-tables';
import { StatusView } from '../sections/status/status-view';
import { LazyTerminalPanel, preloadTerminalPanel } from '../sections/terminal/lazy-terminal-panel';
import { useTerminalSession } from '../sections/terminal/use-terminal-session';
import type { SectionId } from './nav-sections';
import { NavRail } from './nav-rail';
import { StatusLine } from './status-line';
import { TopBar } from './top-bar';
import { useInitialLoadMark } from './use-initial-load-mark';

const preloadTerminal = () => void preloadTerminalPanel().catch(() => undefined);

/** The root: owns every piece of the page's state and hands it to the four sections. */
export function App() {
  const [activeSection, setActiveSection] = useState<SectionId>('assistant');
  const [settingsTab, setSettingsTab] = useState<SettingsTabId>('permissions');
  const [statusText, setStatusText] = useState('');
  const [maintenanceOutput, setMaintenanceOutput] = useState('');
  const [permissionMode, setPermissionMode] = useState('default');
  const [browserEnabled, setBrowserEnabled] = useState(true);
  const { busyAction, runAction } = useBusyAction(setStatusText);
  const data = useDeskData();
  const { loadAll } = data;
  const chat = useChat();
  const terminal = useTerminalSession();
  const chatScroll = useRef<ScrollPlace>({ atBottom: true, top: 0 });

  const profile = data.editedProfile;
  const hasSavedKey = profile?.hasApiKey === true;

  // Once per page, also under the strict-mode double mount; the user retries with refresh.
  const initialLoadStarted = useRef(false);
  const [initialLoadDone, setInitialLoadDone] = useState(false);
  useEffect(() => {
    if (initialLoadStarted.current) return;
    initialLoadStarted.current = true;
    loadAll().then(
      () => setInitialLoadDone(true),
      (error: unknown) => setStatusText(`初始化失败：${errorText(error)}`),
    );
  }, [loadAll]);
  // Once the first screen is painted, the terminal's code loads while the user reads it.
  useInitialLoadMark(initialLoadDone, preloadTerminal);

  const refreshAll = () => void runAction('refresh', '刷新状态', loadAll);

  const { appendMessage } = chat;
  const appendAssistantMessage = useCallback(
    (content: string) => appendMessage('assistant', content),
    [appendMessage],
  );

  const openProviderSettings = () => {
    setActiveSection('settings');
    setSettingsTab('assistant');
    setStatusText('已打开助手 Provider 设置');
  };

  let view;
  switch (activeSection) {
    case 'assistant':
      view = (
        <QuickActions
          busyAction={busyAction}
          runAction={runAction}
          appendAssistantMessage={appendAssistantMessage}
          openProviderSettings={openProviderSettings}
        />
      );
      break;
    case 'terminal':
      view = (
        <LazyTerminalPanel
          session={terminal}
          ghosttyAvailable={data.ghosttyInfo?.available === true}
          workspaceCwd={data.workspaceCwd}
          setWorkspaceCwd={data.setWorkspaceCwd}
          setStatusText={setStatusText}
          busyAction={busyAction}
          runAction={runAction}
          loadAll={loadAll}
        />
      );
      break;
    case 'settings':
      view = (
        <SettingsView
          settingsTab={settingsTab}
          setSettingsTab={setSettingsTab}
          veluneInfo={data.veluneInfo}
          permissionMode={permissionMode}
          setPermissionMode={setPermissionMode}
          browserEnabled={browserEnabled}
          setBrowserEnabled={setBrowserEnabled}
          busyAction={busyAction}
          runAction={runAction}
          providerForm={
            <ProviderForm
              form={data.providerForm}
              setForm={data.setProviderForm}
              profile={profile}
              loaded={data.loaded}
              rememberSavedProfile={data.rememberSavedProfile}
              busyAction={busyAction}
              runAction={runAction}
              loadAll={loadAll}
            />
          }
        />
      );
      break;
    case 'workspace':
      view = (
        <StatusView
          veluneInfo={data.veluneInfo}
          deskUpdate={data.deskUpdate}
          maintenanceOutput={maintenanceOutput}
          setMaintenanceOutput={setMaintenanceOutput}
          busyAction={busyAction}
          runAction={runAction}
          loadAll={loadAll}
        />
      );
      break;
  }

  return (
    <div className="app">
      <NavRail activeSection={activeSection} onSelect={setActiveSection} />
      {activeSection === 'assistant' && (
        <AssistantSidebar
          chat={chat}
          workspaceCwd={data.workspaceCwd}
          model={profile?.model}
          hasSavedKey={hasSavedKey}
          scrollPlace={chatScroll}
        />
      )}
      <section className="main">
        <TopBar
          veluneInfo={data.veluneInfo}
          deskUpdate={data.deskUpdate}
          busyAction={busyAction}
          onRefresh={refreshAll}
        />
        <div className="content">
          <StatusLine text={statusText} />
          {view}
        </div>
      </section>
    </div>
  );
}
