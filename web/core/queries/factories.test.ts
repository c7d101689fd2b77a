import { readFileSync, readdirSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const web = resolve(import.meta.dirname, "../..");

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === "node_modules" || entry.name === "dist" ? [] : sources(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

const pageSources = () => ["core", "screens", "ui", "notify"].flatMap((dir) => sources(join(web, dir)));

describe("query factories", () => {
  it("are the only place that pairs a query key with its fetch", () => {
    const own = resolve(import.meta.dirname);
    const pairing = pageSources()
      .filter((file) => !file.startsWith(own + "/"))
      .filter((file) => /\bqueryFn\b/.test(readFileSync(file, "utf8")))
      .map((file) => relative(web, file));
    expect(pairing).toEqual([]);
  });
});

describe("writes", () => {
  it("are direct calls through useAction, never the cache's mutation objects", () => {
    const mutating = pageSources()
      .filter((file) =>
        /\b(useMutation|isMutating|useIsMutating|MutationCache|mutationKey)\b/.test(readFileSync(file, "utf8")),
      )
      .map((file) => relative(web, file));
    expect(mutating).toEqual([]);
  });
});
