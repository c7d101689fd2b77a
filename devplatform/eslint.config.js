// Lint rules for the local platform: ESLint's recommended set for plain JavaScript on Node, with
// the layout left to Prettier. Most of what it finds here (an undefined name, an unreachable
// branch, a duplicate key in a reply object) would otherwise only show as a failing request.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['node_modules/'] },
  js.configs.recommended,
  {
    languageOptions: { globals: { ...globals.node } },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      // An unused import or variable is usually a leftover of a change; a parameter kept for the
      // shape of a handler (req, res, next) or a destructured rest is not.
      'no-unused-vars': ['error', { args: 'none', ignoreRestSiblings: true, caughtErrors: 'none' }],
      // An empty catch is how 'best effort, nothing to do on failure' reads in the server.
      'no-empty': ['error', { allowEmptyCatch: true }],
    },
  },
  {
    // The tests match byte ranges on purpose (a path outside ASCII).
    files: ['test/**'],
    rules: { 'no-control-regex': 'off' },
  },
];
