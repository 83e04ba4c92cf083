import { useEffect, useState } from 'react';

/** Up to this many characters a text renders on every change. */
export const PACE_FREE_CHARS = 20_000;
/** A longer one renders again at most once per this many characters' worth of milliseconds... */
const CHARS_PER_MS = 1_500;
/** ...and at least once in this long while it keeps changing. */
const PACE_MAX_MS = 1_500;

/** How long a text of `length` characters waits after its last render before the next one. */
export function paceMs(length: number): number {
  return length <= PACE_FREE_CHARS ? 0 : Math.min(PACE_MAX_MS, Math.ceil(length / CHARS_PER_MS));
}

/**
 * The text to render: a short one as it is; a long one that keeps changing (a reply streaming in
 * thousands of pieces) catches up at a pace that grows with its size, so that parsing it again for
 * every piece never holds the page, and its final state is always shown.
 */
export function usePacedText(text: string): string {
  // The text last rendered, and when.
  const [paced, setPaced] = useState(() => ({ text, at: Date.now() }));
  useEffect(() => {
    if (paced.text === text) return;
    const timer = setTimeout(
      () => setPaced({ text, at: Date.now() }),
      Math.max(0, paced.at + paceMs(text.length) - Date.now()),
    );
    return () => clearTimeout(timer);
  }, [text, paced]);
  return text.length <= PACE_FREE_CHARS ? text : paced.text;
}
