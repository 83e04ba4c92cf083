/** What a key press in the terminal asks of the page instead of the session. */
export type TerminalShortcut = 'copy' | 'paste' | 'search' | 'fontLarger' | 'fontSmaller' | 'fontReset';

export const DEFAULT_FONT_SIZE = 13;
export const MIN_FONT_SIZE = 8;
export const MAX_FONT_SIZE = 32;

/**
 * Ctrl+Shift+C/V/F as terminals on Linux have them (Ctrl+C stays the interrupt for the session),
 * and Ctrl+= / Ctrl+- / Ctrl+0 for the font size. Letters are matched by physical key so that
 * Shift and keyboard layouts do not matter.
 */
export function terminalShortcut(event: KeyboardEvent): TerminalShortcut | null {
  if (!event.ctrlKey || event.altKey || event.metaKey) return null;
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
