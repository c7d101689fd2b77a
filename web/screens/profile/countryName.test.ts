import { afterEach, describe, expect, it, vi } from "vitest";

import { countryName } from "./countryName";

describe("countryName", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.resetModules();
  });

  it.each([
    ["RU", "Россия"],
    ["DE", "Германия"],
    // No name known: the code itself.
    ["XX", "XX"],
    // Not a region code at all: the lookup fails.
    ["Q1", "Q1"],
    ["russia", "russia"],
    ["", ""],
  ])("%j is %j", (code, name) => {
    expect(countryName(code)).toBe(name);
  });

  it("gives the code when the locale has no region names", async () => {
    vi.spyOn(Intl, "DisplayNames").mockImplementation(() => {
      throw new RangeError("no data");
    });
    const fresh = await import("./countryName");
    expect(fresh.countryName("RU")).toBe("RU");
  });
});
