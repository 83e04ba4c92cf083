import { act } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { terminalTheme } from '../../components/terminal-theme';
import { FakeXtermHost } from '../../sections/terminal/__tests__/fake-xterm-host';
import { openSection, renderApp, settle } from './render-app';

vi.mock('../../sections/terminal/xterm-host', async () => ({
  XtermHost: (await import('../../sections/terminal/__tests__/fake-xterm-host')).FakeXtermHost,
}));

/** A colour-scheme query the test can switch, as the system's setting would. */
function systemScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const list = {
    get matches() {
      return dark;
    },
    addEventListener: (_type: string, listener: () => void) => void listeners.add(listener),
    removeEventListener: (_type: string, listener: () => void) => void listeners.delete(listener),
  };
  vi.stubGlobal('matchMedia', (query: string) => {
    expect(query).toBe('(prefers-color-scheme: dark)');
    return list;
  });
  return {
    set(next: boolean) {
      dark = next;
      act(() => listeners.forEach((listener) => listener()));
    },
  };
}

afterEach(() => void vi.unstubAllGlobals());

describe('the terminal follows the system colour scheme', () => {
  test('opens in the scheme the system asks for and follows a change', async () => {
    const scheme = systemScheme(true);
    const { user } = await renderApp();
    await openSection(user, '终端');
    await settle();
    expect(FakeXtermHost.open?.theme).toEqual(terminalTheme(true));
    scheme.set(false);
    expect(FakeXtermHost.open?.theme).toEqual(terminalTheme(false));
    expect(terminalTheme(false)).not.toEqual(terminalTheme(true));
  });
});
