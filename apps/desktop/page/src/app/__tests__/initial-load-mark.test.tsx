import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { INITIAL_LOAD_RENDERED, useInitialLoadMark } from '../use-initial-load-mark';
import { coreError, veluneInfo } from '../../api/__tests__/fake-core';
import { renderApp, statusLine } from './render-app';

vi.mock('../../sections/terminal/xterm-host', async () => ({
  XtermHost: (await import('../../sections/terminal/__tests__/fake-xterm-host')).FakeXtermHost,
}));

const marks = () => performance.getEntriesByName(INITIAL_LOAD_RENDERED);

/**
 * The next frame and a message posted in it, the way the hook waits for the paint: a mark it had
 * scheduled before is set by the time this resolves.
 */
const nextPaint = () =>
  act(
    () =>
      new Promise<void>((resolve) => {
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            channel.port1.close();
            resolve();
          };
          channel.port2.postMessage(null);
        });
      }),
  );

afterEach(() => performance.clearMarks(INITIAL_LOAD_RENDERED));

describe('the initial-load-rendered mark', () => {
  test('is set once after the five answers are shown, not again on refresh', async () => {
    const { core, user } = await renderApp();
    await waitFor(() => expect(marks()).toHaveLength(1));
    expect(screen.getByRole('banner')).toHaveTextContent('velune 1.4.0');
    core.answer('get_velune_info', { ...veluneInfo, bundledVersion: '9.9.9' });
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await waitFor(() => expect(screen.getByRole('banner')).toHaveTextContent('velune 9.9.9'));
    await nextPaint();
    expect(marks()).toHaveLength(1);
  });

  test('is not set while an answer is missing or when the load fails', async () => {
    const held = await renderApp((c) => void c.hold('get_workspace_cwd'));
    await waitFor(() => expect(screen.getByRole('banner')).toHaveTextContent('velune 1.4.0'));
    await nextPaint();
    expect(marks()).toHaveLength(0);
    held.unmount();
    await renderApp((c) => c.fail('get_ghostty_info', coreError.outOfMemory));
    await waitFor(() => expect(statusLine()).toHaveTextContent(coreError.outOfMemory));
    await nextPaint();
    expect(marks()).toHaveLength(0);
  });

  test('runs the work that waits for it once, after the mark and not before the load', async () => {
    const afterMark = vi.fn(() => expect(marks()).toHaveLength(1));
    function Probe({ loaded }: { loaded: boolean }) {
      useInitialLoadMark(loaded, afterMark);
      return null;
    }
    const view = render(<Probe loaded={false} />);
    await nextPaint();
    expect(afterMark).not.toHaveBeenCalled();
    view.rerender(<Probe loaded />);
    await waitFor(() => expect(afterMark).toHaveBeenCalledTimes(1));
    view.rerender(<Probe loaded />);
    await nextPaint();
    expect(afterMark).toHaveBeenCalledTimes(1);
  });
});
