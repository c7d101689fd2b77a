import { describe, expect, it } from "vitest";

import { friendStatusLine, greeting, pluralRu } from "./text";
import { friend } from "./testing";

describe("pluralRu", () => {
  it.each([
    [1, "друг"],
    [2, "друга"],
    [5, "друзей"],
    [11, "друзей"],
    [12, "друзей"],
    [14, "друзей"],
    [21, "друг"],
    [22, "друга"],
    [101, "друг"],
    [111, "друзей"],
    [112, "друзей"],
    [0, "друзей"],
  ])("%i %s", (n, word) => {
    expect(pluralRu(n, "друг", "друга", "друзей")).toBe(word);
  });
});

describe("greeting", () => {
  it.each([
    [4, 59, "Доброй ночи"],
    [5, 0, "Доброе утро"],
    [11, 59, "Доброе утро"],
    [12, 0, "Добрый день"],
    [17, 59, "Добрый день"],
    [18, 0, "Добрый вечер"],
    [22, 59, "Добрый вечер"],
    [23, 0, "Доброй ночи"],
    [0, 0, "Доброй ночи"],
  ])("at %i:%i it is %s", (hour, minute, text) => {
    expect(greeting(new Date(2025, 2, 12, hour, minute))).toBe(text);
  });
});

describe("friendStatusLine", () => {
  it.each([
    [{ status: "in_game", game: "demo", game_title: "Демо" }, "Играет в Демо"],
    [{ status: "in_game", game: "demo" }, "Играет в demo"],
    [{ status: "in_game" }, "Играет в игру"],
    [{ status: "away", game_title: "Демо" }, "Не на месте"],
    [{ status: "online" }, "В сети"],
    [{ status: "busy" }, "В сети"],
  ])("%o reads %s", (presence, text) => {
    expect(friendStatusLine(friend("f1", null, { presence: presence as never }))).toBe(text);
  });
});
