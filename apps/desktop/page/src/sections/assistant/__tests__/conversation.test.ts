import { describe, expect, test } from 'vitest';
import type { ChatTurn } from '../../../api/types';
import { boundedHistory, errorHint, HISTORY_BYTES, HISTORY_TURNS } from '../conversation';

const turn = (role: ChatTurn['role'], content: string): ChatTurn => ({ role, content });

describe('the conversation sent with a question', () => {
  const many = Array.from({ length: HISTORY_TURNS + 5 }, (_, i) => turn(i % 2 === 0 ? 'user' : 'assistant', `${i}`));
  const half = 'x'.repeat(HISTORY_BYTES / 2);
  // Three bytes each in UTF-8: the byte bound is not a character bound.
  const wide = '字'.repeat(HISTORY_BYTES / 3 / 2 + 1);

  test.each([
    ['nothing earlier', [], []],
    ['within both bounds', [turn('user', '我叫小林'), turn('assistant', '你好')], [turn('user', '我叫小林'), turn('assistant', '你好')]],
    // The newest 20 start with a reply, whose question was dropped: it goes too.
    ['past the turn bound', many, many.slice(-(HISTORY_TURNS - 1))],
    ['past the byte bound', [turn('user', half), turn('assistant', half), turn('user', 'q'), turn('assistant', half)], [turn('user', 'q'), turn('assistant', half)]],
    ['bytes, not characters', [turn('user', wide), turn('assistant', wide)], []],
    ['a reply first', [turn('assistant', '欢迎'), turn('user', 'hi')], [turn('user', 'hi')]],
  ])('%s', (_name, history, kept) => {
    expect(boundedHistory(history)).toEqual(kept);
  });
});

describe('what a user can do about an error', () => {
  test.each([
    ['API 401 Unauthorized: {"error":{"message":"invalid key"}}', /API Key/],
    ['API 403 Forbidden: denied', /API Key/],
    ['API 404 Not Found: no such model', /API URL.*Model/],
    ['API 429 Too Many Requests: slow down', /速率或额度/],
    ['Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn\'t connect to server', /地址和端口.*代理/],
    ['Could not resolve host: llm.example', /地址和端口.*代理/],
    ['A connection with the server could not be established', /地址和端口.*代理/],
    ['Could not resolve proxy: proxy.example', /代理/],
  ])('%s', (error, hint) => {
    expect(errorHint(error)).toMatch(hint);
  });

  test.each([
    'API 500 Internal Server Error: proxy upstream failed',
    '空响应',
    '缺少 API Key',
    '助手回复超过 5 分钟仍未完成，请求已中止',
  ])('no hint for %s', (error) => {
    expect(errorHint(error)).toBeNull();
  });
});
