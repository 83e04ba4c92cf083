import { lazyComponent } from '../../components/lazy-component';

// xterm.js is more than half of the page's code and only this section uses it: the first
// screen's script leaves it out, and the page fetches it once that screen is up.
const lazyPanel = lazyComponent<{ shown: boolean }>(
  () => import('./terminal-panel').then((module) => module.TerminalPanel),
  '终端加载失败：',
);

export const LazyTerminalPanel = lazyPanel.Component;
export const preloadTerminalPanel = lazyPanel.preload;
