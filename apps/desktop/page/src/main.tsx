// The widget's own rules come first in the one style sheet; the page's rules follow.
import '@xterm/xterm/css/xterm.css';
import './app/styles.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/app';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
