export type SectionId = 'assistant' | 'terminal' | 'settings' | 'status';

export const navSections: ReadonlyArray<{ id: SectionId; icon: string; label: string }> = [
  { id: 'assistant', icon: '💬', label: '助手' },
  { id: 'terminal', icon: '⌨️', label: '终端' },
  { id: 'settings', icon: '⚙️', label: '设置' },
  { id: 'status', icon: '📦', label: '状态' },
];
