// The page's imports as docs/ARCHITECTURE.md draws them, each specifier resolved by the TypeScript
// compiler's resolver with the page's tsconfig.json, path aliases included
// (web/tools/pageModules.mjs). What each folder may import, by every kind of import (a type-only
// one and a test's module mock too); one screen reaching another only through that folder's index;
// no page file outside the known folders; no import that no check can follow. And no cycle anywhere
// in the page, whether file by file or folder by folder (a folder of a folder, as `core/games` or
// `screens/home`), counting only the imports that exist at run time: `import type` is erased by the
// compiler.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { imports as importsOf, pageResolver, parse, sourceFiles, web, type Import } from "./pageModules.mjs";

// What each folder of the page may import besides packages: these folders and nothing else.
const mayImport: Record<string, readonly string[]> = {
  ui: ["ui"],
  core: ["core", "ui"],
  screens: ["screens", "core", "ui"],
  notify: ["notify", "core", "ui"],
  e2e: ["e2e"],
  tools: ["tools"],
};
// web/'s own files beside the folders: the tools' configurations, which import packages only.
const configFiles = new Set(["vite.config.ts", "eslint.config.js", "prettier.config.js"]);
const outside = `a file outside the page's folders (${Object.keys(mayImport).join(", ")})`;

/** The known folder a path (named from web/) lies in, or null. */
function folderOf(path: string): string | null {
  const [first, ...rest] = path.split("/");
  return rest.length > 0 && Object.hasOwn(mayImport, first) ? first : null;
}

/** An import of one file by another, both named from web/ (a file outside it as ../…). */
interface Edge {
  from: string;
  to: string;
  runtime?: boolean;
}

/** Every import of every page file in `root` that names a file, and what no check can pass: a page
 *  file outside the folders, an import no check can follow, an import that names no file. */
function pageGraph(root: string): { edges: Edge[]; faults: string[] } {
  const resolve = pageResolver(root);
  const edges: Edge[] = [];
  const faults: string[] = [];
  for (const file of sourceFiles(root)) {
    const from = relative(root, file);
    if (!folderOf(from) && !configFiles.has(from)) faults.push(`${from}: ${outside}`);
    for (const i of importsOf(parse(file))) {
      if (i.unfollowed) {
        faults.push(`${from}:${i.line} imports ${i.unfollowed}, which no check can follow`);
        continue;
      }
      try {
        const target = resolve(file, i.specifier!);
        if (target) edges.push({ from, to: relative(root, target), runtime: i.runtime });
      } catch (e) {
        faults.push(`${from}:${i.line}: ${(e as Error).message}`);
      }
    }
  }
  return { edges, faults };
}

const isTest = (path: string) => /\.test\.tsx?$/.test(path);

// screens/<folder>/… : the folder, or null for a file directly in screens/.
function screenOf(path: string): string | null {
  const parts = path.split("/");
  return parts[0] === "screens" && parts.length > 2 ? parts[1] : null;
}

/** Each import that goes against the map, as "{from} imports {to}: {rule}". */
function directionFaults(edges: Edge[]): string[] {
  const faults: string[] = [];
  for (const { from, to } of edges) {
    const [source, target] = [folderOf(from), folderOf(to)];
    if (!source && !configFiles.has(from)) continue; // refused as a file outside the folders
    if (!target) {
      faults.push(`${from} imports ${to}: ${outside}`);
      continue;
    }
    const allowed = source ? mayImport[source] : [];
    if (!allowed.includes(target)) {
      const rule = source ? `${source} imports only ${allowed.join(", ")}` : "a configuration imports no page file";
      faults.push(`${from} imports ${to}: ${rule}`);
      continue;
    }
    const [fromScreen, toScreen] = [screenOf(from), screenOf(to)];
    if (!toScreen || source !== "screens" || fromScreen === toScreen) continue;
    const entry = to.slice(`screens/${toScreen}/`.length).replace(/\.tsx?$/, "");
    const helper = entry === "testing" && (isTest(from) || /\/testing\.tsx?$/.test(from));
    if (entry !== "index" && !helper) {
      faults.push(`${from} imports ${to}: a screen uses another only through that folder's index.ts`);
    }
  }
  return faults;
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

// A folder inside a page folder is one module (`screens/home`, `core/games`); a file directly in a
// page folder is a module of its own (`core/errors`).
function moduleOf(path: string): string {
  const [top, first, ...rest] = path.split("/");
  return `${top}/${rest.length > 0 ? first : first.replace(/\.(test\.)?[cm]?[jt]sx?$/, "")}`;
}

/** The page's run-time imports, outside its tests: file by file and module by module. */
function pageGraphs(edges: Edge[]) {
  const files = new Map<string, Set<string>>();
  const modules = new Map<string, Set<string>>();
  const add = (graph: Map<string, Set<string>>, from: string, to: string) => {
    if (!graph.has(from)) graph.set(from, new Set());
    graph.get(from)!.add(to);
  };
  for (const { from, to, runtime } of edges) {
    if (!runtime || folderOf(from) === null || folderOf(to) === null || isTest(from)) continue;
    add(files, from, to);
    if (moduleOf(from) !== moduleOf(to)) add(modules, moduleOf(from), moduleOf(to));
  }
  return { files, modules };
}

describe("the page's imports", () => {
  const { edges, faults } = pageGraph(web);

  it("each name a file of the page's folders, or a package", () => {
    expect(faults).toEqual([]);
  });

  it("run the map's directions", () => {
    expect(directionFaults(edges)).toEqual([]);
  });

  const { files, modules } = pageGraphs(edges);

  it("form no cycle between files", () => {
    expect(findCycle(files)?.join(" -> ") ?? null).toBeNull();
  });

  it("form no cycle between folders", () => {
    expect(findCycle(modules)?.join(" -> ") ?? null).toBeNull();
  });
});

// A small page with each way around the map that the checks are there for.
describe("a page that goes around the map", () => {
  const root = mkdtempSync(join(tmpdir(), "page-imports-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));
  const files: Record<string, string> = {
    "tsconfig.json": JSON.stringify({
      compilerOptions: { module: "ESNext", moduleResolution: "bundler", paths: { "@/*": ["./*"] } },
    }),
    "core/client.ts": "export const client = 1;\n",
    "core/styles.css": "a {}\n",
    "ui/button.ts": 'import { client } from "@/core/client";\nexport const button = client;\n',
    "ui/sheet.ts": 'import "@/core/styles.css";\n',
    "ui/theme.ts": 'export * from "../lib/colors";\n',
    "lib/colors.ts": 'export { client as colors } from "../core/client";\n',
    "notify/cards.ts": 'export const all = import.meta.glob("../screens/*/index.ts");\n',
    "screens/home/index.ts": 'import { news } from "@/screens/news/NewsCard";\nexport const home = news;\n',
    "screens/news/NewsCard.ts": "export const news = 1;\n",
    "core/lost.ts": 'import "@/core/nothing";\n',
    "core/builtin.ts": 'import { join } from "node:path";\nexport const x = join;\n',
  };
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, name)), { recursive: true });
    writeFileSync(join(root, name), text);
  }
  const { edges, faults } = pageGraph(root);

  it("has each of them named", () => {
    expect([...faults, ...directionFaults(edges)].sort()).toEqual(
      [
        "core/lost.ts:1: core/lost.ts imports @/core/nothing, which names no file",
        `lib/colors.ts: ${outside}`,
        "notify/cards.ts:1 imports modules by a pattern (import.meta.glob), which no check can follow",
        `ui/theme.ts imports lib/colors.ts: ${outside}`,
        "ui/button.ts imports core/client.ts: ui imports only ui",
        "ui/sheet.ts imports core/styles.css: ui imports only ui",
        "screens/home/index.ts imports screens/news/NewsCard.ts: a screen uses another only through that folder's index.ts",
      ].sort(),
    );
  });
});

describe("reading the imports", () => {
  /** What a source text imports, read by the TypeScript compiler; only modules of the page count. */
  const imports = (text: string): Import[] =>
    importsOf(parse("x.tsx", text)).filter((i) => i.unfollowed || i.specifier!.startsWith("."));
  const runtimeImports = (text: string) =>
    imports(text)
      .filter((i) => i.runtime && !i.unfollowed)
      .map((i) => i.specifier!);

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
    ["const m = () => import(`../../screens/${name}`);", "a module named at run time"],
    ['const m = () => import(["..", "..", "screens", "home"].join("/"));', "a module named at run time"],
    ["const where = '../../screens/home';\nconst m = () => import(where);", "a module named at run time"],
    ['const all = import.meta.glob("../screens/*.tsx");', "modules by a pattern (import.meta.glob)"],
    ['const all = import.meta.glob(["./a/*.ts"], { eager: true });', "modules by a pattern (import.meta.glob)"],
  ])("takes %j for an import no reader can follow", (source, unfollowed) => {
    expect(imports(source)).toEqual([{ unfollowed, line: source.split("\n").length }]);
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
    ["core/session/pkce.ts", "screens/app/routes.tsx", "core imports only core, ui"],
    ["core/popup/card.ts", "notify/cardStack.ts", "core imports only core, ui"],
    ["ui/toast.ts", "core/queryClient.ts", "ui imports only ui"],
    ["ui/Modal.tsx", "screens/app/index.ts", "ui imports only ui"],
    ["notify/main.tsx", "screens/app/index.ts", "notify imports only notify, core, ui"],
    ["e2e/support.mjs", "screens/sections/index.ts", "e2e imports only e2e"],
    ["core/native.ts", "tools/pageModules.mjs", "core imports only core, ui"],
    ["vite.config.ts", "core/native.ts", "a configuration imports no page file"],
    ["core/native.ts", "lib/native.ts", outside],
    ["core/native.ts", "../devplatform/server.mjs", outside],
    ["core/native.ts", "main.ts", outside],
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
    ["tools/importGraph.test.ts", "tools/pageModules.mjs"],
  ])("%s may import %s", (from, to) => {
    expect(directionFaults([{ from, to }])).toEqual([]);
  });
});
