import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { PageActionsProvider, STATUS_DONE_MS, STATUS_FADE_MS, usePageActions } from '../use-page-actions';

const wrapper = ({ children }: { children: ReactNode }) => <PageActionsProvider>{children}</PageActionsProvider>;

function setup() {
  return renderHook(() => usePageActions(), { wrapper });
}

// The fade is a timer: the tests move the clock instead of waiting.
beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe('the status line settles', () => {
  test('a success fades, then goes', () => {
    const { result } = setup();
    act(() => result.current.setStatusText('保存工作区完成', 'done'));
    act(() => void vi.advanceTimersByTime(STATUS_DONE_MS - 1));
    expect(result.current.status).toEqual({ text: '保存工作区完成', tone: 'done', fading: false });
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current.status.fading).toBe(true);
    act(() => void vi.advanceTimersByTime(STATUS_FADE_MS));
    expect(result.current.status.text).toBe('');
  });

  test.each<[string, string, 'running' | 'failed' | undefined]>([
    ['a running text', '诊断中…', 'running'],
    ['a failure', '诊断失败：exit 1', 'failed'],
    ['a direct text naming a failure', '初始化失败：Desk 更新检查：refused', undefined],
    ['a finished text naming an error', '检测并更新 velune完成 (npm 错误)', undefined],
  ])('%s stays until the next text', (_name, text, tone) => {
    const { result } = setup();
    act(() => result.current.setStatusText(text, tone));
    act(() => void vi.advanceTimersByTime(10 * STATUS_DONE_MS));
    expect(result.current.status.text).toBe(text);
    expect(result.current.status.fading).toBe(false);
  });

  test("an earlier success's fade does not touch the next text", () => {
    const { result } = setup();
    act(() => result.current.setStatusText('终端输出已清空'));
    act(() => void vi.advanceTimersByTime(STATUS_DONE_MS - 10));
    act(() => result.current.setStatusText('已打开助手 Provider 设置'));
    act(() => void vi.advanceTimersByTime(STATUS_DONE_MS - 10));
    expect(result.current.status).toEqual({ text: '已打开助手 Provider 设置', tone: 'done', fading: false });
    act(() => result.current.setStatusText('诊断中…', 'running'));
    act(() => void vi.advanceTimersByTime(10 * STATUS_DONE_MS));
    expect(result.current.status.text).toBe('诊断中…');
  });
});
