// Layout of the page's code, applied by scripts/format.sh and checked by scripts/lint.sh.
// Chosen to match how the page was already written, so adopting it moved as little as possible.
export default {
  // Lines run to about 120 columns throughout; 80 would rewrap most JSX and long call chains.
  printWidth: 120,
  // The page is written with double quotes.
  singleQuote: false,
  trailingComma: "all",
};
