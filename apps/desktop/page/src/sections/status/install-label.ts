import type { VeluneInfo } from '../../api/types';

export function installLabel(info: VeluneInfo | null): string {
  if (!info) return '检测中…';
  if (info.installedAvailable) return `已安装 ${info.installedVersion || '未知版本'}`;
  return '未检测到系统安装';
}
