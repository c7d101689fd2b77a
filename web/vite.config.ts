import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { resolve } from "node:path";

const root = import.meta.dirname;

// Fonts ship as files; only Chakra Petch's Vietnamese WOFF2 faces travel inside the font sheet.
// Nothing else is inlined.
function inlineAsset(file: string): boolean {
  return /chakra-petch-vietnamese-\d+-normal\.woff2$/.test(file);
}

export default defineConfig({
  plugins: [react()],
  base: "/",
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
  },
});
