import { describe, expect, test } from 'vitest';
import {
  MAX_FONT_SIZE,
  MIN_FONT_SIZE,
  moveFocusPast,
  nextFontSize,
  terminalShortcut,
} from '../terminal-keys';

function key(init: KeyboardEventInit): KeyboardEvent {
  return new KeyboardEvent('keydown', init);
}

describe('terminal shortcuts', () => {
  test.each([
    [{ ctrlKey: true, shiftKey: true, key: 'C', code: 'KeyC' }, 'copy'],
    [{ ctrlKey: true, shiftKey: true, key: 'V', code: 'KeyV' }, 'paste'],
    [{ ctrlKey: true, shiftKey: true, key: 'F', code: 'KeyF' }, 'search'],
    [{ ctrlKey: true, key: '=', code: 'Equal' }, 'fontLarger'],
    [{ ctrlKey: true, shiftKey: true, key: '+', code: 'Equal' }, 'fontLarger'],
    [{ ctrlKey: true, key: '-', code: 'Minus' }, 'fontSmaller'],
    [{ ctrlKey: true, key: '0', code: 'Digit0' }, 'fontReset'],
    [{ ctrlKey: true, key: 'Tab', code: 'Tab' }, 'leaveForward'],
    [{ ctrlKey: true, shiftKey: true, key: 'Tab', code: 'Tab' }, 'leaveBackward'],
    [{ shiftKey: true, key: 'Tab', code: 'Tab' }, 'leaveBackward'],
    // Shift+Tab as WebKitGTK reports it.
    [{ shiftKey: true, key: 'Unidentified', code: 'Tab' }, 'leaveBackward'],
    [{ ctrlKey: true, shiftKey: true, key: 'Unidentified', code: 'Tab' }, 'leaveBackward'],
    [{ ctrlKey: true, key: 'Unidentified', code: 'Tab' }, 'leaveForward'],
    [{ key: 'Tab', code: 'Tab' }, null],
    [{ shiftKey: true, key: 'Unidentified', code: 'KeyQ' }, null],
    // The session's own keys stay the session's.
    [{ ctrlKey: true, key: 'c', code: 'KeyC' }, null],
    [{ ctrlKey: true, key: 'v', code: 'KeyV' }, null],
    [{ ctrlKey: true, key: 'f', code: 'KeyF' }, null],
    [{ ctrlKey: true, altKey: true, shiftKey: true, key: 'C', code: 'KeyC' }, null],
    [{ shiftKey: true, key: 'C', code: 'KeyC' }, null],
    [{ key: '=', code: 'Equal' }, null],
  ])('%o is %s', (init, expected) => {
    expect(terminalShortcut(key(init))).toBe(expected);
  });

  test('the font size moves by one within its bounds and resets to 13', () => {
    expect(nextFontSize(13, 'fontLarger')).toBe(14);
    expect(nextFontSize(MAX_FONT_SIZE, 'fontLarger')).toBe(MAX_FONT_SIZE);
    expect(nextFontSize(MIN_FONT_SIZE, 'fontSmaller')).toBe(MIN_FONT_SIZE);
    expect(nextFontSize(20, 'fontReset')).toBe(13);
  });

  test('Ctrl+Tab leaves the terminal for the controls around it', () => {
    document.body.innerHTML =
      '<button id="before">a</button><div id="term"><textarea id="inside"></textarea></div>' +
      '<button id="off" disabled>b</button><input id="after" />';
    const container = document.getElementById('term') as HTMLElement;
    (document.getElementById('inside') as HTMLElement).focus();
    moveFocusPast(container, true);
    expect(document.activeElement?.id).toBe('after');
    (document.getElementById('inside') as HTMLElement).focus();
    moveFocusPast(container, false);
    expect(document.activeElement?.id).toBe('before');
    document.body.innerHTML = '<div id="alone"><textarea id="only"></textarea></div>';
    (document.getElementById('only') as HTMLElement).focus();
    moveFocusPast(document.getElementById('alone') as HTMLElement, true);
    expect(document.activeElement?.id).toBe('only');
  });
});
