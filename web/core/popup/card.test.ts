import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { popupAccent, popupAccents, readPopupCard } from "./card";

describe("popupAccents", () => {
  // The notification page carries its own copies of these tokens; they must not drift apart.
  const tokens = readFileSync(resolve(import.meta.dirname, "../../ui/styles/tokens.css"), "utf8");
  const token = (name: string) => new RegExp(`^\\s*${name}:\\s*([^;]+);`, "m").exec(tokens)?.[1].trim();

  it.each([
    ["game", "--accent"],
    ["online", "--text-2"],
    ["message", "--accent-2"],
    ["item", "--yellow"],
    ["trade", "--accent-3"],
  ] as const)("%s equals the design token %s", (kind, name) => {
    expect(popupAccents[kind]).toBe(token(name));
  });

  it.each([undefined, null, "friend_online", "toString", 3])("a card of kind %s takes the colour of online", (kind) => {
    expect(popupAccent(kind)).toBe("#cfc4ba");
  });
});

describe("readPopupCard", () => {
  it.each([
    ["null", null],
    ["a text", "просто текст"],
    ["a list", [{ title: "x" }]],
    ["an object without a title", { body: "b" }],
    ["a title that is no text", { title: 5, body: "b" }],
  ])("refuses %s", (_name, payload) => {
    expect(readPopupCard(payload)).toBeNull();
  });

  it("keeps what a card needs and leaves out what it cannot draw", () => {
    expect(
      readPopupCard({ title: "Аня", body: "теперь в сети", avatar_url: "https://cdn/a.png", kind: "online" }),
    ).toEqual({ title: "Аня", body: "теперь в сети", avatar_url: "https://cdn/a.png", kind: "online" });
    expect(readPopupCard({ title: "Аня", body: 7, avatar_url: "", kind: "friend_online" })).toEqual({
      title: "Аня",
      body: "",
    });
  });
});
