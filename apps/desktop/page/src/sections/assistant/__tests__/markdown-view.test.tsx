import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { MarkdownView } from '../markdown-view';
import { PACE_FREE_CHARS, paceMs } from '../use-paced-text';

const opened = vi.hoisted(() => [] as string[]);
vi.mock('../../../components/open-link', () => ({ openLink: (url: string) => opened.push(url) }));

afterEach(() => {
  opened.length = 0;
  vi.unstubAllGlobals();
});

function show(text: string): HTMLElement {
  return render(<MarkdownView text={text} />).container;
}

describe('a reply in Markdown', () => {
  test('renders emphasis, lists and GFM tables as elements', () => {
    const view = show('**粗体** 和 `code`\n\n- 一\n- 二\n\n| a | b |\n|---|---|\n| 1 | 2 |');
    expect(view.querySelector('strong')).toHaveTextContent('粗体');
    expect(view.querySelector('p code')).toHaveTextContent('code');
    expect([...view.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['一', '二']);
    expect([...view.querySelectorAll('td')].map((td) => td.textContent)).toEqual(['1', '2']);
  });

  test('a code block sits in a pre with a copy button that copies its text', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    const view = show('看：\n\n```ts\nconst x = 1;\n  y();\n```');
    expect(view.querySelector('pre code')).toHaveTextContent('const x = 1;');
    fireEvent.click(screen.getByRole('button', { name: '复制' }));
    expect(writeText).toHaveBeenCalledWith('const x = 1;\n  y();\n');
    expect(await screen.findByRole('button', { name: '已复制' })).toBeInTheDocument();
  });

  test('links leave through the allow-listed opener, never by navigating the page', () => {
    show('见 [文档](https://docs.example/a) 与 <https://b.example>');
    const link = screen.getByRole('link', { name: '文档' });
    expect(fireEvent.click(link)).toBe(false); // the page's own navigation is prevented
    fireEvent.click(screen.getByRole('link', { name: 'https://b.example' }));
    expect(opened).toEqual(['https://docs.example/a', 'https://b.example']);
  });
});

describe("the model's HTML and unsafe URLs", () => {
  test.each([
    ['an image with onerror', '<img src=x onerror="window.__pwned=1">', 'img'],
    ['a script', '<script>window.__pwned=1</script>', 'script'],
    ['an iframe', '<iframe src="https://evil.example"></iframe>', 'iframe'],
    ['an inline handler', '<b onclick="window.__pwned=1">粗</b>', 'b'],
  ])('%s stays text', (_name, html, tag) => {
    const view = show(`前 ${html} 后`);
    expect(view.querySelector(tag)).toBeNull();
    expect(view.textContent).toContain(html);
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
  });

  test('a javascript: link keeps its text but no address, and a click opens nothing', () => {
    show('[点我](javascript:window.__pwned=1) [又](JaVaScRiPt:alert(1)) [数据](data:text/html,x)');
    for (const name of ['点我', '又', '数据']) {
      const link = screen.getByText(name);
      expect(link.getAttribute('href') ?? '').toBe('');
      fireEvent.click(link);
    }
    expect(opened).toEqual([]);
  });

  test('an image is never fetched: it shows as a link to its address', () => {
    const view = show('![图](https://tracker.example/p.png) ![x](javascript:alert(1))');
    expect(view.querySelector('img')).toBeNull();
    fireEvent.click(screen.getByRole('link', { name: '图' }));
    expect(opened).toEqual(['https://tracker.example/p.png']);
    expect(screen.queryByRole('link', { name: 'x' })).toBeNull();
  });
});

describe('a reply that keeps growing', () => {
  afterEach(() => vi.useRealTimers());

  test('a short one shows each piece at once', () => {
    const view = render(<MarkdownView text="一" />);
    view.rerender(<MarkdownView text="一二" />);
    expect(view.container).toHaveTextContent('一二');
  });

  test('a long one catches up at its pace however fast the pieces come, and ends on its last text', async () => {
    vi.useFakeTimers();
    const start = 'a'.repeat(PACE_FREE_CHARS + 1);
    const wait = paceMs(start.length + 100);
    expect(wait).toBeGreaterThan(0);
    const view = render(<MarkdownView text={start} />);
    const shownLength = () => view.container.textContent!.length;

    // A piece every tenth of the pace: the first ones wait, a later one shows within one pace.
    let text = start;
    for (let i = 1; i <= 9; i += 1) {
      text += 'b';
      view.rerender(<MarkdownView text={text} />);
      expect(shownLength()).toBe(start.length);
      await act(() => vi.advanceTimersByTimeAsync(wait / 10));
    }
    for (let i = 0; i < 20; i += 1) {
      text += 'c';
      view.rerender(<MarkdownView text={text} />);
      await act(() => vi.advanceTimersByTimeAsync(wait / 10));
    }
    expect(shownLength()).toBeGreaterThan(start.length);

    text += 'd'.repeat(50);
    view.rerender(<MarkdownView text={text} />);
    await act(() => vi.advanceTimersByTimeAsync(paceMs(text.length)));
    expect(shownLength()).toBe(text.length);
  });
});

describe('a reply nested past what the parser can take', () => {
  test.each([
    ['a hundred thousand quote levels', `${'>'.repeat(100_000)} 底`],
    ['three hundred list levels', Array.from({ length: 300 }, (_, i) => `${'  '.repeat(i)}- 项`).join('\n')],
    ['a run of thousands of emphasis marks', `${'*'.repeat(5_000)}字${'*'.repeat(5_000)}`],
  ])('%s shows as plain text, whole', (_name, text) => {
    const view = show(text);
    expect(view.querySelector('blockquote, li, em, strong')).toBeNull();
    expect(view.textContent).toBe(text);
  });

  test('a few levels of quotes and lists still render as elements', () => {
    const view = show('> > 引用\n\n- 一\n  - 二\n    1. 三\n\n***粗斜***');
    expect(view.querySelectorAll('blockquote')).toHaveLength(2);
    expect([...view.querySelectorAll('li')].map((li) => li.firstChild?.textContent)).toEqual(['一', '二', '三']);
    expect(view.querySelector('em strong, strong em')).toHaveTextContent('粗斜');
  });
});
