// Stands in for XtermHost where the test is about the panel, not the widget: it keeps what was
// written as plain text and lets the test type into it.
import type { Acknowledge } from '../../../api/bridge';

type Unsubscribe = () => unknown;

export class FakeXtermHost {
  static instances: FakeXtermHost[] = [];
  screen = '';
  disposed = false;
  focused = false;
  theme: unknown = null;
  private unsubscribe: Unsubscribe | null = null;

  searches: Array<[string, boolean]> = [];
  size = { cols: 80, rows: 24 };
  searchCleared = 0;

  constructor(
    readonly element: HTMLElement,
    private readonly onInput: (data: string) => void,
    readonly events: {
      onSearchRequested?: () => void;
      onResize?: (size: { cols: number; rows: number }) => void;
    } = {},
  ) {
    FakeXtermHost.instances.push(this);
  }

  /** The widget now open, if any. */
  static get open(): FakeXtermHost | undefined {
    return FakeXtermHost.instances.filter((host) => !host.disposed).at(-1);
  }

  get isOpen(): boolean {
    return !this.disposed;
  }

  write(text: string): void {
    this.screen += text;
  }

  writeln(line: string): void {
    this.screen += `${line}\r\n`;
  }

  setTheme(theme: unknown): void {
    this.theme = theme;
  }

  clear(): void {
    this.screen = '';
  }

  /** What the test selected in the widget. */
  selection = '';
  copied: string[] = [];
  pastes = 0;

  hasSelection(): boolean {
    return this.selection !== '';
  }

  copySelection(): void {
    if (this.selection) this.copied.push(this.selection);
  }

  pasteClipboard(): void {
    this.pastes += 1;
  }

  writeOutput(data: string, size: number, ack: Acknowledge): void {
    this.screen += data;
    ack(size);
  }

  follow(subscription: Promise<Unsubscribe>): void {
    subscription.then(
      (unsubscribe) => {
        if (this.disposed) void unsubscribe();
        else this.unsubscribe = unsubscribe;
      },
      () => undefined,
    );
  }

  fit(): void {}

  shown = true;

  setShown(shown: boolean): void {
    this.shown = shown;
  }

  find(term: string, backwards = false): Promise<boolean> {
    this.searches.push([term, backwards]);
    return Promise.resolve(this.screen.includes(term));
  }

  clearSearch(): Promise<void> {
    this.searchCleared += 1;
    return Promise.resolve();
  }

  focus(): void {
    this.focused = true;
  }

  dispose(): void {
    this.disposed = true;
    void this.unsubscribe?.();
  }

  /** The widget was fitted to a new size. */
  resize(cols: number, rows: number): void {
    this.size = { cols, rows };
    this.events.onResize?.(this.size);
  }

  type(data: string): void {
    this.onInput(data);
  }
}
