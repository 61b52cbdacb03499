// Lint for the UI: the recommended JavaScript and TypeScript rules, the rules of React hooks, no import circles
// anywhere under src (type-only imports included: a circle of types still ties the modules' designs together), and
// the layers of src/state, whose imports point down only: rules ← backend ← store ← flows ← views. Texts sit beside
// the layers: a rule may not read them (a flow takes its texts as arguments), they may read the rules' types.
//
// Inside the layers, rooms:
// - state/rules holds one room per concern, and a room imports only the rooms below it, bottom to top:
//     settings ← media ← naming ← intake ← planning ← delivery
//   (settings: the user's choices and presets; media: what files and containers hold and take; naming: output
//   names and paths; intake: files into tasks; planning: the plan; delivery: the report and the output check).
//   The shared types.ts and records.ts at the root import no room.
// - views: the frame in views/shell imports the regions (board, preview, settings, presets, setup) and
//   views/controls; a region may import controls but never the frame; controls import neither.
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
// One file takes the restricted imports of the last config object that sets the rule for it, so each room's object
// carries its layer's patterns as well.
function layerRules() {
  const testFiles = ['**/*.test.ts', '**/*.test.tsx', 'src/state/testkit/**', 'src/state/**/__fixtures__/**'];
  const importsOf = (folder) => `(^|/)(state/)?${folder}/|^\\.\\./${folder}$`;
  const forbid = (folders, why) => folders.map((folder) => ({ regex: importsOf(folder), message: why }));
  const restrict = (files, patterns, ignores = testFiles) => ({
    files,
    ignores,
    rules: { 'no-restricted-imports': ['error', { patterns }] },
  });

  const rulesLayer = forbid(['backend', 'store', 'flows', 'texts', 'views'], 'state/rules holds pure rules: no transport, store, flow, texts or view.');
  const viewsLayer = forbid(['backend'], 'views call the flows and read the store; only state/flows talks to the backend.');

  // The rooms of state/rules, bottom first.
  const ROOMS = ['settings', 'media', 'naming', 'intake', 'planning', 'delivery'];
  const roomImport = (rooms) => `^\\.\\.?/(${rooms.join('|')})/|(^|/)rules/(${rooms.join('|')})/`;
  const ruleRooms = ROOMS.map((room, index) => {
    const above = ROOMS.slice(index + 1);
    const message = `state/rules/${room} may import only the rooms below it (${ROOMS.slice(0, index).join(', ') || 'none'}) and the root types and records.`;
    return restrict([`src/state/rules/${room}/**`], above.length === 0 ? rulesLayer : [...rulesLayer, { regex: roomImport(above), message }]);
  });
  const ruleRoot = restrict(['src/state/rules/*.ts'], [
    ...rulesLayer,
    { regex: roomImport(ROOMS), message: 'the shared types and records of state/rules import no room.' },
  ]);

  // The views: the frame, its regions and the controls every region uses. Tests keep these arrows too.
  const REGIONS = ['board', 'preview', 'settings', 'presets', 'setup'];
  const viewImport = (folders) => `^\\.\\./(${folders.join('|')})(/|$)|(^|/)views/(${folders.join('|')})/`;
  const frameMessage = 'only the frame (views/shell) imports from views/shell: move what a region needs into views/controls.';
  const controlsMessage = 'views/controls are shared primitives: they import neither the frame nor a region.';
  const viewRooms = [
    [['src/views/controls/**'], [{ regex: viewImport(['shell', ...REGIONS]), message: controlsMessage }]],
    [REGIONS.map((region) => `src/views/${region}/**`), [{ regex: viewImport(['shell']), message: frameMessage }]],
  ].flatMap(([files, patterns]) => [
    restrict(files, [...viewsLayer, ...patterns]),
    restrict(files.flatMap((folder) => [`${folder}/*.test.ts`, `${folder}/*.test.tsx`]), patterns, []),
  ]);

  return [
    restrict(['src/state/rules/**'], rulesLayer),
    ...ruleRooms,
    ruleRoot,
    restrict(['src/state/backend/**'], forbid(['store', 'flows', 'texts', 'views'], 'state/backend is the transport: it may use the rules only.')),
    restrict(['src/state/store/**'], forbid(['flows', 'texts', 'views'], 'state/store may use the rules and the backend types, not the flows, texts or views.')),
    restrict(['src/state/flows/**'], forbid(['texts', 'views'], 'a flow takes its texts as arguments and never reads a view.')),
    restrict(['src/texts/**'], forbid(['backend', 'flows', 'views'], 'texts may read the rules (and the store to follow the language), nothing with effects.')),
    restrict(['src/views/**'], viewsLayer),
    ...viewRooms,
  ];
}
