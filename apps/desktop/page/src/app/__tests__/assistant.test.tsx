import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { profile, workspace, coreError, type FakeCore } from '../../api/__tests__/fake-core';
import { expectBusy, openSection, renderApp, settle, statusLine } from './render-app';

vi.mock('../../sections/terminal/xterm-host', async () => ({
  XtermHost: (await import('../../sections/terminal/__tests__/fake-xterm-host')).FakeXtermHost,
}));

function composer(): HTMLTextAreaElement {
  return screen.getByPlaceholderText('询问设置、Provider 或文件…');
}

/** What each chat call carried besides its request id, which is new for every call. */
function sent(core: FakeCore): Array<Record<string, unknown>> {
  return core.callsOf('assistant_chat').map(({ request, ...rest }) => {
    expect(typeof request).toBe('string');
    return rest;
  });
}

function lastRequest(core: FakeCore): string {
  return core.callsOf('assistant_chat').at(-1)!.request as string;
}

function bubbles(): Array<[string, string]> {
  return [...document.querySelectorAll('.messages .msg')].map((el) => [el.className, el.textContent ?? '']);
}

describe('sending a message', () => {
  test.each([
    ['Enter sends the trimmed text', '  帮我配置 model \n{Enter}', ['帮我配置 model'], ''],
    ['Enter on blanks sends nothing', '   {Enter}', [], '   '],
    ['Shift+Enter breaks the line', 'a{Shift>}{Enter}{/Shift}b', [], 'a\nb'],
  ])('%s', async (_name, keys, sent, left) => {
    const { core, user } = await renderApp();
    await user.type(composer(), keys);
    await settle();
    expect(core.callsOf('assistant_chat').map((a) => a.message)).toEqual(sent);
    expect(composer()).toHaveValue(left);
  });

  test('shows the user bubble and the reply, and the welcome card goes away for good', async () => {
    const { core, user } = await renderApp();
    expect(screen.getByText('配置协助')).toBeInTheDocument();
    core.answer('assistant_chat', '第一行\n  第二行');
    await user.type(composer(), ' 你好 ');
    await user.click(screen.getByRole('button', { name: '发送' }));
    await settle();
    expect(sent(core)).toEqual([{ message: '你好', mode: 'chat' }]);
    expect(bubbles()).toEqual([
      ['msg user', '你好'],
      ['msg assistant', '第一行\n第二行'],
    ]);
    expect(screen.queryByText('配置协助')).toBeNull();
  });

  test('a failed request becomes an 错误: bubble and leaves the status line alone', async () => {
    const { core, user } = await renderApp();
    core.fail('assistant_chat', '未配置助手 Profile');
    await user.type(composer(), 'hi{Enter}');
    await settle();
    expect(bubbles()).toEqual([
      ['msg user', 'hi'],
      ['msg assistant', '错误: 未配置助手 Profile'],
    ]);
    expect(composer()).toHaveValue('');
    expect(statusLine()).toBeNull();
  });

  test('while a reply is pending: send disabled, Enter ignored, text kept, mode change only for the next', async () => {
    const { core, user } = await renderApp();
    const reply = core.hold('assistant_chat');
    await user.type(composer(), 'one{Enter}');
    expectBusy(screen.getByRole('button', { name: '发送中…' }));

    await user.type(composer(), 'two{Enter}');
    await user.click(screen.getByRole('button', { name: 'Agent' }));
    expect(screen.getByRole('button', { name: 'Agent' })).toHaveClass('btn', 'btn-primary');
    expect(sent(core)).toEqual([{ message: 'one', mode: 'chat' }]);
    expect(composer()).toHaveValue('two');

    reply.resolve('ok');
    await settle();
    expect(screen.getByRole('button', { name: '发送' })).toBeEnabled();
    core.answer('assistant_chat', 'ok');
    await user.type(composer(), '{Enter}');
    await settle();
    expect(sent(core)).toEqual([
      { message: 'one', mode: 'chat' },
      {
        message: 'two',
        mode: 'agent',
        history: [
          { role: 'user', content: 'one' },
          { role: 'assistant', content: 'ok' },
        ],
      },
    ]);
  });

  test('Enter that ends an input-method composition does not send', async () => {
    const { core } = await renderApp();
    fireEvent.change(composer(), { target: { value: 'nihao' } });
    fireEvent.keyDown(composer(), { key: 'Enter', keyCode: 229 });
    fireEvent.keyDown(composer(), { key: 'Enter', isComposing: true });
    await settle();
    expect(core.callsOf('assistant_chat')).toEqual([]);
  });

  test('a reply that arrives while another section is shown is there on return', async () => {
    const { core, user } = await renderApp();
    const reply = core.hold('assistant_chat');
    await user.type(composer(), 'q{Enter}');
    await openSection(user, '状态');
    reply.resolve('答复');
    await settle();
    await openSection(user, '助手');
    expect(bubbles()).toEqual([
      ['msg user', 'q'],
      ['msg assistant', '答复'],
    ]);
  });
});

describe('message list scrolling', () => {
  function fakeScrolling(list: HTMLElement) {
    let height = 100;
    Object.defineProperty(list, 'clientHeight', { value: 100 });
    Object.defineProperty(list, 'scrollHeight', { get: () => height });
    Object.defineProperty(list, 'scrollTop', { value: 0, writable: true });
    return { grow: (to: number) => (height = to) };
  }

  test('a question goes to the bottom; a new reply shows from its start and its pieces do not move the list', async () => {
    const { core, user } = await renderApp();
    const list = document.querySelector<HTMLElement>('.messages')!;
    const scrolling = fakeScrolling(list);
    // Layout as the window would give it: the reply's bubble starts 550px down the list's content.
    const place = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect');
    place.mockImplementation(function (this: HTMLElement) {
      return { top: this.classList.contains('assistant') ? 550 - list.scrollTop : 0 } as DOMRect;
    });

    const reply = core.hold('assistant_chat');
    scrolling.grow(400);
    await user.type(composer(), 'a{Enter}');
    await settle();
    expect(list.scrollTop).toBe(400);

    scrolling.grow(900);
    core.emitPlain('assistant-chunk', { request: lastRequest(core), delta: '第一段' });
    await settle();
    expect(list.scrollTop).toBe(550 - 12);

    scrolling.grow(1500);
    core.emitPlain('assistant-chunk', { request: lastRequest(core), delta: '\n\n更多' });
    reply.resolve('第一段\n\n更多');
    await settle();
    expect(list.scrollTop).toBe(550 - 12);
    place.mockRestore();
  });

  test('a quick action result after the user scrolled up leaves the list where it was', async () => {
    const { user } = await renderApp();
    const list = document.querySelector<HTMLElement>('.messages')!;
    const scrolling = fakeScrolling(list);
    scrolling.grow(700);
    list.scrollTop = 50;
    fireEvent.scroll(list);
    await user.click(screen.getByRole('button', { name: '读取配置摘要' }));
    await settle();
    expect(list.scrollTop).toBe(50);
  });
});

describe('quick actions', () => {
  const many = Array.from({ length: 45 }, (_, i) => `f${i}`);

  test.each([
    ['more than 40 entries show the first 40', many, many.slice(0, 40).join('\n')],
    ['an empty listing shows (空)', [], '(空)'],
    ['entries keep their separators', ['docs', 'docs\\notes.txt'], 'docs\ndocs\\notes.txt'],
  ])('列出文件: %s', async (_name, listing, shown) => {
    const { core, user } = await renderApp((c) => c.answer('list_workspace_files', listing));
    await user.click(screen.getByRole('button', { name: '列出文件' }));
    await settle();
    expect(core.callsOf('list_workspace_files')).toEqual([{ depth: 2 }]);
    expect(bubbles()).toEqual([['msg assistant', shown]]);
    expect(statusLine()).toHaveTextContent('列出工作区文件完成');
  });

  test('读取配置摘要 appends the summary and shows its busy caption while it runs', async () => {
    const { core, user } = await renderApp();
    const summary = core.hold('read_config_summary');
    await user.click(screen.getByRole('button', { name: '读取配置摘要' }));
    expectBusy(screen.getByRole('button', { name: '读取中…' }));
    expect(screen.getByRole('button', { name: '列出文件' })).toBeEnabled();
    summary.resolve('browser: false');
    await settle();
    expect(bubbles()).toEqual([['msg assistant', 'browser: false']]);
  });

  test('a failed quick action shows in the status line and appends nothing', async () => {
    const { user } = await renderApp((c) => c.fail('list_workspace_files', coreError.noSuchFile));
    await user.click(screen.getByRole('button', { name: '列出文件' }));
    await settle();
    expect(statusLine()).toHaveTextContent(`列出工作区文件失败：${coreError.noSuchFile}`);
    expect(bubbles()).toEqual([]);
  });

  test('打开设置 opens the provider tab directly, also while an action runs', async () => {
    const { core, user } = await renderApp();
    core.hold('read_config_summary');
    await user.click(screen.getByRole('button', { name: '读取配置摘要' }));
    await user.click(screen.getByRole('button', { name: '打开设置' }));
    expect(statusLine()).toHaveTextContent('已打开助手 Provider 设置');
    expect(statusLine()).toHaveClass('notice-ok');
    expect(screen.getByRole('button', { name: '助手 Provider' })).toHaveClass('btn-primary');
    expect(screen.getByRole('heading', { name: '助手 Provider' })).toBeInTheDocument();
  });
});

describe('sidebar', () => {
  test('shows the saved workspace and the model; a path typed in the terminal shows only once saved', async () => {
    const { core, user } = await renderApp();
    expect(screen.getByText(workspace)).toHaveClass('pill');
    expect(screen.getByText(profile.model)).toHaveClass('pill');
    expect(screen.queryByText(/缺少 API Key/)).toBeNull();

    await openSection(user, '终端');
    await user.type(screen.getByPlaceholderText('工作区路径'), '/sub');
    await openSection(user, '助手');
    expect(screen.getByText(workspace)).toHaveClass('pill');
    expect(screen.queryByText(`${workspace}/sub`)).toBeNull();

    // The draft waits in the field; once saved, the sidebar shows what the core now reports.
    await openSection(user, '终端');
    expect(screen.getByPlaceholderText('工作区路径')).toHaveValue(`${workspace}/sub`);
    core.on('set_workspace_cwd', ({ cwd }) => void core.answer('get_workspace_cwd', cwd));
    await user.click(screen.getByRole('button', { name: '设定' }));
    await settle();
    await openSection(user, '助手');
    expect(screen.getByText(`${workspace}/sub`)).toHaveClass('pill');
  });

  test.each([
    ['no profile', []],
    ['a first profile without a key', [{ ...profile, hasApiKey: false }, profile]],
  ])('with %s it shows the missing-key notice', async (_name, profiles) => {
    await renderApp((c) => c.answer('get_assistant_profiles', profiles));
    expect(screen.getByText('缺少 API Key。请在设置 → 助手 Provider 中配置。')).toBeInTheDocument();
  });
});

describe('provider form', () => {
  async function openForm(prepare?: Parameters<typeof renderApp>[0]) {
    const app = await renderApp(prepare);
    await app.user.click(screen.getByRole('button', { name: '打开设置' }));
    const field = (label: string) => screen.getByLabelText<HTMLInputElement>(label);
    return { ...app, field };
  }

  test('follows the first profile and tells that a key is stored', async () => {
    const { field } = await openForm();
    expect([field('名称').value, field('API URL').value, field('Model').value, field('API Key').value]).toEqual([
      profile.name,
      profile.apiUrl,
      profile.model,
      '',
    ]);
    expect(field('API Key')).toHaveAttribute('type', 'password');
    expect(field('API Key')).toHaveAttribute('placeholder', '已保存（留空保持不变）');
    expect(screen.getByText('已保存 API Key。重新填写 API Key 后会覆盖当前密钥。')).toHaveClass('notice', 'notice-ok');
  });

  test('keeps its initial values while no profile is listed, and sends no id', async () => {
    const { core, user, field } = await openForm((c) => c.answer('get_assistant_profiles', []));
    expect(field('名称')).toHaveValue('Default');
    expect(field('API URL')).toHaveValue('https://api.openai.com/v1');
    expect(field('Model')).toHaveValue('gpt-4o-mini');
    expect(field('API Key')).toHaveAttribute('placeholder', '输入 API Key');
    await user.click(screen.getByRole('button', { name: '保存' }));
    await settle();
    expect(core.callsOf('save_assistant_profile')).toEqual([
      { profile: { name: 'Default', apiUrl: 'https://api.openai.com/v1', model: 'gpt-4o-mini', apiKey: '' } },
    ]);
  });

  test('saving an existing profile sends the form as typed, reloads, and keeps the typed key', async () => {
    const { core, user, field } = await openForm();
    await user.type(field('API Key'), ' sk-1 ');
    await user.clear(field('Model'));
    await user.type(field('Model'), 'gpt-5');
    core.answer('get_assistant_profiles', [{ ...profile, model: 'gpt-5' }]);
    await user.click(screen.getByRole('button', { name: '保存' }));
    await settle();
    expect(core.callsOf('save_assistant_profile')).toEqual([
      { profile: { id: profile.id, name: profile.name, apiUrl: profile.apiUrl, model: 'gpt-5', apiKey: ' sk-1 ' } },
    ]);
    expect(core.callsOf('get_velune_info')).toHaveLength(2);
    expect(statusLine()).toHaveTextContent('保存 Provider完成');
    expect(field('API Key')).toHaveValue(' sk-1 ');
  });

  test('after the first save of a new profile its key field is emptied', async () => {
    const { core, user, field } = await openForm((c) => c.answer('get_assistant_profiles', []));
    await user.type(field('API Key'), 'sk-new');
    core.answer('get_assistant_profiles', [{ ...profile, id: 'fresh-id' }]);
    await user.click(screen.getByRole('button', { name: '保存' }));
    await settle();
    expect(field('API Key')).toHaveValue('');
    expect(field('名称')).toHaveValue(profile.name);
  });

  test('a failed save keeps what was typed and does not reload', async () => {
    const { core, user, field } = await openForm();
    const save = core.hold('save_assistant_profile');
    await user.type(field('名称'), '!');
    await user.click(screen.getByRole('button', { name: '保存' }));
    expectBusy(screen.getByRole('button', { name: '保存中…' }));
    save.reject(coreError.permissionDenied);
    await settle();
    expect(statusLine()).toHaveTextContent(`保存 Provider失败：${coreError.permissionDenied}`);
    expect(field('名称')).toHaveValue(`${profile.name}!`);
    expect(core.callsOf('get_velune_info')).toHaveLength(1);
  });

  test('saves nothing until a load has listed the profiles', async () => {
    const { core, user } = await renderApp((c) => c.fail('get_assistant_profiles', coreError.outOfMemory));
    await user.click(screen.getByRole('button', { name: '打开设置' }));
    expect(screen.getByRole('button', { name: '保存' })).toBeDisabled();
    core.answer('get_assistant_profiles', [profile]);
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await settle();
    expect(screen.getByRole('button', { name: '保存' })).toBeEnabled();
  });

  test('after a save the form and the sidebar follow the saved profile, also when it is not listed first', async () => {
    const saved = { ...profile, id: 'saved-id', name: 'Saved', model: 'm-saved', hasApiKey: true };
    const { core, user, field } = await openForm((c) =>
      c.answer('get_assistant_profiles', [{ ...profile, hasApiKey: false }]),
    );
    core.answer('save_assistant_profile', saved);
    core.answer('get_assistant_profiles', [{ ...profile, hasApiKey: false }, saved]);
    await user.click(screen.getByRole('button', { name: '保存' }));
    await settle();
    expect(field('名称')).toHaveValue('Saved');
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await settle();
    expect(field('Model')).toHaveValue('m-saved');
    await openSection(user, '助手');
    expect(screen.queryByText('缺少 API Key。请在设置 → 助手 Provider 中配置。')).toBeNull();
    expect(screen.getByText('m-saved')).toHaveClass('pill');
  });

  test('a refresh replaces unsaved edits with the first profile', async () => {
    const { user, field } = await openForm();
    await user.type(field('名称'), ' edited');
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await settle();
    expect(field('名称')).toHaveValue(profile.name);
  });
});

describe('a streamed conversation', () => {
  function reply(core: FakeCore, delta: string, request = lastRequest(core)) {
    core.emitPlain('assistant-chunk', { request, delta });
  }

  test('thinks until the first piece, shows the pieces as they come, then the whole reply', async () => {
    const { core, user } = await renderApp();
    const answer = core.hold('assistant_chat');
    await user.type(composer(), '讲讲{Enter}');
    await settle();
    expect(document.querySelector('.messages [role=status]')).toHaveTextContent('正在思考');
    expect(core.listening('assistant-chunk')).toBe(1);

    reply(core, '**第');
    await settle();
    expect(screen.queryByText('正在思考')).toBeNull();
    expect(bubbles().at(-1)).toEqual(['msg assistant', '**第']);
    reply(core, '一**');
    reply(core, 'ignored', 'someone-else');
    await settle();
    expect(document.querySelector('.msg.assistant strong')).toHaveTextContent('第一');

    answer.resolve('**第一**，完');
    await settle();
    expect(bubbles()).toEqual([
      ['msg user', '讲讲'],
      ['msg assistant', '第一，完'],
    ]);
    expect(core.listening('assistant-chunk')).toBe(0);
  });

  test('each question carries the exchange before it; errors, notes and 新对话 are not sent', async () => {
    const { core, user } = await renderApp();
    core.answer('assistant_chat', '你好，小林');
    await user.type(composer(), '我叫小林{Enter}');
    await settle();
    await user.click(screen.getByRole('button', { name: '读取配置摘要' }));
    await settle();
    core.fail('assistant_chat', 'API 500 Internal Server Error: busy');
    await user.type(composer(), '在吗{Enter}');
    await settle();
    core.answer('assistant_chat', '小林');
    await user.type(composer(), '我叫什么名字？{Enter}');
    await settle();
    expect(sent(core).at(-1)).toEqual({
      message: '我叫什么名字？',
      mode: 'chat',
      history: [
        { role: 'user', content: '我叫小林' },
        { role: 'assistant', content: '你好，小林' },
        { role: 'user', content: '在吗' },
      ],
    });

    await user.click(screen.getByRole('button', { name: '新对话' }));
    expect(bubbles()).toEqual([]);
    expect(screen.getByText('配置协助')).toBeInTheDocument();
    await user.type(composer(), '重新开始{Enter}');
    await settle();
    expect(sent(core).at(-1)).toEqual({ message: '重新开始', mode: 'chat' });
  });

  test('停止 ends the request at once: the core is told, later pieces and the answer are dropped', async () => {
    const { core, user } = await renderApp();
    const answer = core.hold('assistant_chat');
    await user.type(composer(), '写一篇长文{Enter}');
    await settle();
    reply(core, '第一段');
    await settle();
    const request = lastRequest(core);
    await user.click(screen.getByRole('button', { name: '停止' }));
    expect(core.callsOf('stop_assistant_chat')).toEqual([{ request }]);
    expect(screen.getByRole('button', { name: '发送' })).toBeEnabled();
    expect(screen.queryByRole('button', { name: '停止' })).toBeNull();

    reply(core, '第二段', request);
    answer.reject('助手请求已停止');
    await settle();
    expect(bubbles()).toEqual([
      ['msg user', '写一篇长文'],
      ['msg assistant', '第一段（已停止）'],
    ]);

    // The stopped reply is not part of what the model is told next.
    core.answer('assistant_chat', 'ok');
    await user.type(composer(), '短一点{Enter}');
    await settle();
    expect(sent(core).at(-1)).toEqual({ message: '短一点', mode: 'chat', history: [{ role: 'user', content: '写一篇长文' }] });
  });

  test('a question asked right after 停止, before the stopped request has answered, gets each piece once', async () => {
    const { core, user } = await renderApp();
    const first = core.hold('assistant_chat');
    await user.type(composer(), '一{Enter}');
    await settle();
    await user.click(screen.getByRole('button', { name: '停止' }));
    const second = core.hold('assistant_chat');
    await user.type(composer(), '二{Enter}');
    await settle();
    reply(core, '第二个回复');
    await settle();
    expect(bubbles().at(-1)).toEqual(['msg assistant', '第二个回复']);
    first.reject('助手请求已停止');
    second.resolve('第二个回复');
    await settle();
    expect(bubbles().at(-1)).toEqual(['msg assistant', '第二个回复']);
  });

  test('a stop before anything came leaves a stopped bubble and no thinking indicator', async () => {
    const { core, user } = await renderApp();
    core.hold('assistant_chat');
    await user.type(composer(), 'q{Enter}');
    await settle();
    await user.click(screen.getByRole('button', { name: '停止' }));
    expect(screen.queryByText('正在思考')).toBeNull();
    expect(bubbles()).toEqual([
      ['msg user', 'q'],
      ['msg assistant', '（已停止）'],
    ]);
  });

  test.each([
    ['API 401 Unauthorized: {"error":"bad key"}', '请检查 API Key'],
    ['API 404 Not Found: {}', '请检查 API URL'],
    ['API 429 Too Many Requests: {}', '速率或额度限制'],
    [coreError.unresolvedHost, '代理设置'],
  ])('the error %s keeps its text and gets a hint below it', async (error, hint) => {
    const { core, user } = await renderApp((c) => c.fail('assistant_chat', error));
    await user.type(composer(), 'q{Enter}');
    await settle();
    const bubble = document.querySelectorAll('.messages .msg')[1];
    expect(bubble.querySelector('.plain-text')).toHaveTextContent(`错误: ${error}`, { normalizeWhitespace: false });
    expect(bubble.querySelector('.msg-hint')).toHaveTextContent(hint);
    expect(core.callsOf('assistant_chat')).toHaveLength(1);
  });

  test('the mode switch says what agent mode sends', async () => {
    await renderApp();
    expect(screen.getByText(/Agent 模式还会把工作区路径、文件列表（仅名称）和配置摘要发给 Provider/)).toBeInTheDocument();
  });
});
