import { useLayoutEffect, useRef, type RefObject } from 'react';

/** A ref that always holds the last rendered value, so long-lived callbacks read fresh props. */
export function useLatest<T>(value: T): RefObject<T> {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
