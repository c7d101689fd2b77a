import { describe, expect, it } from "vitest";

import type { Friend, GameSummary } from "../../core/api";
import { foldForSearch, searchGroups } from "./searchHits";

function game(slug: string, changes: Partial<GameSummary> = {}): GameSummary {
  return {
    id: slug,
    slug,
    title: slug,
    tagline: null,
    tags: [],
    cover_url: null,
    hero_url: null,
    icon_url: null,
    owned: false,
    is_free: true,
    price_kopecks: null,
    multiplayer: false,
    ...changes,
  };
}

function friend(id: string, changes: Partial<Friend> = {}): Friend {
  return { id, username: id, display_name: id, avatar_url: null, presence: null, ...changes };
}

const titles = (text: string, games: GameSummary[] = [], friends: Friend[] = []) =>
  Object.fromEntries(searchGroups(text, games, friends).map((g) => [g.label, g.hits.map((h) => h.title)]));

const catalogue = ["a", "b", "c", "d", "e", "f", "g", "h"].map((s) => game(`game-${s}`, { title: `Игра ${s}` }));

describe("foldForSearch", () => {
  it.each([
    ["Ёлка", "елка"],
    ["ЁЖ и ёж", "еж и еж"],
    ["Moth LANTERN", "moth lantern"],
  ])("%s → %s", (text, folded) => {
    expect(foldForSearch(text)).toBe(folded);
  });
});

describe("searchGroups", () => {
  it("an empty box offers the first 4 games and the first 4 sections, never friends", () => {
    expect(titles("   ", catalogue, [friend("f1")])).toEqual({
      Игры: ["Игра a", "Игра b", "Игра c", "Игра d"],
      Разделы: ["Магазин", "Библиотека", "Торговая площадка", "Инвентарь"],
    });
  });

  it("a query keeps at most 6 games and 5 friends, in the lists' order", () => {
    const friends = ["1", "2", "3", "4", "5", "6"].map((n) => friend(`f${n}`, { display_name: `Игрок ${n}` }));
    const found = titles("игр", catalogue, friends);
    expect(found["Игры"]).toEqual(["Игра a", "Игра b", "Игра c", "Игра d", "Игра e", "Игра f"]);
    expect(found["Друзья"]).toEqual(["Игрок 1", "Игрок 2", "Игрок 3", "Игрок 4", "Игрок 5"]);
  });

  it.each(["ёлка", "ЁЛКА", "елка", "Елка"])("%s finds the same hits in any case and with ё or е", (q) => {
    const games = [
      game("tree", { title: "Ёлка" }),
      game("fir", { tagline: "Новогодняя ЕЛКА" }),
      game("pine", { title: "Сосна" }),
    ];
    const friends = [friend("f1", { display_name: "Ёлкаев" }), friend("f2", { display_name: "Ельцов" })];
    expect(titles(q, games, friends)).toEqual({ Игры: ["Ёлка", "fir"], Друзья: ["Ёлкаев"] });
  });

  it("matches games by title, tagline and tags, friends by display and user name", () => {
    const games = [
      game("one", { title: "Moth Lantern" }),
      game("two", { tagline: "Гонки в неоне" }),
      game("three", { tags: ["roguelike", "пиксели"] }),
    ];
    const friends = [friend("f1", { display_name: "Анна", username: "pixel_anna" })];
    expect(titles("moth", games)["Игры"]).toEqual(["Moth Lantern"]);
    expect(titles("НЕОНЕ", games)["Игры"]).toEqual(["two"]);
    expect(titles("пиксели", games)["Игры"]).toEqual(["three"]);
    expect(titles("pixel", games, friends)["Друзья"]).toEqual(["Анна"]);
    expect(titles("анна pix", games, friends)["Друзья"]).toEqual(["Анна"]);
  });

  it("«игры» finds «Магазин» and «Библиотека» by their words", () => {
    expect(titles("игры")["Разделы"]).toEqual(["Магазин", "Библиотека"]);
    expect(titles("кошел")["Разделы"]).toEqual(["Кошелёк"]);
    expect(titles("twitch")["Разделы"]).toEqual(["Стримы"]);
  });

  it("a query that matches nothing has no groups", () => {
    expect(searchGroups("zzz", catalogue, [friend("f1")])).toEqual([]);
  });

  it.each([
    ["owned", { owned: true, tagline: "Слоган" }, "В библиотеке"],
    ["with tagline", { tagline: "Слоган" }, "Слоган"],
    ["bare", {}, undefined],
  ])("a game hit %s reads %s", (_name, changes, subtitle) => {
    const [hit] = searchGroups("moth", [game("moth", changes)], [])[0].hits;
    expect(hit).toMatchObject({ key: "g:moth", route: "/games/moth", title: "moth" });
    expect(hit.subtitle).toBe(subtitle);
  });

  it.each([
    ["icon and cover", { cover_url: "c.png", icon_url: "i.png" }, "i.png"],
    ["cover only", { cover_url: "c.png" }, "c.png"],
    ["icon without cover", { icon_url: "i.png" }, null],
  ])("a game with %s shows %s", (_name, changes, src) => {
    const [hit] = searchGroups("moth", [game("moth", changes)], [])[0].hits;
    expect(hit.picture).toEqual({ kind: "thumb", src });
  });

  it.each([
    [
      "in game with title",
      { status: "in_game", game: "moth", game_title: "Moth Lantern" },
      "Играет в Moth Lantern",
      "in_game",
    ],
    ["in game, slug only", { status: "in_game", game: "moth" }, "Играет в moth", "in_game"],
    ["in game, nothing known", { status: "in_game" }, "Играет в игру", "in_game"],
    ["online", { status: "online" }, "@anna · написать", "online"],
    ["offline", null, "@anna · написать", null],
  ] as const)("a friend %s reads %s and opens the conversation", (_name, presence, subtitle, status) => {
    const [hit] = searchGroups(
      "anna",
      [],
      [friend("u-7", { username: "anna", presence: presence as Friend["presence"] })],
    )[0].hits;
    expect(hit).toMatchObject({ key: "f:u-7", route: "/messages/u-7", subtitle });
    expect(hit.picture).toMatchObject({ kind: "avatar", status });
  });

  it("section hits carry their route as key", () => {
    const [hit] = searchGroups("настрой", [], [])[0].hits;
    expect(hit).toMatchObject({ key: "s:/settings", route: "/settings", title: "Настройки" });
    expect(hit.subtitle).toBeUndefined();
  });
});
