// Lint rules for the page. Kept small on purpose: tsc already checks types, unused locals and
// parameters, and Prettier owns the layout, so only what neither of them sees is here. The
// TypeScript parser reads the syntax through the `typescript` package, which package.json points
// at the compiler's 6.x line (the one with a library API); `tsc` is the native 7.x compiler.
import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/", "test-results/"] },
  {
    files: ["**/*.{ts,tsx,js,mjs,cjs,mts}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    plugins: { "react-hooks": reactHooks },
    languageOptions: {
      globals: { ...globals.browser, ...globals.node },
    },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      // A hook called conditionally or outside a component reads another hook's state on the next
      // render: always a fault.
      "react-hooks/rules-of-hooks": "error",
      // A dependency left out of an effect, memo or callback keeps a stale value; the list is the
      // contract of when the code runs again.
      "react-hooks/exhaustive-deps": "error",
      // tsc reports unused names already (noUnusedLocals, noUnusedParameters); two reports of one
      // thing only get in the way, and tsc's allows `_` for a deliberately unused parameter.
      "@typescript-eslint/no-unused-vars": "off",
      "no-unused-vars": "off",
      // Tests and mocks stand in for native objects with casts through `any`; tsc's strict mode
      // keeps the program itself honest.
      "@typescript-eslint/no-explicit-any": "off",
      // An empty catch is how "best effort, nothing to do on failure" reads here, and each one has
      // its comment; an empty block elsewhere is still reported.
      "no-empty": ["error", { allowEmptyCatch: true }],
    },
  },
  {
    // Three patterns that cost WebKit native memory its collector does not count. A `toLocale…String`
    // call with a locale makes a new formatter each time (tens of kilobytes): made once, in
    // core/format.ts. An inline style that sets or reads a custom property keeps a few kilobytes per
    // element that WebKit never gives back: that belongs in a class. A `<form>` is kept by WebKitGTK,
    // with everything in it, until the page is loaded again: ui/FormBox.tsx behaves as one.
    files: ["**/*.{ts,tsx}"],
    ignores: ["**/*.test.{ts,tsx}", "e2e/**"],
    rules: {
      "no-restricted-syntax": [
        "error",
        {
          selector: "CallExpression[callee.property.name=/^toLocale(Date|Time)?String$/][arguments.length>0]",
          message: "Format with a formatter made once (core/format.ts), not a toLocale…String call with a locale.",
        },
        {
          selector:
            "Property[key.value=/^--/], CallExpression[callee.property.name='setProperty'][arguments.0.value=/^--/], " +
            "JSXAttribute[name.name='style'] Literal[value=/var\\(/], JSXAttribute[name.name='style'] TemplateElement[value.raw=/var\\(/]",
          message:
            "Custom properties, set or read (var()), belong in the stylesheet's classes, not in an element's inline style.",
        },
        {
          selector: "JSXOpeningElement[name.name='form']",
          message: "WebKitGTK keeps every <form> until the page is loaded again: use FormBox from ui/.",
        },
        {
          selector: "JSXOpeningElement[name.name=/^(table|thead|tbody|tfoot|tr|td|th)$/]",
          message: "WebKitGTK keeps every <table> until the page is loaded again: use Table and its parts from ui/.",
        },
      ],
    },
  },
  {
    // Test fixtures named use… ("use a fake session") are plain set-up functions, not hooks; the
    // rule knows hooks by name alone and so reports every test that calls one from a helper.
    // Components and hooks the tests define still get exhaustive-deps.
    files: ["**/*.test.{ts,tsx}"],
    rules: { "react-hooks/rules-of-hooks": "off" },
  },
  {
    // The browser-driven end-to-end scripts hold no React code.
    files: ["e2e/**"],
    rules: { "react-hooks/rules-of-hooks": "off", "react-hooks/exhaustive-deps": "off" },
  },
  {
    // Type declaration files describe what something else provides; the TS rules about the
    // program's own code (e.g. empty interfaces kept for declaration merging) do not apply.
    files: ["**/*.d.ts", "**/*.d.mts"],
    rules: { "@typescript-eslint/no-empty-object-type": "off" },
  },
);
