import { expect } from 'vitest';
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { StrictMode } from 'react';
import { installFakeCore, type FakeCore } from '../../api/__tests__/fake-core';
import { preloadMarkdown } from '../../sections/assistant/lazy-markdown';
import { preloadTerminalPanel } from '../../sections/terminal/lazy-terminal-panel';
import { App } from '../app';

/** Lets every answer the fake core has already given reach the page. */
export async function settle(): Promise<void> {
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

/** Renders the page as main.tsx does, against a fake core, and waits for the initial load. */
export async function renderApp(prepare?: (core: FakeCore) => void) {
  const core = installFakeCore();
  prepare?.(core);
  const user = userEvent.setup();
  const view = render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  await settle();
  // The page fetches the terminal's code after its first screen; tests open it at once.
  await preloadTerminalPanel();
  await preloadMarkdown();
  return { core, user, ...view };
}

export async function openSection(user: ReturnType<typeof userEvent.setup>, label: string): Promise<void> {
  const rail = screen.getByRole('navigation', { name: '主导航' });
  await user.click(within(rail).getByRole('button', { name: label }));
}

/** The status line, or null when it is empty. */
export function statusLine(): HTMLElement | null {
  return document.querySelector('.content > [role=status] > .notice');
}

/** Unavailable while its action runs, yet still focusable so the keyboard focus stays on it. */
export function expectBusy(element: HTMLElement): void {
  expect(element).toHaveAttribute('aria-disabled', 'true');
  expect(element).toBeEnabled();
}
