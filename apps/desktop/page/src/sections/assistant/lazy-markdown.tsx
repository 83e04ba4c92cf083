import { lazyComponent } from '../../components/lazy-component';

interface MarkdownProps {
  text: string;
}

// Until the renderer's code is in (or where it cannot load), the reply shows as plain text.
function PlainText({ text }: MarkdownProps) {
  return <div className="plain-text">{text}</div>;
}

/** The Markdown renderer, kept out of the first screen's script. */
export const { Component: LazyMarkdown, preload: preloadMarkdown } = lazyComponent<MarkdownProps>(
  () => import('./markdown-view').then((m) => m.MarkdownView),
  '',
  PlainText,
);
