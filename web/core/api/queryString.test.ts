import { describe, expect, it } from "vitest";

import { queryString } from "./queryString";
import type { QueryParams } from "./transport";

describe("queryString", () => {
  it.each<[string, QueryParams | undefined, string]>([
    ["no record", undefined, ""],
    ["an empty record", {}, ""],
    ["only empty members", { a: null, b: undefined, c: "" }, ""],
    ["record order, empty members left out", { z: 1, a: null, m: "x", b: undefined, c: "" }, "?z=1&m=x"],
    ["false and 0 are kept", { include_past: false, page: 0 }, "?include_past=false&page=0"],
    ["true and decimals", { on: true, price: 12.5 }, "?on=true&price=12.5"],
    ["space as + and reserved characters encoded", { q: "a b&c=d/e?f#g+h" }, "?q=a+b%26c%3Dd%2Fe%3Ff%23g%2Bh"],
    ["Cyrillic as UTF-8", { q: "ян" }, "?q=%D1%8F%D0%BD"],
    ["names encoded too", { "a b": "1" }, "?a+b=1"],
  ])("%s", (_name, params, expected) => {
    expect(queryString(params)).toBe(expected);
  });
});
