import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { INITIAL_LOAD_RENDERED, useInitialLoadMark } from '../use-initial-load-mark';
import { coreError } from '../../api/__tests__/fake-core';
import { renderApp } from './render-app';

vi.mock('../../sections/terminal/xterm-host', async () => ({
  XtermHost: (await import('../../sections/terminal/__tests__/fake-xterm-host')).FakeXtermHost,
}));

const marks = () => performance.getEntriesByName(INITIAL_LOAD_RENDERED);
const nextFrames = () => act(() => new Promise((resolve) => setTimeout(resolve, 60)));

afterEach(() => performance.clearMarks(INITIAL_LOAD_RENDERED));

describe('the initial-load-rendered mark', () => {
  test('is set once after the five answers are shown, not again on refresh', async () => {
    const { user } = await renderApp();
    await nextFrames();
    expect(screen.getByRole('banner')).toHaveTextContent('velune 1.4.0');
    expect(marks()).toHaveLength(1);
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await nextFrames();
    expect(marks()).toHaveLength(1);
  });

  test('is not set while an answer is missing or when the load fails', async () => {
    const held = await renderApp((c) => void c.hold('get_workspace_cwd'));
    await nextFrames();
    expect(marks()).toHaveLength(0);
    held.unmount();
    await renderApp((c) => c.fail('get_ghostty_info', coreError.outOfMemory));
    await nextFrames();
    expect(marks()).toHaveLength(0);
  });

  test('runs the work that waits for it once, after the mark and not before the load', async () => {
    const afterMark = vi.fn(() => expect(marks()).toHaveLength(1));
    function Probe({ loaded }: { loaded: boolean }) {
      useInitialLoadMark(loaded, afterMark);
      return null;
    }
    const view = render(<Probe loaded={false} />);
    await nextFrames();
    expect(afterMark).not.toHaveBeenCalled();
    view.rerender(<Probe loaded />);
    await nextFrames();
    view.rerender(<Probe loaded />);
    await nextFrames();
    expect(afterMark).toHaveBeenCalledTimes(1);
  });
});
