import { screen } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { expectBusy, renderApp, settle } from './render-app';

// Each text the Markdown renderer parses, in order.
const parsed = vi.hoisted(() => [] as string[]);
vi.mock('react-markdown', async (importOriginal) => {
  const real = await importOriginal<typeof import('react-markdown')>();
  return {
    ...real,
    default: (props: Parameters<typeof real.default>[0]) => {
      parsed.push(String(props.children));
      return real.default(props);
    },
  };
});
vi.mock('../../sections/terminal/xterm-host', async () => ({
  XtermHost: (await import('../../sections/terminal/__tests__/fake-xterm-host')).FakeXtermHost,
}));

describe('a conversation with long replies', () => {
  test('typing and a new reply streaming in never parse the earlier replies again', async () => {
    const { core, user } = await renderApp();
    const composer = screen.getByPlaceholderText('询问设置、Provider 或文件…');
    const earlier = `# 早先的回复\n\n${'一段很长的文字。'.repeat(500)}`;
    core.answer('assistant_chat', earlier);
    await user.type(composer, '第一问{Enter}');
    await settle();
    expect(parsed).toContain(earlier);

    parsed.length = 0;
    await user.type(composer, '再问一句');
    const answer = core.hold('assistant_chat');
    await user.type(composer, '{Enter}');
    expectBusy(screen.getByRole('button', { name: '发送中…' }));
    const request = core.callsOf('assistant_chat').at(-1)!.request as string;
    for (const delta of ['新', '的', '回复']) {
      core.emitPlain('assistant-chunk', { request, delta });
      await settle();
    }
    answer.resolve('新的回复');
    await settle();
    expect(parsed).not.toContain(earlier);
    expect(parsed.at(-1)).toBe('新的回复');
  });
});
