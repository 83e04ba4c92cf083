import { AnsiOutput } from '../components/ansi-output';
import { usePageActions, type StatusLineState } from '../hooks/use-page-actions';

export { isErrorStatus } from '../hooks/use-page-actions';

function noticeClass({ tone, fading }: StatusLineState): string {
  if (tone === 'failed') return 'notice status-line';
  if (tone === 'running') return 'notice notice-running status-line';
  return fading ? 'notice notice-ok status-line fading' : 'notice notice-ok status-line';
}

/** A live region that is always there, so that screen readers announce each new text. */
export function StatusLine() {
  const { status } = usePageActions();
  return (
    <div role="status" className="status-region">
      {status.text && (
        <div className={noticeClass(status)}>
          <AnsiOutput text={status.text} />
        </div>
      )}
    </div>
  );
}
