import type { VeluneInfo } from '../../api/types';

/** The installation summary, and its colour class: neutral while the query has not answered. */
export function installLabel(info: VeluneInfo | null, failed: boolean): { text: string; className: string } {
  if (!info) return failed ? { text: '未获取到', className: 'status-bad' } : { text: '检测中…', className: 'status-pending' };
  if (info.installedAvailable) return { text: `已安装 ${info.installedVersion || '未知版本'}`, className: 'status-ok' };
  return { text: '未检测到系统安装', className: 'status-bad' };
}
