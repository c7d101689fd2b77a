// The page's core imports in one direction: no module reaches back to one that imports it, whether
// file by file or folder by folder. Only imports that exist at run time count; `import type` is
// erased by the compiler.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const core = import.meta.dirname;

// Each `import … from`, `export … from`, bare `import "…"` and `import("…")`, with whether the
// whole statement names types only.
const statement =
  /(?:^|[;}\n])\s*(?:import|export)\s+(type\s+)?([^'";]*?)\s*from\s*["']([^"']+)["']|(?:^|[;\n])\s*import\s*["']([^"']+)["']|\bimport\(\s*["']([^"']+)["']\s*\)/g;

function withoutComments(text: string): string {
  return text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");
}

function typesOnly(names: string): boolean {
  const braced = /^\{([^}]*)\}$/.exec(names.trim());
  if (!braced) return false;
  const parts = braced[1].split(",").map((part) => part.trim()).filter(Boolean);
  return parts.length > 0 && parts.every((part) => part.startsWith("type "));
}

/** The relative specifiers a source file imports at run time. */
function runtimeImports(text: string): string[] {
  const found: string[] = [];
  for (const m of withoutComments(text).matchAll(statement)) {
    if (m[3] !== undefined && (m[1] !== undefined || typesOnly(m[2]))) continue;
    const specifier = m[3] ?? m[4] ?? m[5];
    if (specifier.startsWith(".")) found.push(specifier);
  }
  return found;
}

/** A cycle of the graph as the list of its nodes, first one repeated at the end; null without one. */
function findCycle(graph: Map<string, Set<string>>): string[] | null {
  const state = new Map<string, "open" | "done">();
  const path: string[] = [];
  const visit = (node: string): string[] | null => {
    state.set(node, "open");
    path.push(node);
    for (const next of [...(graph.get(node) ?? [])].sort()) {
      if (state.get(next) === "open") return [...path.slice(path.indexOf(next)), next];
      if (!state.has(next)) {
        const cycle = visit(next);
        if (cycle) return cycle;
      }
    }
    path.pop();
    state.set(node, "done");
    return null;
  };
  for (const node of [...graph.keys()].sort()) {
    if (state.has(node)) continue;
    const cycle = visit(node);
    if (cycle) return cycle;
  }
  return null;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith(".d.ts") ? [path] : [];
  });
}

function resolveImport(from: string, specifier: string): string {
  const base = resolve(dirname(from), specifier);
  const candidates = [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")];
  const found = candidates.find((path) => existsSync(path) && statSync(path).isFile());
  if (!found) throw new Error(`${relative(core, from)} imports ${specifier}, which names no file`);
  return found;
}

// A folder of core is one module; a file directly in core is a module of its own.
function moduleOf(file: string): string {
  const [first, ...rest] = relative(core, file).split("/");
  return rest.length > 0 ? first : first.replace(/\.tsx?$/, "");
}

function coreGraphs() {
  const files = new Map<string, Set<string>>();
  const modules = new Map<string, Set<string>>();
  for (const file of sourceFiles(core)) {
    const from = relative(core, file);
    files.set(from, new Set());
    for (const specifier of runtimeImports(readFileSync(file, "utf8"))) {
      const target = resolveImport(file, specifier);
      if (relative(core, target).startsWith("..")) continue; // ui, outside the core
      files.get(from)!.add(relative(core, target));
      const [a, b] = [moduleOf(file), moduleOf(target)];
      if (a === b) continue;
      if (!modules.has(a)) modules.set(a, new Set());
      modules.get(a)!.add(b);
    }
  }
  return { files, modules };
}

describe("the import graph of web/core", () => {
  const { files, modules } = coreGraphs();

  it("has no cycle between files", () => {
    expect(findCycle(files)?.join(" -> ") ?? null).toBeNull();
  });

  it("has no cycle between its folders", () => {
    expect(findCycle(modules)?.join(" -> ") ?? null).toBeNull();
  });
});

describe("reading the imports", () => {
  it.each([
    ['import { a } from "./a";', ["./a"]],
    ['import a, { b } from "../b";\nexport { c } from "./c";', ["../b", "./c"]],
    ['import type { A } from "./a";\nimport { type B, type C } from "./b";', []],
    ['import { type B, c } from "./b";', ["./b"]],
    ['export type { A } from "./a";\nexport * from "./all";', ["./all"]],
    ['import "./styles.css";\nconst m = () => import("./lazy");', ["./styles.css", "./lazy"]],
    ['import {\n  a,\n  b,\n} from "./multi";', ["./multi"]],
    ['import { useState } from "react";\n// import { x } from "./commented";\n/* import "./block"; */', []],
  ])("%j gives %j", (source, expected) => {
    expect(runtimeImports(source)).toEqual(expected);
  });

  it("finds a cycle and names it", () => {
    const graph = new Map([
      ["a", new Set(["b"])],
      ["b", new Set(["c"])],
      ["c", new Set(["a"])],
      ["d", new Set(["a"])],
    ]);
    expect(findCycle(graph)).toEqual(["a", "b", "c", "a"]);
    graph.set("c", new Set());
    expect(findCycle(graph)).toBeNull();
  });
});
