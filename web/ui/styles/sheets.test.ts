import { readFileSync, readdirSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import postcss from "postcss";
import { describe, expect, it } from "vitest";

const web = resolve(import.meta.dirname, "../..");

function sheets(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sheets(path);
    return entry.name.endsWith(".css") ? [path] : [];
  });
}

// Each selector (within its at-rules) with the sheets that give it rules.
function selectorHomes(files: string[]): Map<string, Set<string>> {
  const homes = new Map<string, Set<string>>();
  for (const file of files) {
    postcss.parse(readFileSync(file, "utf8")).walkRules((rule) => {
      const context: string[] = [];
      for (let at = rule.parent; at && at.type !== "root"; at = at.parent) {
        if (at.type === "atrule") context.unshift(`@${(at as postcss.AtRule).name} ${(at as postcss.AtRule).params}`);
      }
      if (context.some((at) => at.startsWith("@keyframes"))) return;
      for (const selector of rule.selectors) {
        const key = [...context, selector.replace(/\s+/g, " ")].join(" ");
        homes.set(key, (homes.get(key) ?? new Set()).add(relative(web, file)));
      }
    });
  }
  return homes;
}

describe("style sheets", () => {
  it("define each selector in one sheet, so no import order decides between two", () => {
    const shared = [...selectorHomes([...sheets(join(web, "ui")), ...sheets(join(web, "screens"))])]
      .filter(([, files]) => files.size > 1)
      .map(([selector, files]) => `${selector}: ${[...files].join(", ")}`);
    expect(shared).toEqual([]);
  });
});
