/** Running and finished texts show as success; any text naming a failure or an error as a warning. */
export function isErrorStatus(text: string): boolean {
  return text.includes('失败') || text.includes('错误');
}

export function StatusLine({ text }: { text: string }) {
  if (!text) return null;
  return <div className={isErrorStatus(text) ? 'notice status-line' : 'notice notice-ok status-line'}>{text}</div>;
}
