import type { Acknowledge } from '../../api/bridge';

// Large enough to keep acknowledgements rare under a flood, small beside any sane shell window.
export const ACK_BATCH_BYTES = 32 * 1024;

/**
 * Acknowledges output to the shell once the widget has processed it: in batches of
 * `ACK_BATCH_BYTES`, and at once whenever the widget has caught up, so the shell never waits on
 * a batch that will not fill.
 */
export class AckBatcher {
  private inFlight = 0;
  private pending = 0;
  private ack: Acknowledge | null = null;

  constructor(private readonly batchBytes = ACK_BATCH_BYTES) {}

  /** A payload was handed to the widget. */
  begin(): void {
    this.inFlight += 1;
  }

  /** The widget has processed a payload of `size` units. */
  done(size: number, ack: Acknowledge): void {
    this.inFlight -= 1;
    this.pending += size;
    this.ack = ack;
    if (this.inFlight === 0 || this.pending >= this.batchBytes) this.flush();
  }

  flush(): void {
    if (this.pending > 0 && this.ack) {
      const size = this.pending;
      this.pending = 0;
      this.ack(size);
    }
  }
}
