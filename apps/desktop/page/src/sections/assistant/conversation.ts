import type { ChatTurn } from '../../api/types';

/** The core keeps the same bounds and enforces them again; these keep the page's calls small. */
export const HISTORY_TURNS = 20;
export const HISTORY_BYTES = 32 * 1024;

const encoder = new TextEncoder();

/**
 * The earlier turns that go with the next question: the newest within both bounds, oldest
 * dropped first, never starting with a reply whose question was dropped.
 */
export function boundedHistory(turns: ChatTurn[]): ChatTurn[] {
  let first = turns.length;
  let bytes = 0;
  while (first > 0 && turns.length - first < HISTORY_TURNS) {
    const size = encoder.encode(turns[first - 1].content).length;
    if (bytes + size > HISTORY_BYTES) break;
    bytes += size;
    first -= 1;
  }
  while (first < turns.length && turns[first].role !== 'user') first += 1;
  return turns.slice(first);
}

const CONNECTION_FAILURE =
  /could not resolve|couldn't resolve|failed to connect|couldn't connect|could not connect|connection refused|could not be established|could not be resolved|connection timed out|proxy/i;

/** What the user can do about a chat error, or null when the text says enough. */
export function errorHint(error: string): string | null {
  const status = /^API (\d{3}) /.exec(error)?.[1];
  switch (status) {
    case '401':
    case '403':
      return '请检查 API Key：在 设置 → 助手 Provider 中重新填写并保存。';
    case '404':
      return '请检查 API URL（基础地址，通常以 /v1 结尾）和 Model 名称。';
    case '429':
      return '已达到 Provider 的速率或额度限制：请稍后再试，或检查账户额度。';
  }
  if (status === undefined && CONNECTION_FAILURE.test(error)) {
    return '无法连接到服务器：请检查 API URL 中的地址和端口，以及代理设置。';
  }
  return null;
}
