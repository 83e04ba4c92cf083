import { act, renderHook } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, test, vi } from 'vitest';
import { useBusyAction } from '../use-busy-action';

function setup() {
  return renderHook(() => {
    const [statusText, setStatusText] = useState('');
    return { statusText, ...useBusyAction(setStatusText) };
  });
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('runAction', () => {
  test('shows the running text, then the finished text, and frees the key', async () => {
    const { result } = setup();
    const call = deferred<string>();
    const onResult = vi.fn();
    let running!: Promise<void>;
    act(() => {
      running = result.current.runAction('doctor', '诊断', () => call.promise, onResult);
    });
    expect(result.current.statusText).toBe('诊断中…');
    expect(result.current.busyAction).toBe('doctor');

    await act(async () => {
      call.resolve('ok');
      await running;
    });
    expect(onResult).toHaveBeenCalledWith('ok');
    expect(result.current.statusText).toBe('诊断完成');
    expect(result.current.busyAction).toBeNull();
  });

  test.each([
    ['the call', () => Promise.reject('未检测到 Ghostty'), undefined, '未检测到 Ghostty'],
    ['the result handler', () => Promise.resolve('x'), () => Promise.reject('reload failed'), 'reload failed'],
    ['a thrown Error', () => Promise.reject(new Error('bridge gone')), undefined, 'bridge gone'],
  ])('reports a failure of %s after the label, with no blank', async (_where, call, onResult, text) => {
    const { result } = setup();
    await act(() => result.current.runAction('startTerminal', '用 Ghostty 启动 velune', call, onResult));
    expect(result.current.statusText).toBe(`用 Ghostty 启动 velune失败：${text}`);
    expect(result.current.busyAction).toBeNull();
  });

  test('drops a second action while one runs, even within the same turn, and keeps the status', async () => {
    const { result } = setup();
    const first = deferred<null>();
    const second = vi.fn(() => Promise.resolve(null));
    let running!: Promise<void>;
    act(() => {
      running = result.current.runAction('repair', '修复 velune', () => first.promise);
      void result.current.runAction('doctor', '诊断', second);
    });
    act(() => void result.current.runAction('doctor', '诊断', second));
    expect(second).not.toHaveBeenCalled();
    expect(result.current.statusText).toBe('修复 velune中…');

    await act(async () => {
      first.resolve(null);
      await running;
    });
    await act(() => result.current.runAction('doctor', '诊断', second));
    expect(second).toHaveBeenCalledOnce();
    expect(result.current.statusText).toBe('诊断完成');
  });
});
