import { useLayoutEffect } from 'react';

/** The performance mark benchmarks read: the five answers of the initial load are on screen. */
export const INITIAL_LOAD_RENDERED = 'velune:initial-load-rendered';

/**
 * Sets the mark once, after the frame that paints the committed load: the layout effect runs
 * after the commit, the animation frame before that frame's paint, the message after it.
 * `afterMark` runs once, right after the mark: work that must not delay the first screen.
 */
export function useInitialLoadMark(loaded: boolean, afterMark?: () => void): void {
  useLayoutEffect(() => {
    if (!loaded || performance.getEntriesByName(INITIAL_LOAD_RENDERED).length > 0) return;
    const frame = requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        if (performance.getEntriesByName(INITIAL_LOAD_RENDERED).length === 0) {
          performance.mark(INITIAL_LOAD_RENDERED);
          afterMark?.();
        }
      };
      channel.port2.postMessage(null);
    });
    return () => cancelAnimationFrame(frame);
  }, [loaded, afterMark]);
}
