/** What a key press in the terminal asks of the page instead of the session. */
export type TerminalShortcut =
  | 'copy'
  | 'paste'
  | 'search'
  | 'fontLarger'
  | 'fontSmaller'
  | 'fontReset'
  | 'leaveForward'
  | 'leaveBackward';

export const DEFAULT_FONT_SIZE = 13;
export const MIN_FONT_SIZE = 8;
export const MAX_FONT_SIZE = 32;

/**
 * Ctrl+Shift+C/V/F as terminals on Linux have them (Ctrl+C stays the interrupt for the session),
 * Ctrl+= / Ctrl+- / Ctrl+0 for the font size, Ctrl+Tab to leave the terminal forwards and
 * Shift+Tab or Ctrl+Shift+Tab backwards (Tab itself belongs to the session). Letters are matched by physical key so that
 * Shift and keyboard layouts do not matter.
 */
export function terminalShortcut(event: KeyboardEvent): TerminalShortcut | null {
  if (event.altKey || event.metaKey) return null;
  // WebKitGTK reports Shift+Tab with the key "Unidentified"; its physical key is still Tab.
  const tab = event.key === 'Tab' || (event.key === 'Unidentified' && event.code === 'Tab');
  if (tab && event.shiftKey) return 'leaveBackward';
  if (!event.ctrlKey) return null;
  if (tab) return 'leaveForward';
  if (event.shiftKey) {
    switch (event.code) {
      case 'KeyC':
        return 'copy';
      case 'KeyV':
        return 'paste';
      case 'KeyF':
        return 'search';
    }
  }
  switch (event.key) {
    case '=':
    case '+':
      return 'fontLarger';
    case '-':
    case '_':
      return 'fontSmaller';
    case '0':
      return event.shiftKey ? null : 'fontReset';
  }
  return null;
}

export function nextFontSize(current: number, shortcut: TerminalShortcut): number {
  switch (shortcut) {
    case 'fontLarger':
      return Math.min(MAX_FONT_SIZE, current + 1);
    case 'fontSmaller':
      return Math.max(MIN_FONT_SIZE, current - 1);
    case 'fontReset':
      return DEFAULT_FONT_SIZE;
    default:
      return current;
  }
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * Moves the focus to the first control after `container` (or the last one before it), as Tab
 * would if the terminal inside did not keep Tab for the session. Nothing moves when there is
 * no such control.
 */
export function moveFocusPast(container: HTMLElement, forward: boolean): void {
  const outside = Array.from(
    container.ownerDocument.querySelectorAll<HTMLElement>(FOCUSABLE),
  ).filter((element) => !container.contains(element));
  const after = (element: HTMLElement) =>
    (container.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  const target = forward
    ? outside.find(after)
    : outside.filter((element) => !after(element)).at(-1);
  target?.focus();
}
