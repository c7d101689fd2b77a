// Layout of the local platform's code, applied by scripts/format.sh and checked by
// scripts/lint.sh. Chosen to match how it was already written, so adopting it moved little.
export default {
  // Lines run to about 120 columns, as in the page and the native tree.
  printWidth: 120,
  // The platform is written with single quotes (the page with double: each keeps its own).
  singleQuote: true,
  trailingComma: 'all',
};
