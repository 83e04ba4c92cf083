export type SettingsTabId = 'permissions' | 'browser' | 'computer' | 'deps' | 'assistant';

export const settingsTabs: ReadonlyArray<{ id: SettingsTabId; caption: string }> = [
  { id: 'permissions', caption: '权限' },
  { id: 'browser', caption: '浏览器' },
  { id: 'computer', caption: '电脑操控' },
  { id: 'deps', caption: '工作空间依赖' },
  { id: 'assistant', caption: '助手 Provider' },
];

/** The id is the value written into the CLI's settings. */
export const permissionModes: ReadonlyArray<{ id: string; label: string; desc: string }> = [
  { id: 'default', label: '默认权限', desc: '工作区内读写；额外权限需请求' },
  { id: 'trustedOps', label: '自动审核', desc: '自动审核低风险权限请求' },
  { id: 'bypassPermissions', label: '完全访问权限', desc: '无需批准编辑任意文件并运行联网命令（高风险）' },
];
