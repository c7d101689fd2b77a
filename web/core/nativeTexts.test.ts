// The texts the program and the page both show, each written once per side: the page's copy
// against the program's home of them (core/player_texts.h), so a change on one side alone fails.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";

import { installCancelledText } from "./errors";

const nativeHome = "core/player_texts.h";

// Every `inline constexpr std::string_view kName = "...";` of the program's home, by name.
function nativeTexts(): Map<string, string> {
  const source = readFileSync(resolve(import.meta.dirname, "../..", nativeHome), "utf8");
  const texts = new Map<string, string>();
  for (const m of source.matchAll(/inline\s+constexpr\s+std::string_view\s+(k\w+)\s*=\s*"((?:[^"\\]|\\.)*)"\s*;/g)) {
    texts.set(m[1], JSON.parse(`"${m[2]}"`) as string);
  }
  return texts;
}

describe(`the texts both sides show agree with ${nativeHome}`, () => {
  const texts = nativeTexts();
  it.each<[string, string]>([["kInstallCancelledText", installCancelledText]])("%s", (name, page) => {
    expect(texts.get(name)).toBe(page);
  });
});
