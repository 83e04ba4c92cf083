import { FitAddon } from '@xterm/addon-fit';
import { Terminal, type ITerminalOptions } from '@xterm/xterm';
import type { Acknowledge } from '../../api/bridge';
import { AckBatcher } from './ack-batcher';

export const terminalOptions: ITerminalOptions = {
  cursorBlink: true,
  convertEol: true,
  fontFamily: 'SFMono-Regular, Consolas, Menlo, monospace',
  fontSize: 13,
  theme: { background: '#0b1020', foreground: '#e5e7eb' },
};

type Unsubscribe = () => unknown;

/**
 * Owns one terminal widget, its fit add-on, its listeners and its output subscription; one
 * `dispose()` releases all of them.
 */
export class XtermHost {
  private readonly terminal: Terminal;
  private readonly fitAddon = new FitAddon();
  private readonly acks = new AckBatcher();
  private readonly disposers: Array<() => void> = [];
  private unsubscribe: Unsubscribe | null = null;
  private fitFrame = 0;
  private closed = false;

  constructor(element: HTMLElement, onInput: (data: string) => void) {
    this.terminal = new Terminal({ ...terminalOptions, theme: { ...terminalOptions.theme } });
    this.terminal.loadAddon(this.fitAddon);
    this.terminal.open(element);
    this.fit();
    const input = this.terminal.onData((data) => onInput(data));
    this.disposers.push(() => input.dispose());
    this.followSize(element);
    this.followFonts();
  }

  get isOpen(): boolean {
    return !this.closed;
  }

  write(text: string): void {
    if (!this.closed) this.terminal.write(text);
  }

  writeln(line: string): void {
    if (!this.closed) this.terminal.writeln(line);
  }

  /** Erases the scroll-back and every row but the cursor's. */
  clear(): void {
    if (!this.closed) this.terminal.clear();
  }

  /** Writes session output and acknowledges it once the widget has processed it. */
  writeOutput(data: string, size: number, ack: Acknowledge): void {
    if (this.closed) {
      ack(size);
      return;
    }
    this.acks.begin();
    this.terminal.write(data, () => this.acks.done(size, ack));
  }

  /** Takes over an output subscription; one that resolves after `dispose()` is ended at once. */
  follow(subscription: Promise<Unsubscribe>): void {
    subscription.then(
      (unsubscribe) => {
        if (this.closed) end(unsubscribe);
        else this.unsubscribe = unsubscribe;
      },
      () => undefined,
    );
  }

  focus(): void {
    if (!this.closed) this.terminal.focus();
  }

  fit(): void {
    if (!this.closed) this.fitAddon.fit();
  }

  dispose(): void {
    if (this.closed) return;
    this.closed = true;
    if (this.unsubscribe) end(this.unsubscribe);
    this.unsubscribe = null;
    if (this.fitFrame) cancelAnimationFrame(this.fitFrame);
    for (const dispose of this.disposers.reverse()) dispose();
    this.terminal.dispose();
  }

  private followSize(element: HTMLElement): void {
    const onWindowResize = () => this.fit();
    window.addEventListener('resize', onWindowResize);
    this.disposers.push(() => window.removeEventListener('resize', onWindowResize));
    // The host also changes size without the window doing so (sidebar, status line, panes).
    const observer = new ResizeObserver(() => this.scheduleFit());
    observer.observe(element);
    this.disposers.push(() => observer.disconnect());
  }

  private scheduleFit(): void {
    if (this.fitFrame) return;
    this.fitFrame = requestAnimationFrame(() => {
      this.fitFrame = 0;
      this.fit();
    });
  }

  /** Cell metrics are measured per font change; fonts that finish loading later change them too. */
  private followFonts(): void {
    const fonts = document.fonts as FontFaceSet | undefined;
    if (!fonts) return;
    const onFontsLoaded = () => this.remeasure();
    fonts.addEventListener('loadingdone', onFontsLoaded);
    this.disposers.push(() => fonts.removeEventListener('loadingdone', onFontsLoaded));
    if (fonts.status === 'loading') void fonts.ready.then(onFontsLoaded);
  }

  private remeasure(): void {
    if (this.closed) return;
    // Setting an unchanged family is ignored; an equivalent spelling makes xterm.js measure again.
    const family = this.terminal.options.fontFamily ?? '';
    this.terminal.options.fontFamily = `${family} `;
    this.terminal.options.fontFamily = family;
    this.fit();
  }
}

/** Ends a subscription now; a failure to unlisten leaves nothing for the page to do. */
function end(unsubscribe: Unsubscribe): void {
  new Promise((resolve) => resolve(unsubscribe())).catch(() => undefined);
}
