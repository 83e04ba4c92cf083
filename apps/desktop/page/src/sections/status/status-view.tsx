import { deskApi } from '../../api/desk-api';
import type { DeskUpdate, VeluneInfo } from '../../api/types';
import { ActionButton } from '../../components/action-button';
import { AnsiOutput } from '../../components/ansi-output';
import { LoadFailureNote } from '../../components/load-failure';
import { requireLoaded, useDeskData } from '../../hooks/use-desk-data';
import { usePageActions } from '../../hooks/use-page-actions';
import { installLabel } from './install-label';
import { safeDownloadUrl } from './safe-download-url';
import { useStatusState } from './status-state';

/** "Up to date" only on an answer that names the latest version. */
function CliVersionHint({ info, failed }: { info: VeluneInfo | null; failed: boolean }) {
  if (info?.updateAvailable) return <span className="status-bad">可更新到 {info.npmLatest}</span>;
  if (info?.npmLatest) return <span className="status-ok">已是最新捆绑版</span>;
  if (!info && !failed) return <span className="status-pending">检测中…</span>;
  return <span className="status-bad">未能检查更新</span>;
}

function deskUpdateHeadline(update: DeskUpdate | null, failed: boolean): string {
  if (update?.updateAvailable) return `新版本 ${update.latestVersion} 可用`;
  if (update?.latestVersion) return 'Desk 已是最新版本';
  if (!update && !failed) return '检测中…';
  return '未能确认 Desk 是否最新';
}

export function StatusView() {
  const { veluneInfo: info, deskUpdate, failures, loadAll } = useDeskData();
  // Placeholders say "detecting" only while the query has not answered yet.
  const infoMissing = failures.veluneInfo === undefined ? '检测中…' : '未获取到';
  const install = installLabel(info, failures.veluneInfo !== undefined);
  const { maintenanceOutput, setMaintenanceOutput } = useStatusState();
  const { busyAction, runAction } = usePageActions();
  const downloadUrl = safeDownloadUrl(deskUpdate?.downloadUrl);

  const doctor = () => void runAction('doctor', '诊断', deskApi.runVeluneDoctor, setMaintenanceOutput);
  const repair = () => void runAction('repair', '修复 velune', deskApi.runVeluneRepair, setMaintenanceOutput);
  const update = () =>
    void runAction('updateVelune', '检测并更新 velune', deskApi.runVeluneUpdate, async (output) => {
      setMaintenanceOutput(output);
      requireLoaded(await loadAll(), ['veluneInfo']);
    });

  return (
    <>
      <div className="card">
        <div className="row">
          <div>
            <h3>Velune 安装状态</h3>
            <p>
              当前启动来源：<strong>{info?.activeSource || (failures.veluneInfo === undefined ? '检测中' : '未获取到')}</strong>
            </p>
          </div>
          <span className={install.className}>{install.text}</span>
        </div>
        <div className="status-grid">
          <div>
            <span>捆绑版本</span>
            <strong>{info?.bundledVersion || infoMissing}</strong>
          </div>
          <div>
            <span>捆绑路径</span>
            <code>{info?.path || infoMissing}</code>
          </div>
          <div>
            <span>系统版本</span>
            <strong>{info?.installedVersion || '未检测到'}</strong>
          </div>
          <div>
            <span>系统路径</span>
            <code>{info?.installedPath || 'PATH 中没有 velune'}</code>
          </div>
        </div>
        <LoadFailureNote part="veluneInfo" />
      </div>

      <div className="card row">
        <div>
          <h3>版本更新</h3>
          <p>
            npm 最新：<strong>{info?.npmLatest || '未获取到'}</strong>
          </p>
        </div>
        <CliVersionHint info={info} failed={failures.veluneInfo !== undefined} />
      </div>

      <div className="card">
        <h3>诊断 Velune 工作空间</h3>
        <p>检查当前捆绑包并记录诊断日志。</p>
        <ActionButton
          actionKey="doctor"
          busyAction={busyAction}
          busyCaption="诊断中…"
          style={{ marginTop: 8 }}
          onClick={doctor}
        >
          诊断
        </ActionButton>
        {maintenanceOutput && (
          <pre className="maintenance-output">
            <AnsiOutput text={maintenanceOutput} />
          </pre>
        )}
      </div>

      <div className="card">
        <h3>修复与更新 velune</h3>
        <p>运行 velune 内置 repair；可从 npm 拉取最新版到用户环境（需网络）。</p>
        <div style={{ display: 'flex', gap: 8, marginTop: 8 }}>
          <ActionButton
            actionKey="repair"
            busyAction={busyAction}
            busyCaption="修复中…"
            className="btn btn-danger"
            onClick={repair}
          >
            修复
          </ActionButton>
          <ActionButton actionKey="updateVelune" busyAction={busyAction} busyCaption="更新中…" onClick={update}>
            检测并更新 velune
          </ActionButton>
        </div>
      </div>

      <div className="card">
        <h3>Desk 客户端更新</h3>
        <p>{deskUpdateHeadline(deskUpdate, failures.deskUpdate !== undefined)}</p>
        <LoadFailureNote part="deskUpdate" />
        {deskUpdate?.notes && <p style={{ fontSize: 12 }}>{deskUpdate.notes}</p>}
        {downloadUrl ? (
          <a
            className="btn btn-primary"
            href={downloadUrl}
            style={{ marginTop: 8, display: 'inline-block', textDecoration: 'none' }}
          >
            下载更新
          </a>
        ) : (
          <button type="button" className="btn" disabled style={{ marginTop: 8 }}>
            暂无可下载更新
          </button>
        )}
      </div>
    </>
  );
}
