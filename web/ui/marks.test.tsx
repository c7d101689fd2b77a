import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { renderToStaticMarkup } from "react-dom/server";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { LauncherMark } from "./marks";

afterEach(cleanup);

const publicFile = (name: string) => readFileSync(resolve(import.meta.dirname, "../public", name), "utf8").trim();

describe("LauncherMark", () => {
  it.each([
    ["logo.svg", false, "pl-sunrise"],
    ["logo-small.svg", true, "pl-sunrise-s"],
  ])("%s is the drawn mark", (file, simple, clip) => {
    const drawn = renderToStaticMarkup(<LauncherMark size={200} simple={simple} />);
    const own = /id="(pl-sunrise-[^"]+)"/.exec(drawn)![1];
    expect(drawn.split(own).join(clip)).toBe(publicFile(file));
  });

  it("gives every instance its own clip and picks the form by size", () => {
    render(
      <>
        <LauncherMark />
        <LauncherMark size={72} />
        <LauncherMark size={24} title="Лаунчер" />
      </>,
    );
    const marks = screen.getAllByRole("img");
    const clips = marks.map((m) => m.querySelector("clipPath")!.id);
    expect(new Set(clips).size).toBe(3);
    for (const [i, m] of marks.entries()) {
      expect(clips[i]).toMatch(/^pl-sunrise-[A-Za-z0-9_-]+$/);
      expect(m.querySelector("g")!.getAttribute("clip-path")).toBe(`url(#${clips[i]})`);
    }
    // The detailed form has three ridges, the simple one a single ridge.
    expect(marks.map((m) => m.querySelectorAll("g > path").length)).toEqual([1, 4, 1]);
    expect(screen.getByRole("img", { name: "Лаунчер" })).toBe(marks[2]);
    expect(screen.getAllByRole("img", { name: "Pelmoran" })).toHaveLength(2);
  });
});
