import { FitAddon } from '@xterm/addon-fit';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import type { SearchAddon } from '@xterm/addon-search';
import { Terminal, type ITerminalOptions, type ITheme } from '@xterm/xterm';
import type { Acknowledge } from '../../api/bridge';
import type { TerminalSize } from '../../api/types';
import { openLink } from '../../components/open-link';
import { terminalTheme } from '../../components/terminal-theme';
import { AckBatcher } from './ack-batcher';
import { copyText, readText } from '../../components/clipboard';
import { ScreenReaderPace } from './screen-reader-pace';
import { moveFocusPast, nextFontSize, terminalShortcut } from './terminal-keys';

export const terminalOptions: ITerminalOptions = {
  cursorBlink: true,
  convertEol: true,
  fontFamily: 'SFMono-Regular, Consolas, Menlo, monospace',
  fontSize: 13,
  theme: terminalTheme(false),
  // The output also goes to a live region that screen readers announce.
  screenReaderMode: true,
  // The Unicode 11 width tables are a proposed API of the widget.
  allowProposedApi: true,
  // Hyperlinks the program marks (OSC 8) open as the page's own links do: no prompt of the
  // widget's, no window of its own.
  linkHandler: { activate: (_event, uri) => openLink(uri) },
};

type Unsubscribe = () => unknown;

/** Search and web links are not needed for the first screen: they load with the first widget. */
async function loadExtras() {
  const [search, links] = await Promise.all([import('@xterm/addon-search'), import('@xterm/addon-web-links')]);
  return { SearchAddon: search.SearchAddon, WebLinksAddon: links.WebLinksAddon };
}

/** Where a middle click pastes the primary selection, as terminals there do. */
const PRIMARY_SELECTION = typeof navigator !== 'undefined' && /linux/i.test(navigator.userAgent);

export interface XtermHostEvents {
  /** Ctrl+Shift+F: the user asks for the search box. */
  onSearchRequested?: () => void;
  /** The widget's columns or rows changed (a fit after a resize, a font change). */
  onResize?: (size: TerminalSize) => void;
}

/**
 * Owns one terminal widget, its fit add-on, its listeners and its output subscription; one
 * `dispose()` releases all of them.
 */
export class XtermHost {
  private readonly terminal: Terminal;
  private readonly fitAddon = new FitAddon();
  private readonly acks = new AckBatcher();
  private readonly screenReader: ScreenReaderPace;
  private readonly disposers: Array<() => void> = [];
  private unsubscribe: Unsubscribe | null = null;
  private fitFrame = 0;
  private closed = false;
  private shown = true;
  private readonly search: Promise<SearchAddon | null>;

  constructor(
    private readonly element: HTMLElement,
    onInput: (data: string) => void,
    private readonly events: XtermHostEvents = {},
  ) {
    this.terminal = new Terminal({ ...terminalOptions, theme: { ...terminalOptions.theme } });
    this.screenReader = new ScreenReaderPace((on) => {
      if (!this.closed) this.terminal.options.screenReaderMode = on;
    });
    this.terminal.loadAddon(this.fitAddon);
    // Wide characters and emoji sequences take the cells that current programs expect.
    this.terminal.loadAddon(new Unicode11Addon());
    this.terminal.unicode.activeVersion = '11';
    this.terminal.open(element);
    this.fit();
    const input = this.terminal.onData((data) => onInput(data));
    this.disposers.push(() => input.dispose());
    this.terminal.attachCustomKeyEventHandler((event) => this.onKey(event));
    const resized = this.terminal.onResize(({ cols, rows }) => this.events.onResize?.({ cols, rows }));
    this.disposers.push(() => resized.dispose());
    this.followSize(element);
    this.followFonts();
    if (PRIMARY_SELECTION) this.followMiddleClicks(element);
    this.search = this.loadAddons();
  }

  /** The widget's size in cells now. */
  get size(): TerminalSize {
    return { cols: this.terminal.cols, rows: this.terminal.rows };
  }

  /** Follows the page's palette. */
  setTheme(theme: ITheme): void {
    this.terminal.options.theme = theme;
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
  hasSelection(): boolean {
    return !this.closed && this.terminal.hasSelection();
  }

  /** Puts the widget's selection on the system clipboard. */
  copySelection(): void {
    if (this.hasSelection()) void copyText(this.terminal.getSelection());
  }

  /** Types the system clipboard's text into the session, as a paste. */
  pasteClipboard(): void {
    void readText().then((text) => {
      if (text && !this.closed) this.terminal.paste(text);
    });
  }

  clear(): void {
    if (!this.closed) this.terminal.clear();
  }

  /** Writes session output and acknowledges it once the widget has processed it. */
  writeOutput(data: string, size: number, ack: Acknowledge): void {
    if (this.closed) {
      ack(size);
      return;
    }
    this.screenReader.output(size);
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

  /** Fits the widget to its host; not while hidden, where the host has no size to fit. */
  fit(): void {
    if (!this.closed && this.shown) this.fitAddon.fit();
  }

  /**
   * The section is shown or hidden; the widget and everything it holds stay. Output written
   * meanwhile is drawn on return, and the size is fitted again then.
   */
  setShown(shown: boolean): void {
    if (this.shown === shown) return;
    this.shown = shown;
    if (shown) {
      this.fit();
      this.terminal.refresh(0, this.terminal.rows - 1);
    }
  }

  get fontSize(): number {
    return this.terminal.options.fontSize ?? terminalOptions.fontSize!;
  }

  /** Finds the next (or previous) match in the scroll-back; false when there is none. */
  async find(term: string, backwards = false): Promise<boolean> {
    const search = await this.search;
    if (!search || this.closed || !term) return false;
    return backwards ? search.findPrevious(term) : search.findNext(term);
  }

  async clearSearch(): Promise<void> {
    const search = await this.search;
    if (search && !this.closed) {
      search.clearDecorations();
      this.terminal.clearSelection();
    }
  }

  private async loadAddons(): Promise<SearchAddon | null> {
    try {
      const { SearchAddon, WebLinksAddon } = await loadExtras();
      if (this.closed) return null;
      const search = new SearchAddon();
      this.terminal.loadAddon(search);
      // Web addresses in the output open in the system browser, as the page's own links do.
      this.terminal.loadAddon(new WebLinksAddon((_event, uri) => openLink(uri)));
      return search;
    } catch {
      return null; // the terminal works on without search and links
    }
  }

  /** Returns false for the keys the page handles itself, so that the session never sees them. */
  private onKey(event: KeyboardEvent): boolean {
    const shortcut = terminalShortcut(event);
    if (!shortcut) return true;
    event.preventDefault();
    if (event.type !== 'keydown' || this.closed) return false;
    switch (shortcut) {
      case 'copy':
        this.copySelection();
        break;
      case 'paste':
        this.pasteClipboard();
        break;
      case 'search':
        this.events.onSearchRequested?.();
        break;
      case 'leaveForward':
      case 'leaveBackward':
        moveFocusPast(this.element, shortcut === 'leaveForward');
        break;
      default:
        this.terminal.options.fontSize = nextFontSize(this.fontSize, shortcut);
        this.fit();
    }
    return false;
  }

  dispose(): void {
    if (this.closed) return;
    this.closed = true;
    if (this.unsubscribe) end(this.unsubscribe);
    this.unsubscribe = null;
    if (this.fitFrame) cancelAnimationFrame(this.fitFrame);
    this.screenReader.dispose();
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

  /**
   * A middle click pastes: the widget's own selection when it has one (the system does not see
   * it), otherwise the system's primary selection, which the engine pastes into the widget's
   * input element once that lies under the pointer.
   */
  private followMiddleClicks(element: HTMLElement): void {
    const onMouseDown = (event: MouseEvent) => {
      if (event.button !== 1 || this.closed) return;
      if (this.terminal.hasSelection()) {
        event.preventDefault();
        event.stopPropagation();
        this.terminal.paste(this.terminal.getSelection());
        return;
      }
      const input = this.terminal.textarea;
      if (!input) return;
      const box = element.getBoundingClientRect();
      input.style.left = `${event.clientX - box.left - 10}px`;
      input.style.top = `${event.clientY - box.top - 10}px`;
      input.style.width = '20px';
      input.style.height = '20px';
      input.style.zIndex = '1000';
      input.focus();
    };
    const onMouseUp = (event: MouseEvent) => {
      if (event.button !== 1 || !this.terminal.textarea) return;
      // Back out of the way once the engine has pasted.
      const input = this.terminal.textarea;
      setTimeout(() => {
        input.style.width = '';
        input.style.height = '';
        input.style.zIndex = '';
      }, 0);
    };
    element.addEventListener('mousedown', onMouseDown, true);
    element.addEventListener('mouseup', onMouseUp, true);
    this.disposers.push(() => {
      element.removeEventListener('mousedown', onMouseDown, true);
      element.removeEventListener('mouseup', onMouseUp, true);
    });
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
