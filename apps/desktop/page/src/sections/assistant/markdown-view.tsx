import { useMemo, useRef, useState, type ComponentPropsWithoutRef, type MouseEvent } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { copyText } from '../../components/clipboard';
import { openLink } from '../../components/open-link';
import { usePacedText } from './use-paced-text';

function follow(event: MouseEvent, href: string | undefined) {
  event.preventDefault();
  if (href) openLink(href);
}

function CodeBlock(props: ComponentPropsWithoutRef<'pre'>) {
  const preRef = useRef<HTMLPreElement>(null);
  const [copied, setCopied] = useState(false);
  const copy = () => {
    void copyText(preRef.current?.textContent ?? '').then(
      () => setCopied(true),
      () => setCopied(false),
    );
  };
  return (
    <div className="code-block" onMouseLeave={() => setCopied(false)}>
      <button type="button" className="code-copy" onClick={copy}>
        {copied ? '已复制' : '复制'}
      </button>
      <pre ref={preRef}>{props.children}</pre>
    </div>
  );
}

// Elements only: the model's raw HTML stays text (no rehype-raw), URLs outside the safe
// protocols are emptied by react-markdown's default transform, links leave through the
// system browser, and no image is fetched.
const components: Components = {
  a: ({ href, children }) => (
    <a href={href} rel="noopener noreferrer" onClick={(event) => follow(event, href)}>
      {children}
    </a>
  ),
  img: ({ src, alt }) =>
    typeof src === 'string' && src ? (
      <a href={src} rel="noopener noreferrer" onClick={(event) => follow(event, src)}>
        {alt || src}
      </a>
    ) : (
      <span>{alt}</span>
    ),
  pre: ({ children }) => <CodeBlock>{children}</CodeBlock>,
};

const plugins = [remarkGfm];

// The parser's work and stack grow with nesting: a line opening hundreds of quotes or list levels,
// or a run of hundreds of emphasis marks, can hold the page for minutes or overflow its stack. No
// real reply nests like that; such a text shows as it is.
const TOO_DEEP = /^(?:[ \t]|>|[-*+][ \t]|\d{1,9}[.)][ \t]){200}|[*_~]{200}/m;

/** Whether the text nests deeper than Markdown is rendered for. */
export function nestsTooDeep(text: string): boolean {
  return TOO_DEEP.test(text);
}

/** A reply's Markdown as elements: GFM tables, lists, code blocks with a copy button. */
export function MarkdownView({ text }: { text: string }) {
  const shown = usePacedText(text);
  // Parsed again only when the text shown changes, not on every render of the list around it.
  return useMemo(
    () =>
      nestsTooDeep(shown) ? (
        <div className="plain-text">{shown}</div>
      ) : (
        <div className="markdown">
          <Markdown remarkPlugins={plugins} components={components}>
            {shown}
          </Markdown>
        </div>
      ),
    [shown],
  );
}
