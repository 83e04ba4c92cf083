import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { PAUSE_BYTES, QUIET_MS, ScreenReaderPace, WINDOW_MS } from '../screen-reader-pace';

let clock = 0;
let modes: boolean[] = [];
let pace: ScreenReaderPace;

beforeEach(() => {
  vi.useFakeTimers();
  clock = 0;
  modes = [];
  pace = new ScreenReaderPace((on) => modes.push(on), () => clock);
});

afterEach(() => {
  pace.dispose();
  vi.useRealTimers();
});

function advance(ms: number) {
  clock += ms;
  vi.advanceTimersByTime(ms);
}

describe('screen-reader pace', () => {
  test('steady typing and short answers never pause the tree', () => {
    for (let i = 0; i < 100; i++) {
      pace.output(200);
      advance(50);
    }
    pace.output(PAUSE_BYTES);
    advance(WINDOW_MS + 1);
    pace.output(PAUSE_BYTES);
    expect(modes).toEqual([]);
  });

  test('a flood pauses it once, and it returns only after the output has been quiet', () => {
    for (let i = 0; i < 40; i++) {
      pace.output(4096);
      advance(10);
    }
    expect(modes).toEqual([false]);
    advance(QUIET_MS - 20);
    pace.output(100); // still trickling: the quiet starts again
    advance(QUIET_MS - 1);
    expect(modes).toEqual([false]);
    advance(1);
    expect(modes).toEqual([false, true]);
  });
});
