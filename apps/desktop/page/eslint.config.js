import js from '@eslint/js';
import { createNodeResolver, flatConfigs as importX } from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const sections = ['assistant', 'settings', 'status', 'terminal'];

export default tseslint.config(
  { ignores: ['node_modules', 'coverage'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  importX.recommended,
  importX.typescript,
  reactHooks.configs.flat['recommended-latest'],
  {
    files: ['**/*.{ts,tsx,js,mjs}'],
    languageOptions: { globals: { ...globals.browser } },
    settings: {
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js'] })],
    },
    rules: {
      'import-x/no-cycle': 'error',
      'import-x/no-self-import': 'error',
      'import-x/no-useless-path-segments': 'error',
      'import-x/no-restricted-paths': [
        'error',
        {
          zones: [
            // A section reaches others only through the root's state: never by import.
            ...sections.map((section) => ({
              target: `./src/sections/${section}`,
              from: './src/sections',
              except: [`./${section}`],
              message: 'Sections do not import from each other; share through components, hooks or api.',
            })),
            // Shared pieces stay below the sections and the root.
            ...['components', 'hooks', 'api'].map((shared) => ({
              target: `./src/${shared}`,
              from: ['./src/sections', './src/app'],
              message: 'Shared pieces do not depend on sections or the root.',
            })),
            {
              target: './src/sections',
              from: './src/app',
              message: 'Sections do not depend on the root.',
            },
          ],
        },
      ],
    },
  },
  {
    files: ['vite.config.ts', 'eslint.config.js', 'scripts/**'],
    languageOptions: { globals: { ...globals.node } },
  },
);
