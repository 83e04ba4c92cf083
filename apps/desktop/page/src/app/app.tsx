import { useEffect, useRef, useState, type ReactNode } from 'react';
import { failureText } from '../api/load-desk-data';
import { RenderGuard } from '../components/render-guard';
import { DeskDataProvider, requireLoaded, useDeskData } from '../hooks/use-desk-data';
import { PageActionsProvider, usePageActions } from '../hooks/use-page-actions';
import { AssistantSidebar } from '../sections/assistant/assistant-sidebar';
import { AssistantStateProvider } from '../sections/assistant/chat-state';
import { QuickActions } from '../sections/assistant/quick-actions';
import { SettingsStateProvider, useSettingsState } from '../sections/settings/settings-state';
import { SettingsView } from '../sections/settings/settings-view';
import { StatusStateProvider } from '../sections/status/status-state';
import { StatusView } from '../sections/status/status-view';
import { preloadTerminalPanel } from '../sections/terminal/lazy-terminal-panel';
import { TerminalSection } from '../sections/terminal/terminal-section';
import { TerminalStateProvider } from '../sections/terminal/terminal-state';
import type { SectionId } from './nav-sections';
import { NavRail } from './nav-rail';
import { StatusLine } from './status-line';
import { TopBar } from './top-bar';
import { useInitialLoadMark } from './use-initial-load-mark';

const preloadTerminal = () => void preloadTerminalPanel().catch(() => undefined);

/**
 * The root: the shared records, the action wrapper and each section's own state, which outlives
 * the section's view; the layout shows one section at a time.
 */
export function App() {
  return (
    <PageActionsProvider>
      <DeskDataProvider>
        <AssistantStateProvider>
          <TerminalStateProvider>
            <SettingsStateProvider>
              <StatusStateProvider>
                <Layout />
              </StatusStateProvider>
            </SettingsStateProvider>
          </TerminalStateProvider>
        </AssistantStateProvider>
      </DeskDataProvider>
    </PageActionsProvider>
  );
}

function useInitialLoad(): void {
  const { loadAll } = useDeskData();
  const { setStatusText } = usePageActions();
  // Once per page, also under the strict-mode double mount; the user retries with refresh.
  const started = useRef(false);
  const [done, setDone] = useState(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void loadAll().then((failures) => {
      if (failures.length === 0) setDone(true);
      else setStatusText(`初始化失败：${failureText(failures)}`);
    });
  }, [loadAll, setStatusText]);
  // Once the first screen is painted, the terminal's code loads while the user reads it.
  useInitialLoadMark(done, preloadTerminal);
}

// A section that cannot be shown says so in its place; going elsewhere and back tries again.
const sectionFailure = (error: string) => (
  <div className="notice" role="alert">
    此部分无法显示：{error}
  </div>
);

function Layout() {
  const [activeSection, setActiveSection] = useState<SectionId>('assistant');
  const { runAction, setStatusText } = usePageActions();
  const { loadAll } = useDeskData();
  const { setSettingsTab } = useSettingsState();
  useInitialLoad();

  const refreshAll = () => void runAction('refresh', '刷新状态', async () => requireLoaded(await loadAll()));

  const openProviderSettings = () => {
    setActiveSection('settings');
    setSettingsTab('assistant');
    setStatusText('已打开助手 Provider 设置');
  };

  const views: Record<SectionId, () => ReactNode> = {
    assistant: () => <QuickActions openProviderSettings={openProviderSettings} />,
    // Kept below once opened, hidden while another section is shown.
    terminal: () => null,
    settings: () => <SettingsView />,
    status: () => <StatusView />,
  };

  return (
    <div className="app">
      <NavRail activeSection={activeSection} onSelect={setActiveSection} />
      {activeSection === 'assistant' && (
        <RenderGuard fallback={sectionFailure} resetKey={activeSection}>
          <AssistantSidebar />
        </RenderGuard>
      )}
      <section className="main">
        <TopBar onRefresh={refreshAll} />
        <div className="content">
          <StatusLine />
          <RenderGuard fallback={sectionFailure} resetKey={activeSection}>
            {views[activeSection]()}
          </RenderGuard>
          <TerminalSection shown={activeSection === 'terminal'} />
        </div>
      </section>
    </div>
  );
}
