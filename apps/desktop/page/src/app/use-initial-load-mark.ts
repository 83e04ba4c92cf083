import { useLayoutEffect } from 'react';
import { useLatest } from '../hooks/use-latest';

/** The performance mark benchmarks read: the five answers of the initial load are on screen. */
export const INITIAL_LOAD_RENDERED = 'velune:initial-load-rendered';

/**
 * Sets the mark once, after the frame that paints the committed load: the layout effect runs
 * after the commit, the animation frame before that frame's paint, the message after it.
 * `afterMark` runs once, right after the mark: work that must not delay the first screen.
 */
export function useInitialLoadMark(loaded: boolean, afterMark?: () => void): void {
  // Read when the mark is set: a new callback each render does not put the mark off.
  const latestAfterMark = useLatest(afterMark);
  useLayoutEffect(() => {
    if (!loaded || performance.getEntriesByName(INITIAL_LOAD_RENDERED).length > 0) return;
    const frame = requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        if (performance.getEntriesByName(INITIAL_LOAD_RENDERED).length === 0) {
          performance.mark(INITIAL_LOAD_RENDERED);
          latestAfterMark.current?.();
        }
      };
      channel.port2.postMessage(null);
    });
    return () => cancelAnimationFrame(frame);
  }, [loaded, latestAfterMark]);
}
