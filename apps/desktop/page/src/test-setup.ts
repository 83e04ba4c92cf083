import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';
import { setBridge } from './api/bridge';

// The page hides nothing with CSS that a query must skip; the visibility check costs a second a query in jsdom.
configure({ defaultHidden: true });

// jsdom has no canvas; xterm.js falls back to DOM measuring without one.
HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;

// jsdom has no matchMedia; xterm.js watches the device pixel ratio through it.
window.matchMedia = ((media: string) => ({
  matches: false,
  media,
  onchange: null,
  addListener() {},
  removeListener() {},
  addEventListener() {},
  removeEventListener() {},
  dispatchEvent: () => false,
})) as typeof window.matchMedia;

afterEach(() => {
  cleanup();
  setBridge(undefined);
});
