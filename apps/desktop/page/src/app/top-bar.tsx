import { ActionButton } from '../components/action-button';
import { useDeskData } from '../hooks/use-desk-data';
import { usePageActions } from '../hooks/use-page-actions';

export function TopBar({ onRefresh }: { onRefresh: () => void }) {
  const { veluneInfo, deskUpdate, failures } = useDeskData();
  const { busyAction } = usePageActions();
  return (
    <header className="topbar">
      <div>
        <strong>Velune Desk</strong>
        <span style={{ marginLeft: 8, color: 'var(--muted)', fontSize: 13 }}>
          velune{' '}
          {veluneInfo?.bundledVersion ? (
            <span className="nowrap">{veluneInfo.bundledVersion}</span>
          ) : failures.veluneInfo === undefined ? (
            '…'
          ) : (
            <span className="status-bad">版本未知</span>
          )}
          {veluneInfo?.updateAvailable && (
            <span className="status-bad">
              {' '}
              · velune 可更新 → <span className="nowrap">{veluneInfo.npmLatest}</span>
            </span>
          )}
        </span>
      </div>
      <div className="pills">
        {deskUpdate?.updateAvailable && <span className="pill">Desk 更新 {deskUpdate.latestVersion}</span>}
        <ActionButton actionKey="refresh" busyAction={busyAction} busyCaption="刷新中…" onClick={onRefresh}>
          刷新
        </ActionButton>
      </div>
    </header>
  );
}
