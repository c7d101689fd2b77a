import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

const root = import.meta.dirname;

// The launcher's version has one source, the project version in the root CMakeLists.txt: the CMake
// build hands it over in PELMORAN_VERSION, a build of the page alone reads it there.
function launcherVersion(): string {
  const handed = process.env.PELMORAN_VERSION;
  if (handed) return handed;
  const cmake = readFileSync(resolve(root, "../CMakeLists.txt"), "utf8");
  const found = /project\(\s*\S+\s+VERSION\s+(\d+\.\d+\.\d+)/.exec(cmake);
  if (!found) throw new Error("CMakeLists.txt names no project version");
  return found[1];
}

// Fonts ship as files; only Chakra Petch's Vietnamese WOFF2 faces travel inside the font sheet.
// Nothing else is inlined.
function inlineAsset(file: string): boolean {
  return /chakra-petch-vietnamese-\d+-normal\.woff2$/.test(file);
}

// The browser preview's stand-in for the shell (local storage for settings and secrets) is built
// only with `--mode preview` (the page opened in a browser, and the Chromium checks) and in the
// tests; the launcher's own build leaves it out.
export default defineConfig(({ mode }) => ({
  plugins: [react()],
  base: "/",
  define: {
    __PELMORAN_VERSION__: JSON.stringify(launcherVersion()),
    __PELMORAN_PREVIEW__: JSON.stringify(mode === "preview" || mode === "test"),
  },
  build: {
    target: "es2022",
    modulePreload: { polyfill: false },
    assetsInlineLimit: inlineAsset,
    rollupOptions: {
      input: {
        main: resolve(root, "index.html"),
        notify: resolve(root, "notify.html"),
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "e2e/**", "dist/**"],
    // A test that makes no assertion fails: one that asserts nothing passes whatever the code does.
    expect: { requireAssertions: true },
  },
}));
