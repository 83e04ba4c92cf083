import { fireEvent } from '@testing-library/react';
import { FitAddon } from '@xterm/addon-fit';
import type { Terminal } from '@xterm/xterm';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { XtermHost } from '../xterm-host';

// jsdom lacks what xterm.js and the host observe; these stand-ins record it instead.
class FakeResizeObserver {
  static live = new Set<FakeResizeObserver>();
  constructor(readonly callback: ResizeObserverCallback) {}
  observe() {
    FakeResizeObserver.live.add(this);
  }
  disconnect() {
    FakeResizeObserver.live.delete(this);
  }
  static resize() {
    for (const observer of FakeResizeObserver.live) observer.callback([], observer as unknown as ResizeObserver);
  }
}

class FakeFontFaceSet extends EventTarget {
  status: FontFaceSetLoadStatus = 'loaded';
  ready = Promise.resolve(this as unknown as FontFaceSet);
}

let element: HTMLElement;
let fit: ReturnType<typeof vi.spyOn>;
let fonts: FakeFontFaceSet;

beforeEach(() => {
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
  vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => setTimeout(() => run(0), 0));
  vi.stubGlobal('cancelAnimationFrame', (id: number) => clearTimeout(id));
  fonts = new FakeFontFaceSet();
  Object.defineProperty(document, 'fonts', { value: fonts, configurable: true });
  fit = vi.spyOn(FitAddon.prototype, 'fit');
  element = document.body.appendChild(document.createElement('div'));
});

afterEach(() => {
  element.remove();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  Reflect.deleteProperty(document, 'fonts');
});

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

const hosts: XtermHost[] = [];

function openHost(onInput: (data: string) => void = () => undefined): XtermHost {
  const host = new XtermHost(element, onInput);
  hosts.push(host);
  return host;
}

afterEach(() => {
  for (const host of hosts.splice(0)) host.dispose();
});

describe('XtermHost', () => {
  test('opens in its element, fits once and passes keys and pastes on as typed', () => {
    const input = vi.fn();
    openHost(input);
    expect(element.querySelector('.xterm')).not.toBeNull();
    expect(fit).toHaveBeenCalledTimes(1);

    const textarea = element.querySelector('textarea')!;
    fireEvent.keyDown(textarea, { key: 'Enter', keyCode: 13 });
    fireEvent.paste(textarea, { clipboardData: { getData: () => '粘贴 text' } });
    expect(input.mock.calls).toEqual([['\r'], ['粘贴 text']]);
  });

  test('acknowledges output only once the widget has processed it', async () => {
    const host = openHost();
    const ack = vi.fn();
    host.writeOutput('中文\r\n', 8, ack);
    host.writeOutput('more', 4, ack);
    expect(ack).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(ack).toHaveBeenCalled());
    expect(ack.mock.calls).toEqual([[12]]);
  });

  test('refits on window resizes, on size changes of its element, and when fonts finish loading', async () => {
    openHost();
    fit.mockClear();
    window.dispatchEvent(new Event('resize'));
    expect(fit).toHaveBeenCalledTimes(1);

    FakeResizeObserver.resize();
    FakeResizeObserver.resize();
    await tick();
    expect(fit).toHaveBeenCalledTimes(2);

    fonts.dispatchEvent(new Event('loadingdone'));
    expect(fit).toHaveBeenCalledTimes(3);
  });

  test('dispose ends the subscription, the observers and the widget; late events are acknowledged unwritten', async () => {
    const host = openHost();
    const unsubscribe = vi.fn();
    host.follow(Promise.resolve(unsubscribe));
    await tick();
    host.dispose();

    expect(unsubscribe).toHaveBeenCalledOnce();
    expect(host.isOpen).toBe(false);
    expect(FakeResizeObserver.live.size).toBe(0);
    expect(element.querySelector('.xterm')).toBeNull();
    fit.mockClear();
    window.dispatchEvent(new Event('resize'));
    fonts.dispatchEvent(new Event('loadingdone'));
    expect(fit).not.toHaveBeenCalled();

    const ack = vi.fn();
    host.writeOutput('late', 4, ack);
    expect(ack.mock.calls).toEqual([[4]]);
  });

  test('while hidden it keeps writing but never fits; shown again it fits once', async () => {
    const host = openHost();
    host.setShown(false);
    fit.mockClear();
    FakeResizeObserver.resize(); // the host collapses as it is hidden
    window.dispatchEvent(new Event('resize'));
    await tick();
    expect(fit).not.toHaveBeenCalled();
    await new Promise<void>((resolve) => host.writeOutput('written while hidden\r\n', 22, () => resolve()));

    host.setShown(true);
    expect(fit).toHaveBeenCalledOnce();
    const terminal = (host as unknown as { terminal: Terminal }).terminal;
    expect(terminal.buffer.active.getLine(0)?.translateToString(true)).toBe('written while hidden');
  });

  test('has a live region for screen readers and measures wide characters by Unicode 11', () => {
    const host = openHost();
    expect(element.querySelector('.xterm-accessibility [aria-live]')).not.toBeNull();
    const terminal = (host as unknown as { terminal: Terminal }).terminal;
    expect(terminal.unicode.activeVersion).toBe('11');
  });

  test('a middle click pastes the widget\'s own selection into the session', async () => {
    const input = vi.fn();
    const host = openHost(input);
    await new Promise<void>((resolve) => host.writeOutput('pick me', 7, () => resolve()));
    (host as unknown as { terminal: Terminal }).terminal.selectAll();
    fireEvent.mouseDown(element.querySelector('.xterm-screen')!, { button: 1 });
    expect(input).toHaveBeenCalledWith(expect.stringContaining('pick me'));
  });

  test('a subscription that resolves after dispose is ended at once', async () => {
    const host = openHost();
    let resolve!: (unsubscribe: () => void) => void;
    host.follow(new Promise((r) => (resolve = r)));
    host.dispose();
    const unsubscribe = vi.fn();
    resolve(unsubscribe);
    await tick();
    expect(unsubscribe).toHaveBeenCalledOnce();
  });

  describe('keys the page handles itself', () => {
    function press(init: KeyboardEventInit) {
      fireEvent.keyDown(element.querySelector('textarea')!, init);
    }

    test('copy puts the selection on the clipboard; paste types the clipboard into the session', async () => {
      const clipboard = { writeText: vi.fn(() => Promise.resolve()), readText: vi.fn(() => Promise.resolve('粘贴')) };
      Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
      const input = vi.fn();
      const host = openHost(input);
      await new Promise<void>((resolve) => host.writeOutput('copy me', 7, () => resolve()));
      (host as unknown as { terminal: { selectAll(): void } }).terminal.selectAll();

      press({ key: 'C', code: 'KeyC', keyCode: 67, ctrlKey: true, shiftKey: true });
      expect(clipboard.writeText).toHaveBeenCalledWith(expect.stringContaining('copy me'));
      press({ key: 'V', code: 'KeyV', keyCode: 86, ctrlKey: true, shiftKey: true });
      await vi.waitFor(() => expect(input).toHaveBeenCalledWith('粘贴'));
      expect(input).toHaveBeenCalledTimes(1);

      press({ key: 'c', code: 'KeyC', keyCode: 67, ctrlKey: true });
      expect(input).toHaveBeenLastCalledWith('\x03');
      Reflect.deleteProperty(navigator, 'clipboard');
    });

    test('font size keys change the size and refit; search asks for the box', () => {
      const onSearchRequested = vi.fn();
      const input = vi.fn();
      const host = new XtermHost(element, input, { onSearchRequested });
      hosts.push(host);
      fit.mockClear();
      press({ key: '=', code: 'Equal', keyCode: 187, ctrlKey: true });
      press({ key: '=', code: 'Equal', keyCode: 187, ctrlKey: true });
      expect(host.fontSize).toBe(15);
      press({ key: '-', code: 'Minus', keyCode: 189, ctrlKey: true });
      expect(host.fontSize).toBe(14);
      press({ key: '0', code: 'Digit0', keyCode: 48, ctrlKey: true });
      expect(host.fontSize).toBe(13);
      expect(fit).toHaveBeenCalledTimes(4);
      press({ key: 'F', code: 'KeyF', keyCode: 70, ctrlKey: true, shiftKey: true });
      expect(onSearchRequested).toHaveBeenCalledOnce();
      expect(input).not.toHaveBeenCalled();
    });

    test('search finds text in the scroll-back once its add-on has loaded', async () => {
      const host = openHost();
      await new Promise<void>((resolve) => host.writeOutput('alpha\r\nneedle here\r\n', 20, () => resolve()));
      expect(await host.find('needle')).toBe(true);
      expect(await host.find('needle', true)).toBe(true);
      expect(await host.find('absent')).toBe(false);
      host.dispose();
      expect(await host.find('needle')).toBe(false);
    });
  });
});
