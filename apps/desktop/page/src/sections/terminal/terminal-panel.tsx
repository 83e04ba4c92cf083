import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { deskApi } from '../../api/desk-api';
import { errorText } from '../../api/error-text';
import type { TerminalMode, TerminalSize } from '../../api/types';
import { ActionButton } from '../../components/action-button';
import { isComposing } from '../../components/is-composing';
import { terminalTheme } from '../../components/terminal-theme';
import { requireLoaded, useDeskData } from '../../hooks/use-desk-data';
import { useLatest } from '../../hooks/use-latest';
import { usePrefersDark } from '../../hooks/use-prefers-dark';
import { usePageActions } from '../../hooks/use-page-actions';
import { useTerminalState } from './terminal-state';
import { TerminalMenu, type TerminalMenuItem } from './terminal-menu';
import { TerminalSearch } from './terminal-search';
import { XtermHost } from './xterm-host';

export const READY_LINE = 'Velune Desk 内置终端已就绪。点击“启动 velune”开始会话。';
export const OUTPUT_REFUSED = '接收终端输出失败：';

/** When each device is the right one, in one line; the choice applies to the next start. */
export const MODE_HINTS: Record<TerminalMode, string> = {
  pty: '终端设备：velune 看到真实终端（颜色、窗口尺寸、Ctrl+C 中断），日常使用选它。',
  pipes: '管道：不模拟终端，输出按原样传回，适合排查问题或只需纯文本输出时。',
};

export interface TerminalPanelProps {
  /** Whether the section is the one shown; the panel and its widget stay while it is not. */
  shown: boolean;
}

export function TerminalPanel({ shown }: TerminalPanelProps) {
  const { session, pathText: workspaceCwd, setPathText } = useTerminalState();
  const { ghosttyInfo, failures, loadAll } = useDeskData();
  const ghosttyAvailable = ghosttyInfo?.available === true;
  const ghosttyFailed = failures.ghosttyInfo !== undefined;
  const { busyAction, runAction, setStatusText } = usePageActions();
  const { terminalRef, terminalRunning } = session;
  const hostElement = useRef<HTMLDivElement>(null);
  const startButton = useRef<HTMLButtonElement>(null);
  const stopButton = useRef<HTMLButtonElement>(null);
  const [searchOpen, setSearchOpen] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number; items: TerminalMenuItem[] } | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);
  const [mode, setMode] = useState<TerminalMode>('pty');

  useEffect(() => {
    terminalRef.current?.setShown(shown);
  }, [shown, terminalRef]);

  useEffect(() => {
    let current = true;
    deskApi.getVeluneTerminalMode().then(
      (stored) => {
        if (current && (stored === 'pty' || stored === 'pipes')) setMode(stored);
      },
      () => undefined, // the core starts on its default, which is what the field shows
    );
    return () => {
      current = false;
    };
  }, []);

  // The stop button is disabled once the session has gone; the keyboard moves on to start.
  const wasRunning = useRef(terminalRunning);
  useEffect(() => {
    const ended = wasRunning.current && !terminalRunning;
    wasRunning.current = terminalRunning;
    if (!ended) return;
    const focused = document.activeElement;
    if (focused === stopButton.current || focused === document.body) startButton.current?.focus();
  }, [terminalRunning]);

  const callbacks = useLatest({
    onInput: (data: string) => {
      // Keys typed while no session runs are dropped; the session echoes what it receives.
      if (session.runningRef.current) void deskApi.writeVeluneTerminal(data).catch(() => undefined);
    },
    onSessionEnded: (number: number | undefined) => session.sessionEnded(number),
    // Every new size reaches the session's terminal, also while none runs (the next start's).
    onResize: (size: TerminalSize) => void deskApi.resizeVeluneTerminal(size).catch(() => undefined),
    setStatusText,
    openSearch: () => setSearchOpen(true),
  });

  useEffect(() => {
    const element = hostElement.current;
    if (!element) return;
    const host = new XtermHost(element, (data) => callbacks.current.onInput(data), {
      onSearchRequested: () => callbacks.current.openSearch(),
      onResize: (size) => callbacks.current.onResize(size),
    });
    host.writeln(READY_LINE);
    terminalRef.current = host;
    const subscription = deskApi.onTerminalOutput((payload, size, ack) => {
      if (!host.isOpen) {
        ack(size);
        return;
      }
      if (payload.stream === 'system') callbacks.current.onSessionEnded(payload.session);
      host.writeOutput(payload.data, size, ack);
    });
    host.follow(subscription);
    // Without the subscription the terminal would stay silently empty whatever the session does.
    subscription.catch((error: unknown) => {
      if (!host.isOpen) return;
      const text = `${OUTPUT_REFUSED}${errorText(error)}`;
      host.write(`\r\n${text}\r\n`);
      callbacks.current.setStatusText(text);
    });
    return () => {
      host.dispose();
      if (terminalRef.current === host) terminalRef.current = null;
    };
  }, [callbacks, terminalRef]);

  const prefersDark = usePrefersDark();
  useEffect(() => terminalRef.current?.setTheme(terminalTheme(prefersDark)), [prefersDark, terminalRef]);

  const start = () =>
    void runAction('startTerminal', '启动 velune 终端', async () => {
      terminalRef.current?.clear();
      terminalRef.current?.writeln('正在启动 velune…');
      session.sessionStarted(await deskApi.spawnVeluneTerminal(workspaceCwd, terminalRef.current?.size));
      // Typing works at once.
      terminalRef.current?.focus();
    });

  const stop = () =>
    void runAction('startTerminal', '停止 velune 终端', async () => {
      await deskApi.stopVeluneTerminal();
      session.setTerminalRunning(false);
      terminalRef.current?.write('\r\n');
      terminalRef.current?.writeln('[已停止 velune 会话]');
    });

  const openGhostty = () =>
    void runAction('startTerminal', '用 Ghostty 启动 velune', () => deskApi.spawnVeluneGhostty(workspaceCwd));

  const chooseMode = (next: TerminalMode) => {
    const earlier = mode;
    setMode(next);
    deskApi.setVeluneTerminalMode(next).then(
      () => setStatusText(next === 'pty' ? '下次启动使用终端设备' : '下次启动使用管道'),
      (error: unknown) => {
        setMode(earlier);
        setStatusText(`保存终端模式失败：${errorText(error)}`);
      },
    );
  };

  const closeSearch = () => {
    setSearchOpen(false);
    void terminalRef.current?.clearSearch();
    terminalRef.current?.focus();
  };

  const clear = () => {
    terminalRef.current?.clear();
    setStatusText('终端输出已清空');
  };

  // The terminal's own menu: copy only where something is selected.
  const openMenu = (event: MouseEvent<HTMLDivElement>) => {
    event.preventDefault();
    const host = terminalRef.current;
    if (!host) return;
    const items: TerminalMenuItem[] = [];
    if (host.hasSelection()) items.push({ label: '复制', run: () => host.copySelection() });
    items.push(
      { label: '粘贴', run: () => host.pasteClipboard() },
      { label: '搜索', run: () => setSearchOpen(true) },
      { label: '清空', run: clear },
    );
    setMenu({ x: event.clientX, y: event.clientY, items });
  };

  const onPathKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || isComposing(event)) return;
    event.preventDefault();
    saveWorkspace();
  };

  const saveWorkspace = (cwd = workspaceCwd) =>
    void runAction('setWorkspace', '保存工作区', async () => {
      await deskApi.setWorkspaceCwd(cwd);
      requireLoaded(await loadAll(), ['workspaceCwd']);
    });

  // The system's folder chooser; what the user picks goes into the field and is saved at once.
  const chooseFolder = async () => {
    let chosen: string | null;
    try {
      chosen = await deskApi.chooseWorkspaceDir(workspaceCwd || undefined);
    } catch (error) {
      setStatusText(`选择文件夹失败：${errorText(error)}`);
      return;
    }
    if (chosen === null) return;
    setPathText(chosen);
    saveWorkspace(chosen);
  };

  return (
    <div className="terminal-panel">
      <div className="terminal-toolbar">
        <div>
          <h3>Velune 内置终端</h3>
          <p>在 Desk 内直接运行捆绑 velune，不再弹出系统终端。</p>
          <div className="terminal-mode">
            <label htmlFor="terminal-mode">连接方式</label>
            <select
              id="terminal-mode"
              value={mode}
              onChange={(event) => chooseMode(event.target.value as TerminalMode)}
            >
              <option value="pty">终端设备（默认）</option>
              <option value="pipes">管道</option>
            </select>
            <span className="terminal-mode-hint">{MODE_HINTS[mode]}下次启动生效。</span>
          </div>
        </div>
        <div className="terminal-statuses">
          <div>
            内置终端：
            {terminalRunning ? <span className="status-ok">运行中</span> : <span className="status-bad">未启动</span>}
          </div>
          <div>
            Ghostty：
            {ghosttyAvailable ? (
              <span className="status-ok">已检测到</span>
            ) : (
              <span className="status-bad">{ghosttyFailed ? '检测失败' : '未安装'}</span>
            )}
          </div>
        </div>
      </div>
      <div className="terminal-controls">
        <ActionButton
          actionKey="startTerminal"
          busyAction={busyAction}
          busyCaption="启动中…"
          className="btn btn-primary"
          disabled={terminalRunning}
          ref={startButton}
          onClick={start}
        >
          启动 velune
        </ActionButton>
        <button type="button" className="btn" disabled={!terminalRunning} ref={stopButton} onClick={stop}>
          停止
        </button>
        <ActionButton actionKey="startTerminal" busyAction={busyAction} disabled={!ghosttyAvailable} onClick={openGhostty}>
          用 Ghostty 打开
        </ActionButton>
        <button type="button" className="btn" onClick={clear}>
          清空
        </button>
        <div className="terminal-path">
          <input
            className="terminal-cwd"
            type="text"
            placeholder="工作区路径"
            aria-label="工作区路径"
            value={workspaceCwd}
            onChange={(event) => setPathText(event.target.value)}
            onKeyDown={onPathKeyDown}
          />
          <ActionButton actionKey="setWorkspace" busyAction={busyAction} busyCaption="保存中…" onClick={() => saveWorkspace()}>
            设定
          </ActionButton>
          <button type="button" className="btn" onClick={() => void chooseFolder()}>
            选择文件夹…
          </button>
        </div>
      </div>
      {searchOpen && (
        <TerminalSearch
          find={(term, backwards) => terminalRef.current?.find(term, backwards) ?? Promise.resolve(false)}
          onClose={closeSearch}
        />
      )}
      <div className="terminal-wrap" ref={hostElement} onContextMenu={openMenu} />
      {menu && <TerminalMenu x={menu.x} y={menu.y} items={menu.items} onClose={closeMenu} />}
      <p style={{ margin: '12px 0 0', fontSize: 12, color: 'var(--muted)' }}>
        提示：Desk 会注入 VELUNE_DESK=1 与 QUINDO_CODE_ENTRYPOINT=velune-desk，并从当前工作区启动。
      </p>
    </div>
  );
}
