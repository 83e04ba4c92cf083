import { useState } from 'react';
import { LazyTerminalPanel } from './lazy-terminal-panel';

/**
 * The terminal section: opened the first time it is shown, then kept for the page's life and
 * only hidden while another section is shown, so the widget keeps what it shows (scroll-back,
 * selection, search, zoom) and goes on writing the session's output meanwhile.
 */
export function TerminalSection({ shown }: { shown: boolean }) {
  const [opened, setOpened] = useState(shown);
  if (shown && !opened) setOpened(true);
  if (!opened) return null;
  return (
    <div className="terminal-section" hidden={!shown}>
      <LazyTerminalPanel shown={shown} />
    </div>
  );
}
