// The page's imports as docs/ARCHITECTURE.md draws them, as the TypeScript compiler reads and
// resolves them (web/tools/pageModules.mjs). Directions over the whole page: `ui` <-
// `core` <- `screens`, `notify`, one screen reaching another only through that folder's index, by
// every kind of import, a type-only one and a test's module mock too. And no cycle in core, whether
// file by file or folder by folder, counting only the imports that exist at run time: `import type`
// is erased by the compiler.
import { readFileSync } from "node:fs";
import { dirname, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { imports as importsOf, parse, resolveImport, sourceFiles, type Import } from "../tools/pageModules.mjs";

const core = import.meta.dirname;
const web = dirname(core);

/** What a source text imports, read by the TypeScript compiler; only modules of the page count. */
function imports(text: string, file = "x.tsx"): Import[] {
  return importsOf(parse(file, text)).filter((i) => i.computed || i.specifier!.startsWith("."));
}

function runtimeImports(text: string): string[] {
  return imports(text)
    .filter((i) => i.runtime && !i.computed)
    .map((i) => i.specifier!);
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

const isTest = (path: string) => /\.test\.tsx?$/.test(path);

// A folder of core is one module; a file directly in core is a module of its own.
function moduleOf(file: string): string {
  const [first, ...rest] = relative(core, file).split("/");
  return rest.length > 0 ? first : first.replace(/\.tsx?$/, "");
}

function coreGraphs() {
  const files = new Map<string, Set<string>>();
  const modules = new Map<string, Set<string>>();
  for (const file of sourceFiles(core).filter((path) => /\.tsx?$/.test(path) && !isTest(path))) {
    const from = relative(core, file);
    files.set(from, new Set());
    for (const specifier of runtimeImports(readFileSync(file, "utf8"))) {
      const target = resolveImport(file, specifier)!;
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

/** An import of one page file by another, both named from web/. */
interface Edge {
  from: string;
  to: string;
}

/** Every import between page files, and every import whose module is put together at run time,
 *  which no reader can follow: "{file}:{line} imports a module named at run time". */
function pageEdges(): { edges: Edge[]; computed: string[] } {
  const self = import.meta.filename; // its cases are text, not imports
  const edges: Edge[] = [];
  const computed: string[] = [];
  for (const file of sourceFiles(web).filter((path) => path !== self && !path.includes("/tools/"))) {
    for (const i of imports(readFileSync(file, "utf8"), file)) {
      if (i.computed) computed.push(`${relative(web, file)}:${i.line} imports a module named at run time`);
      else edges.push({ from: relative(web, file), to: relative(web, resolveImport(file, i.specifier!)!) });
    }
  }
  return { edges, computed };
}

const within = (folder: string) => (path: string) => path.startsWith(`${folder}/`);

// The map's directions as restricted paths: a file that `files` selects imports nothing under
// `from`. The first restriction an import breaks names it.
const restrictions: { files: (path: string) => boolean; from: string; rule: string }[] = [
  { files: within("ui"), from: "core", rule: "ui imports nothing of core or screens" },
  { files: within("ui"), from: "notify", rule: "ui imports nothing of the pages above it" },
  { files: within("core"), from: "screens", rule: "core never imports screens" },
  { files: within("core"), from: "notify", rule: "core never imports the notification page" },
  { files: (path) => !within("screens")(path), from: "screens", rule: "nothing outside screens imports screens" },
];

// screens/<folder>/… : the folder, or null for a file directly in screens/.
function screenOf(path: string): string | null {
  const parts = path.split("/");
  return parts[0] === "screens" && parts.length > 2 ? parts[1] : null;
}

/** Each import that goes against the map, as "{from} imports {to}: {rule}". */
function directionFaults(edges: Edge[]): string[] {
  const faults: string[] = [];
  for (const { from, to } of edges) {
    const broken = restrictions.find((r) => r.files(from) && within(r.from)(to));
    if (broken) {
      faults.push(`${from} imports ${to}: ${broken.rule}`);
      continue;
    }
    const [source, target] = [screenOf(from), screenOf(to)];
    if (!target || !within("screens")(from) || source === target) continue;
    const entry = to.slice(`screens/${target}/`.length).replace(/\.tsx?$/, "");
    const helper = entry === "testing" && (isTest(from) || /\/testing\.tsx?$/.test(from));
    if (entry !== "index" && !helper) {
      faults.push(`${from} imports ${to}: a screen uses another only through that folder's index.ts`);
    }
  }
  return faults;
}

describe("the page's imports", () => {
  const { edges, computed } = pageEdges();

  it("run the map's directions", () => {
    expect(directionFaults(edges)).toEqual([]);
  });

  it("each name the module they load", () => {
    expect(computed).toEqual([]);
  });

  const { files, modules } = coreGraphs();

  it("form no cycle between files of core", () => {
    expect(findCycle(files)?.join(" -> ") ?? null).toBeNull();
  });

  it("form no cycle between folders of core", () => {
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
    ['vi.mock("../native", () => ({}));', []],
    ['export { type A, type B } from "./types";\nimport D, { type E } from "./d";', ["./d"]],
    ["const screen = `Home`;\nconst m = () => import(`../../screens/${screen}`);", []],
    ['const m = () => import("../../screens/" + "home");', []],
  ])("%j gives %j at run time", (source, expected) => {
    expect(runtimeImports(source)).toEqual(expected);
  });

  it.each([
    ["const m = () => import(`../../screens/${name}`);"],
    ['const m = () => import(["..", "..", "screens", "home"].join("/"));'],
    ["const where = '../../screens/home';\nconst m = () => import(where);"],
  ])("takes %j for an import no reader can follow", (source) => {
    expect(imports(source)).toEqual([{ computed: true, line: source.split("\n").length }]);
  });

  it("names type-only imports and module mocks too, for the directions", () => {
    const source = 'import type { A } from "./a";\nimport { type B } from "./b";\nvi.mock("../../core/native");';
    expect(imports(source).map((i) => i.specifier)).toEqual(["./a", "./b", "../../core/native"]);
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

describe("the directions", () => {
  it.each([
    ["core/session/pkce.ts", "screens/app/routes.tsx", "core never imports screens"],
    ["core/popup/card.ts", "notify/cardStack.ts", "core never imports the notification page"],
    ["ui/toast.ts", "core/queryClient.ts", "ui imports nothing of core or screens"],
    ["ui/Modal.tsx", "screens/app/index.ts", "nothing outside screens imports screens"],
    ["notify/main.tsx", "screens/app/index.ts", "nothing outside screens imports screens"],
    ["e2e/support.mjs", "screens/sections/index.ts", "nothing outside screens imports screens"],
    [
      "screens/home/HomeScreen.tsx",
      "screens/news/NewsCard.tsx",
      "a screen uses another only through that folder's index.ts",
    ],
    [
      "screens/trades/TradeCard.tsx",
      "screens/inventory/testing.tsx",
      "a screen uses another only through that folder's index.ts",
    ],
  ])("%s importing %s breaks: %s", (from, to, rule) => {
    expect(directionFaults([{ from, to }])).toEqual([`${from} imports ${to}: ${rule}`]);
  });

  it.each([
    ["core/errors.ts", "ui/toast.ts"],
    ["notify/main.tsx", "core/popup/index.ts"],
    ["screens/home/HomeScreen.tsx", "screens/news/index.ts"],
    ["screens/home/HomeScreen.tsx", "screens/home/NewsStrip.tsx"],
    ["screens/app/AppRoot.tsx", "screens/LoadingView.tsx"],
    ["screens/main.tsx", "screens/app/index.ts"],
    ["screens/trades/TradesScreen.test.tsx", "screens/inventory/testing.tsx"],
    ["screens/inventory/testing.tsx", "screens/economy/testing.tsx"],
  ])("%s may import %s", (from, to) => {
    expect(directionFaults([{ from, to }])).toEqual([]);
  });
});
