import { describe, expect, test, vi } from 'vitest';
import { AckBatcher } from '../ack-batcher';

describe('AckBatcher', () => {
  test('acknowledges nothing before the widget has processed it', () => {
    const ack = vi.fn();
    const batcher = new AckBatcher(100);
    batcher.begin();
    batcher.begin();
    expect(ack).not.toHaveBeenCalled();
    batcher.done(30, ack);
    expect(ack).not.toHaveBeenCalled();
    batcher.done(40, ack);
    expect(ack.mock.calls).toEqual([[70]]);
  });

  test('under a steady flood acknowledges in batches, then the remainder once caught up', () => {
    const ack = vi.fn();
    const batcher = new AckBatcher(100);
    for (let i = 0; i < 10; i += 1) batcher.begin();
    for (let i = 0; i < 10; i += 1) batcher.done(45, ack);
    // Three full batches of three payloads each, then the last payload once the widget is idle.
    expect(ack.mock.calls).toEqual([[135], [135], [135], [45]]);
    expect(ack.mock.calls.flat().reduce((a, b) => a + b, 0)).toBe(450);
  });
});
