import { useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { deskApi } from '../../api/desk-api';
import type { CliSettings } from '../../api/types';
import { BusyButton } from '../../components/action-button';
import { ConfirmDialog } from '../../components/confirm-dialog';
import { LoadFailureNote } from '../../components/load-failure';
import { useDeskData } from '../../hooks/use-desk-data';
import { usePageActions } from '../../hooks/use-page-actions';
import { ProviderForm } from './provider-form';
import { useSettingsState } from './settings-state';
import { permissionModes, settingsTabs } from './settings-tables';

interface ToggleProps {
  on: boolean;
  label: string;
  busy: boolean;
  disabled?: boolean;
  onClick: () => void;
}

function Toggle({ on, label, busy, disabled, onClick }: ToggleProps) {
  return (
    <BusyButton
      className={on ? 'toggle on' : 'toggle'}
      aria-label={label}
      aria-pressed={on}
      busy={busy}
      disabled={disabled}
      onClick={onClick}
    />
  );
}

const BYPASS = 'bypassPermissions';

/** The three modes as one single choice: arrow keys move between them, Space or Enter chooses. */
function PermissionModes({ selected, busy, choose }: { selected: string | null; busy: boolean; choose: (mode: string) => void }) {
  const group = useRef<HTMLDivElement>(null);
  const focusable = permissionModes.some((mode) => mode.id === selected) ? selected : permissionModes[0].id;

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    const step = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 }[event.key];
    const radios = [...(group.current?.querySelectorAll<HTMLButtonElement>('[role=radio]') ?? [])];
    const at = radios.indexOf(event.currentTarget);
    let next: number | undefined;
    if (step !== undefined) next = (at + step + radios.length) % radios.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = radios.length - 1;
    if (next === undefined) return;
    event.preventDefault();
    radios[next]?.focus();
  };

  return (
    <div role="radiogroup" aria-label="默认权限模式" ref={group}>
      {permissionModes.map((mode) => (
        <div className="card row" key={mode.id}>
          <div>
            <h3>{mode.label}</h3>
            <p>{mode.desc}</p>
          </div>
          <BusyButton
            className={selected === mode.id ? 'toggle on' : 'toggle'}
            role="radio"
            aria-label={`切换到${mode.label}`}
            aria-checked={selected === mode.id}
            tabIndex={mode.id === focusable ? 0 : -1}
            busy={busy}
            onKeyDown={onKeyDown}
            onClick={() => choose(mode.id)}
          />
        </div>
      ))}
    </div>
  );
}

export function SettingsView() {
  const state = useSettingsState();
  const { settingsTab, showSaving } = state;
  const { veluneInfo, failures, reloadCliSettings } = useDeskData();
  const { busyAction, runAction } = usePageActions();
  const [confirmingBypass, setConfirmingBypass] = useState(false);

  // The toggle shows the new value while it is saved, then what the files hold: the saved value,
  // or the earlier one when the save failed.
  const saveSetting = async (change: Partial<CliSettings>, write: () => Promise<unknown>) => {
    showSaving(change);
    try {
      await write();
    } catch (error) {
      showSaving(null);
      await reloadCliSettings();
      throw error;
    }
    // When the files cannot be read back, the toggle keeps showing what was written.
    await reloadCliSettings();
  };

  const savePermission = (mode: string) =>
    void runAction('permissions', '保存权限设置', () =>
      saveSetting({ permissionMode: mode }, () => deskApi.updatePermissions(mode)),
    );
  const choosePermission = (mode: string) => {
    if (mode === BYPASS && state.permissionMode !== BYPASS) setConfirmingBypass(true);
    else savePermission(mode);
  };
  const toggleBrowser = () => {
    if (state.browserEnabled === null) return;
    const enabled = !state.browserEnabled;
    void runAction('browser', '保存浏览器设置', () =>
      saveSetting({ browserEnabled: enabled }, () => deskApi.updateBrowserEnabled(enabled)),
    );
  };

  let content: ReactNode;
  switch (settingsTab) {
    case 'permissions':
      content = (
        <>
          <LoadFailureNote part="cliSettings" className="notice" />
          <PermissionModes selected={state.permissionMode} busy={busyAction === 'permissions'} choose={choosePermission} />
          {confirmingBypass && (
            <ConfirmDialog
              title="切换到完全访问权限？"
              message="velune 将无需批准即可编辑任意文件并运行联网命令，风险很高。确定要切换吗？"
              confirmLabel="确认切换"
              onCancel={() => setConfirmingBypass(false)}
              onConfirm={() => {
                setConfirmingBypass(false);
                savePermission(BYPASS);
              }}
            />
          )}
        </>
      );
      break;
    case 'browser':
      content = (
        <>
          <LoadFailureNote part="cliSettings" className="notice" />
          <div className="card row">
            <div>
              <h3>浏览器</h3>
              <p>允许 velune 控制 Chrome 扩展与内置浏览能力。</p>
            </div>
            <Toggle
              on={state.browserEnabled === true}
              label="切换浏览器能力"
              busy={busyAction === 'browser'}
              disabled={state.browserEnabled === null}
              onClick={toggleBrowser}
            />
          </div>
        </>
      );
      break;
    case 'computer':
      content = (
        <div className="card">
          <h3>电脑操控</h3>
          <p>
            任意应用 · Computer Use MCP（macOS）。通过 velune 会话启用 <code>--computer-use-mcp</code>。
          </p>
        </div>
      );
      break;
    case 'deps':
      content = (
        <div className="card">
          <h3>工作空间依赖项</h3>
          <p>
            捆绑 velune 路径：<code>{veluneInfo?.path || (failures.veluneInfo === undefined ? '检测中…' : '未获取到')}</code>
          </p>
          <p>
            系统 velune：<code>{veluneInfo?.installedPath || '未检测到'}</code>
          </p>
        </div>
      );
      break;
    case 'assistant':
      content = <ProviderForm />;
      break;
  }

  return (
    <div style={{ display: 'flex', gap: 16 }}>
      <nav aria-label="设置分类" style={{ width: 200, flexShrink: 0 }}>
        {settingsTabs.map((tab) => (
          <button
            key={tab.id}
            type="button"
            className={tab.id === settingsTab ? 'btn btn-primary' : 'btn'}
            aria-current={tab.id === settingsTab ? 'true' : undefined}
            style={{ display: 'block', width: '100%', marginBottom: 6, textAlign: 'left' }}
            onClick={() => state.setSettingsTab(tab.id)}
          >
            {tab.caption}
          </button>
        ))}
      </nav>
      <div style={{ flex: 1, minWidth: 0 }}>{content}</div>
    </div>
  );
}
