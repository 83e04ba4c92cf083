import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { setBridge } from './api/bridge';

afterEach(() => {
  cleanup();
  setBridge(undefined);
});
