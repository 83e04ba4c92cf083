import type { ReactNode } from 'react';
import { deskApi } from '../../api/desk-api';
import { BusyButton } from '../../components/action-button';
import { useDeskData } from '../../hooks/use-desk-data';
import { usePageActions } from '../../hooks/use-page-actions';
import { ProviderForm } from './provider-form';
import { useSettingsState } from './settings-state';
import { permissionModes, settingsTabs } from './settings-tables';

interface ToggleProps {
  on: boolean;
  label: string;
  disabled: boolean;
  onClick: () => void;
}

function Toggle({ on, label, disabled, onClick }: ToggleProps) {
  return (
    <BusyButton
      className={on ? 'toggle on' : 'toggle'}
      aria-label={label}
      aria-pressed={on}
      busy={disabled}
      onClick={onClick}
    />
  );
}

export function SettingsView() {
  const state = useSettingsState();
  const { settingsTab } = state;
  const { veluneInfo } = useDeskData();
  const { busyAction, runAction } = usePageActions();

  // The toggles move at once; the outcome of the save shows only in the status line.
  const choosePermission = (mode: string) => {
    state.setPermissionMode(mode);
    void runAction('permissions', '保存权限设置', () => deskApi.updatePermissions(mode));
  };
  const toggleBrowser = () => {
    const enabled = !state.browserEnabled;
    state.setBrowserEnabled(enabled);
    void runAction('browser', '保存浏览器设置', () => deskApi.updateBrowserEnabled(enabled));
  };

  let content: ReactNode;
  switch (settingsTab) {
    case 'permissions':
      content = permissionModes.map((mode) => (
        <div className="card row" key={mode.id}>
          <div>
            <h3>{mode.label}</h3>
            <p>{mode.desc}</p>
          </div>
          <Toggle
            on={state.permissionMode === mode.id}
            label={`切换到${mode.label}`}
            disabled={busyAction === 'permissions'}
            onClick={() => choosePermission(mode.id)}
          />
        </div>
      ));
      break;
    case 'browser':
      content = (
        <div className="card row">
          <div>
            <h3>浏览器</h3>
            <p>允许 velune 控制 Chrome 扩展与内置浏览能力。</p>
          </div>
          <Toggle
            on={state.browserEnabled}
            label="切换浏览器能力"
            disabled={busyAction === 'browser'}
            onClick={toggleBrowser}
          />
        </div>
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
            捆绑 velune 路径：<code>{veluneInfo?.path || '检测中…'}</code>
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
