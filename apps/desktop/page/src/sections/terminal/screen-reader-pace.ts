/** Output faster than this, within one window, pauses the screen reader's tree. */
export const PAUSE_BYTES = 32 * 1024;
export const WINDOW_MS = 200;
/** The tree returns once the output has been this quiet. */
export const QUIET_MS = 400;

/**
 * xterm.js's screen-reader mode keeps a second tree of the rows and redraws it with every frame;
 * under a flood that costs as much as the widget itself, and a screen reader could not read
 * that much anyway. The mode is paused while output floods in and comes back once it is quiet,
 * showing the rows as they are then.
 */
export class ScreenReaderPace {
  private windowStart = Number.NEGATIVE_INFINITY;
  private windowBytes = 0;
  private lastOutput = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private paused = false;

  constructor(
    private readonly setMode: (on: boolean) => void,
    private readonly now: () => number = () => performance.now(),
  ) {}

  /** `size` units of output are about to be written. */
  output(size: number): void {
    const now = this.now();
    this.lastOutput = now;
    if (now - this.windowStart > WINDOW_MS) {
      this.windowStart = now;
      this.windowBytes = 0;
    }
    this.windowBytes += size;
    if (!this.paused && this.windowBytes > PAUSE_BYTES) {
      this.paused = true;
      this.setMode(false);
      this.check();
    }
  }

  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private check(): void {
    const quietFor = this.now() - this.lastOutput;
    if (quietFor >= QUIET_MS) {
      this.timer = null;
      this.paused = false;
      this.setMode(true);
      return;
    }
    this.timer = setTimeout(() => this.check(), QUIET_MS - quietFor);
  }
}
