import type { ITheme } from '@xterm/xterm';

// The terminal area is dark in both palettes; the dark one sits a step deeper, beside the dark
// page, with colours a little softer on it.
const light: ITheme = { background: '#0b1020', foreground: '#e5e7eb' };

const dark: ITheme = {
  background: '#0a0c12',
  foreground: '#d7dbe2',
  cursor: '#d7dbe2',
  selectionBackground: '#3b4a6b',
  black: '#1f2430',
  red: '#f07178',
  green: '#a6da95',
  yellow: '#eed49f',
  blue: '#8aadf4',
  magenta: '#c6a0f6',
  cyan: '#8bd5ca',
  white: '#cad3f5',
  brightBlack: '#5b6078',
  brightRed: '#ff8c94',
  brightGreen: '#b8e6a9',
  brightYellow: '#f5dfb0',
  brightBlue: '#a5c1f7',
  brightMagenta: '#d5b8f8',
  brightCyan: '#a3e1d8',
  brightWhite: '#f4f6fb',
};

/** The terminal widget's colours for the page's palette. */
export function terminalTheme(prefersDark: boolean): ITheme {
  return { ...(prefersDark ? dark : light) };
}
