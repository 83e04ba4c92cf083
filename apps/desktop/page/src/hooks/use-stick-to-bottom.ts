import { useLayoutEffect, type RefObject } from 'react';

/** Where the user left a scrolling list; it outlives the list's element. */
export interface ScrollPlace {
  atBottom: boolean;
  top: number;
}

// A few pixels of slack: fractional scroll offsets never quite reach the bottom.
const BOTTOM_SLACK = 24;

/**
 * Keeps a list at its bottom as content grows, but only while the user is there (or has just
 * added the content); restores the user's place when the list is shown again.
 */
export function useStickToBottom(
  listRef: RefObject<HTMLElement | null>,
  placeRef: RefObject<ScrollPlace>,
  content: unknown,
  forceFollow: boolean,
): void {
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const remembered = placeRef.current;
    list.scrollTop = remembered.atBottom ? list.scrollHeight : remembered.top;
    const onScroll = () => {
      remembered.atBottom = list.scrollHeight - list.scrollTop - list.clientHeight <= BOTTOM_SLACK;
      remembered.top = list.scrollTop;
    };
    list.addEventListener('scroll', onScroll, { passive: true });
    return () => list.removeEventListener('scroll', onScroll);
  }, [listRef, placeRef]);

  useLayoutEffect(() => {
    const list = listRef.current;
    const remembered = placeRef.current;
    if (!list || !(remembered.atBottom || forceFollow)) return;
    list.scrollTop = list.scrollHeight;
    remembered.atBottom = true;
    remembered.top = list.scrollTop;
  }, [listRef, placeRef, content, forceFollow]);
}
