import { usePageActions } from '../hooks/use-page-actions';

/** Running and finished texts show as success; any text naming a failure or an error as a warning. */
export function isErrorStatus(text: string): boolean {
  return text.includes('失败') || text.includes('错误');
}

/** A live region that is always there, so that screen readers announce each new text. */
export function StatusLine() {
  const { statusText: text } = usePageActions();
  return (
    <div role="status" className="status-region">
      {text && <div className={isErrorStatus(text) ? 'notice status-line' : 'notice notice-ok status-line'}>{text}</div>}
    </div>
  );
}
