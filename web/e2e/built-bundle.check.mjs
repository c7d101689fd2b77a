// Checks the launcher's built front end itself, where the source alone cannot tell:
// - the browser preview's stand-in for the shell, which keeps settings and secrets in local
//   storage, is not in it; a page without the shell's bridge refuses with a text that says so;
// - no page text names an operating system: "Windows" appears only as the bare value of the
//   platform constants, never inside a sentence (the page takes the name from there);
// - every rule with `-webkit-backdrop-filter` keeps the standard `backdrop-filter` beside it (the
//   minifier once dropped it, leaving browsers without the prefix with no blur).
//
//   node e2e/built-bundle.check.mjs [dist-dir]
import { readdir, readFile } from "node:fs/promises";
import { join, resolve } from "node:path";

import { check } from "./support.mjs";

const distDir = resolve(process.argv[2] ?? join(import.meta.dirname, "../../build/web-dist"));
const assets = join(distDir, "assets");

async function filesEndingIn(ext) {
  const names = (await readdir(assets)).filter((n) => n.endsWith(ext));
  return Promise.all(names.map(async (name) => ({ name, text: await readFile(join(assets, name), "utf8") })));
}

// Each "Windows" with the 40 characters around it, unless it is a whole literal of its own.
function embeddedOsNames(text) {
  const found = [];
  for (const m of text.matchAll(/Windows/g)) {
    const before = text[m.index - 1];
    const after = text[m.index + m[0].length];
    const bare = ["`", '"', "'"].includes(before) && after === before;
    if (!bare) found.push(text.slice(Math.max(0, m.index - 40), m.index + 47));
  }
  return found;
}

// The innermost `{...}` blocks of a style sheet: the declarations of one rule each.
const declarationBlocks = (css) => css.match(/\{[^{}]*\}/g) ?? [];
const hasStandard = (block) => /(^|[{;])backdrop-filter:/.test(block);
const hasPrefixed = (block) => block.includes("-webkit-backdrop-filter:");

const scripts = await filesEndingIn(".js");
check(scripts.length > 0, `${scripts.length} scripts in ${assets}`);

// The preview's storage keys and its device id.
const previewMarks = ["pm-secret-", "pm-settings", "dev-browserpreview"];
const withPreview = scripts.flatMap(({ name, text }) =>
  previewMarks.filter((mark) => text.includes(mark)).map((mark) => `${name}: ${mark}`),
);
check(
  withPreview.length === 0,
  `no script holds the browser preview's stand-in${withPreview.length ? ":\n  " + withPreview.join("\n  ") : ""}`,
);
check(
  scripts.some(({ text }) => text.includes("Нет связи с лаунчером: страница открыта не в окне Pelmoran")),
  "a page without the shell's bridge says so",
);
const embedded = scripts.flatMap(({ name, text }) => embeddedOsNames(text).map((at) => `${name}: …${at}…`));
check(
  embedded.length === 0,
  `no page text has "Windows" in it${embedded.length ? ":\n  " + embedded.join("\n  ") : ""}`,
);

const sheets = await filesEndingIn(".css");
const blocks = sheets.flatMap(({ text }) => declarationBlocks(text));
const blurred = blocks.filter((b) => hasPrefixed(b) || hasStandard(b));
const prefixOnly = blurred.filter((b) => !hasStandard(b));
check(
  blurred.length >= 5,
  `${blurred.length} rules set a backdrop filter (sidebar, dialog backdrop, action bar, profile head, lite mode, badges)`,
);
check(
  prefixOnly.length === 0,
  `each keeps the standard property${prefixOnly.length ? "; only prefixed:\n  " + prefixOnly.join("\n  ") : ""}`,
);
console.log("built bundle check: passed");
