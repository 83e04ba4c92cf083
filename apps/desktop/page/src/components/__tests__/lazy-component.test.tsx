import { act, render, screen } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { lazyComponent } from '../lazy-component';

function Greeting({ name }: { name: string }) {
  return <p>hello {name}</p>;
}

/** A load the test finishes by hand. */
function heldLoad() {
  const settles: { resolve: () => void; reject: (error: Error) => void }[] = [];
  const load = vi.fn(
    () =>
      new Promise<typeof Greeting>((resolve, reject) => {
        settles.push({ resolve: () => resolve(Greeting), reject });
      }),
  );
  return { load, settles };
}

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe('lazyComponent', () => {
  test('renders nothing until its code is in, then the component with its props, loading once', async () => {
    const { load, settles } = heldLoad();
    const lazy = lazyComponent(load, '加载失败：');
    const first = render(<lazy.Component name="a" />);
    const second = render(<lazy.Component name="b" />);
    expect(first.container).toBeEmptyDOMElement();
    settles[0].resolve();
    await flush();
    expect(first.container).toHaveTextContent('hello a');
    expect(second.container).toHaveTextContent('hello b');
    // Once loaded, a new use renders in its first frame.
    const third = render(<lazy.Component name="c" />);
    expect(third.container).toHaveTextContent('hello c');
    expect(load).toHaveBeenCalledTimes(1);
  });

  test('preloaded ahead of use, it renders in its first frame', async () => {
    const lazy = lazyComponent(() => Promise.resolve(Greeting), '加载失败：');
    await lazy.preload();
    render(<lazy.Component name="d" />);
    expect(screen.getByText('hello d')).toBeInTheDocument();
  });

  test('a failed load shows why in its place, and the next use tries again', async () => {
    const { load, settles } = heldLoad();
    const lazy = lazyComponent(load, '加载失败：');
    const failed = render(<lazy.Component name="e" />);
    settles[0].reject(new Error('no such asset'));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('加载失败：no such asset');
    failed.unmount();

    const retried = render(<lazy.Component name="f" />);
    expect(load).toHaveBeenCalledTimes(2);
    settles[1].resolve();
    await flush();
    expect(retried.container).toHaveTextContent('hello f');
  });

  test('a failed preload is not kept: the first use loads again', async () => {
    const { load, settles } = heldLoad();
    const lazy = lazyComponent(load, '加载失败：');
    const preloaded = lazy.preload();
    settles[0].reject(new Error('busy'));
    await expect(preloaded).rejects.toThrow('busy');
    render(<lazy.Component name="g" />);
    settles[1].resolve();
    await flush();
    expect(screen.getByText('hello g')).toBeInTheDocument();
  });
});
