import { useEffect, useState, type ComponentType, type ReactElement } from 'react';
import { errorText } from '../api/error-text';

export interface LazyComponent<P extends object> {
  /** Renders the component once its code is in; nothing until then, `failure` and the reason if it cannot load. */
  Component: (props: P) => ReactElement | null;
  /** Starts loading the code ahead of first use; a failed load is tried again by the next use. */
  preload: () => Promise<void>;
}

/**
 * A component whose code is kept out of the first screen's script and loaded on first use, or
 * ahead of it through `preload`. Once loaded it renders in the same frame as its parent, so a
 * preloaded component never shows an empty frame; a failed load leaves the rest of the page up.
 */
export function lazyComponent<P extends object>(
  load: () => Promise<ComponentType<P>>,
  failure: string,
  /** Shown until the code is in, and instead of the failure notice when it cannot load. */
  placeholder?: ComponentType<P>,
): LazyComponent<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;

  const loadOnce = (): Promise<ComponentType<P>> => {
    if (loaded) return Promise.resolve(loaded);
    pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        pending = null;
        throw error;
      },
    );
    return pending;
  };

  function Lazy(props: P): ReactElement | null {
    const [, setReady] = useState(false);
    const [error, setError] = useState<string | null>(null);
    useEffect(() => {
      if (loaded) return;
      let mounted = true;
      loadOnce().then(
        () => mounted && setReady(true),
        (reason: unknown) => mounted && setError(errorText(reason)),
      );
      return () => {
        mounted = false;
      };
    }, []);
    if (loaded) {
      const Loaded = loaded;
      return <Loaded {...props} />;
    }
    if (placeholder) {
      const Placeholder = placeholder;
      return <Placeholder {...props} />;
    }
    if (error !== null) {
      return (
        <p className="notice" role="alert">
          {failure}
          {error}
        </p>
      );
    }
    return null;
  }

  return { Component: Lazy, preload: () => loadOnce().then(() => undefined) };
}
