import { Component, type ReactNode } from 'react';
import { errorText } from '../api/error-text';

interface Props {
  children: ReactNode;
  /** What shows instead of the children once rendering them threw. */
  fallback: (error: string) => ReactNode;
  /** A new value renders the children again (the user went elsewhere and came back). */
  resetKey?: unknown;
}

interface State {
  error: string | null;
  resetKey: unknown;
}

/**
 * Keeps a failure to render one part (a reply too deeply nested to parse, a section's fault) to
 * that part: the rest of the window stays up, with the terminal and its session.
 */
export class RenderGuard extends Component<Props, State> {
  state: State = { error: null, resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: errorText(error) };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    return props.resetKey === state.resetKey ? null : { error: null, resetKey: props.resetKey };
  }

  render(): ReactNode {
    return this.state.error === null ? this.props.children : this.props.fallback(this.state.error);
  }
}
