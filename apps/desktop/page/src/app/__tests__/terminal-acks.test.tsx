// The panel with the real terminal widget: every byte the core delivers is acknowledged, or the
// core's flow control would stop the session for good after its window.
import { act } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { openSection, renderApp, settle } from './render-app';

beforeEach(() => {
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      disconnect() {}
    },
  );
});

afterEach(() => vi.unstubAllGlobals());

describe('terminal acknowledgements', () => {
  test('the acknowledged bytes equal the delivered ones, also for output that reaches a hidden widget', async () => {
    let subscribed!: () => void;
    const app = await renderApp((core) => {
      core.listenGate = new Promise<void>((resolve) => (subscribed = resolve));
    });
    await openSection(app.user, '终端');
    await settle();

    const chunk = '终端输出 0123456789abcdef\r\n'.repeat(400); // over one acknowledgement batch
    act(() => {
      for (let i = 0; i < 6; i++) app.core.emit({ stream: 'stdout', data: chunk });
    });
    await vi.waitFor(() => expect(app.core.acked).toBe(app.core.emitted), { timeout: 10_000 });

    // Leaving hides the widget before its subscription has even been answered.
    await openSection(app.user, '状态');
    act(() => {
      app.core.emit({ stream: 'stdout', data: 'late output' });
      app.core.emit({ stream: 'system', data: '\r\n[velune 会话已退出]\r\n' });
    });
    subscribed();
    await settle();
    await vi.waitFor(() => expect(app.core.acked).toBe(app.core.emitted), { timeout: 10_000 });
    expect(app.core.emitted).toBeGreaterThan(6 * chunk.length);
    expect(app.core.listenerCount).toBe(1);
  });
});
