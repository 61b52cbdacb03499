// Lint for the UI: the recommended JavaScript and TypeScript rules, the rules of React hooks, no import circles
// anywhere under src (type-only imports included: a circle of types still ties the modules' designs together), and
// the layers of src/state, whose imports point down only: rules ← backend ← store ← flows ← views. Texts sit beside
// the layers: a rule may not read them (a flow takes its texts as arguments), they may read the rules' types.
import js from '@eslint/js';
import { defineConfig, globalIgnores } from 'eslint/config';
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig([
  globalIgnores(['dist/**', 'node_modules/**']),
  {
    files: ['**/*.{ts,tsx,js,mjs}'],
    extends: [js.configs.recommended, tseslint.configs.recommended, reactHooks.configs.flat.recommended],
    languageOptions: {
      ecmaVersion: 2022,
      globals: { ...globals.browser },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    plugins: { 'import-x': importX },
    settings: {
      // The modules an import leads to are read with the TypeScript parser, or their imports go unseen.
      'import-x/extensions': ['.ts', '.tsx', '.js', '.mjs'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js', '.mjs', '.json'] })],
    },
    rules: {
      // A leading underscore marks a parameter kept for its place or type; a rest sibling drops a field on purpose.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', ignoreRestSiblings: true }],
      'import-x/no-cycle': ['error', { includeTypes: true, ignoreExternal: true }],
    },
  },
  ...layerRules(),
  {
    files: ['vite.config.ts', 'eslint.config.js', 'scripts/**'],
    languageOptions: { globals: { ...globals.node } },
  },
]);

// A test may reach across the layers (a fake backend under a view's test, the texts a report is checked against).
function layerRules() {
  const importsOf = (folder) => `(^|/)(state/)?${folder}/|^\\.\\./${folder}$`;
  const layer = (files, forbidden, why) => ({
    files,
    ignores: ['**/*.test.ts', '**/*.test.tsx', 'src/state/testkit/**', 'src/state/**/__fixtures__/**'],
    rules: {
      'no-restricted-imports': ['error', { patterns: forbidden.map((folder) => ({ regex: importsOf(folder), message: why })) }],
    },
  });
  return [
    layer(['src/state/rules/**'], ['backend', 'store', 'flows', 'texts', 'views'], 'state/rules holds pure rules: no transport, store, flow, texts or view.'),
    layer(['src/state/backend/**'], ['store', 'flows', 'texts', 'views'], 'state/backend is the transport: it may use the rules only.'),
    layer(['src/state/store/**'], ['flows', 'texts', 'views'], 'state/store may use the rules and the backend types, not the flows, texts or views.'),
    layer(['src/state/flows/**'], ['texts', 'views'], 'a flow takes its texts as arguments and never reads a view.'),
    layer(['src/texts/**'], ['backend', 'flows', 'views'], 'texts may read the rules (and the store to follow the language), nothing with effects.'),
    layer(['src/views/**'], ['backend'], 'views call the flows and read the store; only state/flows talks to the backend.'),
  ];
}
