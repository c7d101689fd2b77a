import { describe, expect, it } from "vitest";

import { branchLabel, chooseBranch, progressTexts, rememberedBranch, stableBuild } from "./choice";
import { branch, build, game, installed, progress } from "./testing";

const twoBranches = game({ branches: [branch("stable", build("1.0.0")), branch("beta", build("1.1.0"))] });

describe("chooseBranch", () => {
  it.each([
    ["the remembered branch first", "beta", installed("1.0.0", "stable"), "beta"],
    ["the installed branch without a remembered one", null, installed("1.1.0", "beta"), "beta"],
    ["stable when nothing is known", null, undefined, "stable"],
    ["the first branch when the remembered one is gone", "nightly", undefined, "stable"],
  ])("takes %s", (_case, remembered, record, expected) => {
    expect(chooseBranch(twoBranches, remembered, record).branch?.name).toBe(expected);
  });

  it("falls back to the game's first branch, whatever its name", () => {
    const g = game({ branches: [branch("beta", build("2.0.0")), branch("alpha", build("3.0.0"))] });
    const choice = chooseBranch(g, "stable", undefined);
    expect([choice.name, choice.branch?.name, choice.build?.version]).toEqual(["stable", "beta", "2.0.0"]);
  });

  it("has no branch and no build for a game without branches", () => {
    const choice = chooseBranch(game({ branches: [] }), null, installed());
    expect(choice).toEqual({ name: "stable", branch: null, build: null, updateAvailable: false });
  });

  it.each([
    ["same version and branch", "stable", installed("1.0.0", "stable"), false],
    ["another version", "stable", installed("0.9.0", "stable"), true],
    ["same version text on another branch", "beta", installed("1.0.0", "stable"), true],
    ["a newer build id with the same version", "stable", installed("1.0.0", "stable", "old-build"), false],
    ["not installed", "stable", undefined, false],
  ])("update available with %s: %s", (_case, remembered, record, expected) => {
    const g = game({ branches: [branch("stable", build("1.0.0")), branch("beta", build("1.0.0", "beta-build"))] });
    expect(chooseBranch(g, remembered, record).updateAvailable).toBe(expected);
  });

  it("offers no update when the chosen branch has no build", () => {
    const g = game({ branches: [branch("stable", null)] });
    expect(chooseBranch(g, null, installed("0.1.0")).updateAvailable).toBe(false);
  });
});

describe("rememberedBranch", () => {
  it("reads only the map's own text entries", () => {
    expect(rememberedBranch({ demo: "beta" }, "demo")).toBe("beta");
    expect(rememberedBranch({ demo: "beta" }, "constructor")).toBeNull();
    expect(rememberedBranch({ odd: 5 } as unknown as Record<string, string>, "odd")).toBeNull();
    expect(rememberedBranch(undefined, "demo")).toBeNull();
  });
});

describe("stableBuild and branchLabel", () => {
  it("describes only the stable branch's build", () => {
    expect(stableBuild(twoBranches)?.version).toBe("1.0.0");
    expect(stableBuild(game({ branches: [branch("beta", build("1.1.0"))] }))).toBeNull();
    expect(stableBuild(game({ branches: [branch("stable", null)] }))).toBeNull();
  });

  it.each([
    [branch("stable", build("1.0.0")), "Стабильная (1.0.0)"],
    [branch("beta", build("1.1.0")), "beta (1.1.0)"],
    [branch("nightly"), "nightly"],
  ])("labels %j as %s", (b, label) => {
    expect(branchLabel(b)).toBe(label);
  });
});

describe("progressTexts", () => {
  const MB = 1024 * 1024;

  it.each([
    [
      "checking",
      progress({ phase: "checking", checked_files: 3, total_files: 12 }),
      "Проверка файлов 3/12",
      null,
      0.25,
    ],
    ["finalizing", progress({ phase: "finalizing", checked_files: 0, total_files: 0 }), "Завершение…", null, 0],
    ["done", progress({ phase: "done", checked_files: 4, total_files: 4 }), "Готово", null, 1],
  ])("words %s", (_phase, p, left, right, fraction) => {
    expect(progressTexts(p)).toEqual({ left, right, fraction });
  });

  it.each([
    ["no speed: no remaining time", 0, 10 * MB, "0 Б/с"],
    ["61 s left: 2 minutes", MB, 61 * MB, "1.0 МБ/с · ~2 мин"],
    ["exactly 1 s left: none", MB, MB, "1.0 МБ/с"],
    ["just over 1 s left: 1 minute", MB, MB + 1024, "1.0 МБ/с · ~1 мин"],
  ])("downloading with %s", (_case, speed, left, right) => {
    const p = progress({ downloaded_bytes: 10 * MB, download_total_bytes: 10 * MB + left, bytes_per_sec: speed });
    expect(progressTexts(p).right).toBe(right);
  });

  it("counts a download by bytes and survives a zero total", () => {
    const p = progress({
      downloaded_bytes: 512 * 1024,
      download_total_bytes: 2 * MB,
      checked_files: 9,
      total_files: 10,
    });
    expect(progressTexts(p)).toMatchObject({ left: "Загрузка 512 КБ из 2.0 МБ", fraction: 0.25 });
    expect(progressTexts(progress()).fraction).toBe(0);
  });
});
