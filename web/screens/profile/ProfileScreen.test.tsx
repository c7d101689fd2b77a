import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";

import type { ItemDef, ProfileBadge, ProfileGame, ProfileRecentGame, UnlockedAchievement } from "../../core/api";
import { ApiError } from "../../core/api";
import { queryKeys } from "../../core/queries";
import {
  type FakeApi,
  markToasts,
  newClient,
  newToasts,
  profile,
  rel,
  renderAt,
  showProfile,
  useFakeApi,
  where,
} from "./testing";
import { levelProgress } from "./parts";

// A bare tile: the economy screens test their own.
vi.mock("../economy", () => ({
  ItemTile: ({ def, onClick }: { def: ItemDef; onClick?: () => void }) => (
    <button type="button" onClick={onClick}>
      {def.name}
    </button>
  ),
}));

let api: FakeApi;

beforeEach(() => {
  api = useFakeApi();
  markToasts();
});

afterEach(cleanup);

const head = () => document.querySelector(".profile-head") as HTMLElement;
const headButtons = () =>
  within(head())
    .getAllByRole("button")
    .map((b) => [b.textContent, (b as HTMLButtonElement).disabled]);
const commentBox = () => screen.getByPlaceholderText("Оставьте комментарий…") as HTMLTextAreaElement;
const dot = () => head().querySelector(".avatar-dot")?.getAttribute("data-status") ?? null;

describe("loading a profile", () => {
  it("shows the loading state, then the profile, asking with the name as typed", async () => {
    let answer!: (p: ReturnType<typeof profile>) => void;
    api.users.profile.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    renderAt("/u/BoRiS");
    expect(screen.getByText("Загрузка…")).toBeTruthy();
    await act(async () => answer(profile()));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Борис");
    expect(api.users.profile).toHaveBeenCalledWith("BoRiS");
  });

  it("shows «Игрок не найден» after one failed request, without a retry", async () => {
    vi.useFakeTimers();
    try {
      api.users.profile.mockRejectedValue(new ApiError(404, "user_not_found", "Игрок не найден"));
      renderAt("/u/nobody");
      await act(async () => {});
      expect(screen.getByRole("heading", { name: "Игрок не найден" })).toBeTruthy();
      await act(async () => vi.advanceTimersByTime(5000));
      expect(api.users.profile).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("shares one cache entry between names that differ in letter case", async () => {
    api.users.profile.mockResolvedValue(profile());
    const client = newClient();
    renderAt("/u/Boris", client);
    await screen.findByRole("heading", { level: 1 });
    cleanup();
    renderAt("/u/BORIS", client);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Борис");
    expect(api.users.profile).toHaveBeenCalledTimes(1);
  });
});

describe("moving to another player", () => {
  it("starts the other cached profile with an empty comment box", async () => {
    const vera = profile({ id: "u3", username: "vera", display_name: "Вера" });
    const client = newClient();
    client.setQueryData(queryKeys.profile("vera"), vera);
    api.users.profile.mockResolvedValue(
      profile({ friends: [{ id: "u3", username: "vera", display_name: "Вера", avatar_url: null }] }),
    );
    renderAt("/u/Boris", client);
    await screen.findByRole("heading", { level: 1, name: "Борис" });
    fireEvent.change(commentBox(), { target: { value: "Привет, Борис" } });
    fireEvent.click(screen.getByRole("link", { name: /Вера/ }));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Вера");
    expect(commentBox().value).toBe("");
  });
});

describe("head", () => {
  it.each([
    ["name and country", { real_name: "Борис Петров", country: "RU" }, "Борис Петров · Россия"],
    ["country only", { country: "DE" }, "Германия"],
    ["name only", { real_name: "Борис Петров" }, "Борис Петров"],
    ["neither", {}, "@Boris"],
  ])("%s under the display name", async (_, changes, line) => {
    await showProfile(profile(changes), api);
    expect(head().querySelector(".profile-subline")?.textContent).toBe(line);
  });

  const online = { status: "online" as const };
  const fiveMinutesAgo = () => new Date(Date.now() - 5 * 60_000).toISOString();
  it.each([
    ["a stranger's record with presence", rel.stranger, { presence: online }, null, null],
    ["a friend online", rel.friend, { presence: online }, "online", "В сети"],
    [
      "a friend in game",
      rel.friend,
      { presence: { status: "in_game" as const, game_title: "Пельмени" } },
      "in_game",
      "Играет в Пельмени",
    ],
    [
      "a friend offline, seen lately",
      rel.friend,
      { presence: null, last_seen_at: "recent" },
      "offline",
      "Был(а) в сети 5 мин назад",
    ],
    ["a friend offline, never seen", rel.friend, { presence: null, last_seen_at: null }, "offline", "Не в сети"],
    ["the owner without presence in the record", rel.self, {}, null, null],
  ])("%s: dot %s, line %s", async (_, relationship, changes, dotState, line) => {
    const record = profile({ relationship, ...changes });
    if (record.last_seen_at === "recent") record.last_seen_at = fiveMinutesAgo();
    await showProfile(record, api);
    expect(dot()).toBe(dotState);
    expect(head().querySelector(".presence")?.textContent ?? null).toBe(line);
  });

  it("shows the bio only when there is one", async () => {
    await showProfile(profile({ bio: "Люблю пельмени" }), api);
    expect(screen.getByText("Люблю пельмени").tagName).toBe("P");
    cleanup();
    await showProfile(profile(), api);
    expect(head().querySelector(".profile-bio")).toBeNull();
  });

  it("shows the level ring; the owner also sees the XP left", async () => {
    await showProfile(
      profile({ relationship: rel.self, level: 3, xp: 250, xp_level_start: 200, xp_next_level: 400 }),
      api,
    );
    const ring = head().querySelector(".level-ring-wrap") as HTMLElement;
    expect(ring.dataset.tip).toBe("Уровень 3");
    expect(ring.querySelector(".level-ring")?.getAttribute("data-percent")).toBe("25");
    expect(within(head()).getByText("Уровень")).toBeTruthy();
    expect(within(head()).getByText("150 XP до 4-го")).toBeTruthy();
    cleanup();
    await showProfile(profile({ relationship: rel.friend }), api);
    expect(within(head()).queryByText(/XP до/)).toBeNull();
  });
});

describe("level progress", () => {
  it.each([
    [{ xp: 250, xp_level_start: 200, xp_next_level: 400 }, 0.25],
    // A zero-width level divides by 1.
    [{ xp: 500, xp_level_start: 500, xp_next_level: 500 }, 0],
    [{ xp: 503, xp_level_start: 500, xp_next_level: 500 }, 3],
    // Not clamped.
    [{ xp: 450, xp_level_start: 200, xp_next_level: 400 }, 1.25],
  ])("%j gives %d", (p, expected) => {
    expect(levelProgress(p)).toBe(expected);
  });
});

describe("actions", () => {
  it.each([
    [
      "the owner",
      { relationship: rel.self },
      [
        ["Редактировать профиль", false],
        ["Инвентарь", false],
      ],
    ],
    [
      "the owner with a private inventory",
      { relationship: rel.self, inventory_private: true },
      [
        ["Редактировать профиль", false],
        ["Инвентарь", false],
      ],
    ],
    [
      "a friend",
      { relationship: rel.friend },
      [
        ["Написать", false],
        ["Предложить обмен", false],
        ["Инвентарь", false],
      ],
    ],
    [
      "a friend with a private inventory",
      { relationship: rel.friend, inventory_private: true },
      [
        ["Написать", false],
        ["Предложить обмен", false],
      ],
    ],
    [
      "a request received",
      { relationship: rel.received },
      [
        ["Принять заявку в друзья", false],
        ["Инвентарь", false],
      ],
    ],
    [
      "a request sent",
      { relationship: rel.sent },
      [
        ["Заявка отправлена", true],
        ["Инвентарь", false],
      ],
    ],
    [
      "a stranger",
      { relationship: rel.stranger },
      [
        ["Добавить в друзья", false],
        ["Инвентарь", false],
      ],
    ],
    ["a stranger's hidden profile", { relationship: rel.stranger, private: true }, [["Добавить в друзья", false]]],
  ])("for %s", async (_, changes, buttons) => {
    await showProfile(profile(changes), api);
    expect(headButtons()).toEqual(buttons);
  });

  it.each([
    [rel.self, "Редактировать профиль", "/account"],
    [rel.self, "Инвентарь", "/inventory"],
    [rel.stranger, "Инвентарь", "/u/Boris/inventory"],
    [rel.friend, "Написать", "/messages/u2"],
    [rel.friend, "Предложить обмен", "/trades/new/Boris"],
  ])("%j: %s opens %s", async (relationship, label, path) => {
    await showProfile(profile({ relationship }), api);
    fireEvent.click(within(head()).getByRole("button", { name: label }));
    expect(where()).toBe(path);
  });

  it.each([
    ["accepted", "Вы теперь друзья"],
    ["pending", "Заявка отправлена"],
  ])("«Добавить в друзья» answered %s says %s and reloads the profile", async (status, title) => {
    api.friends.add.mockResolvedValue({ status });
    await showProfile(profile(), api);
    fireEvent.click(screen.getByRole("button", { name: "Добавить в друзья" }));
    await waitFor(() => expect(api.users.profile).toHaveBeenCalledTimes(2));
    expect(api.friends.add).toHaveBeenCalledWith("Boris");
    expect(newToasts()).toEqual([["success", title, null]]);
  });

  it("a failed «Добавить в друзья» says «Не удалось» with the error and reloads nothing", async () => {
    api.friends.add.mockRejectedValue(new ApiError(429, "rate_limited", "Слишком много заявок"));
    await showProfile(profile(), api);
    fireEvent.click(screen.getByRole("button", { name: "Добавить в друзья" }));
    await waitFor(() => expect(newToasts()).toHaveLength(1));
    expect(newToasts()).toEqual([["error", "Не удалось", "Слишком много заявок"]]);
    expect(api.users.profile).toHaveBeenCalledTimes(1);
  });

  it("accepting a request sends the profile's id and reloads; a failure shows nothing", async () => {
    await showProfile(profile({ relationship: rel.received }), api);
    fireEvent.click(screen.getByRole("button", { name: "Принять заявку в друзья" }));
    await waitFor(() => expect(api.users.profile).toHaveBeenCalledTimes(2));
    expect(api.friends.accept).toHaveBeenCalledWith("u2");

    api.friends.accept.mockRejectedValue(new ApiError(404, "not_found", "Заявка не найдена"));
    fireEvent.click(screen.getByRole("button", { name: "Принять заявку в друзья" }));
    await act(async () => {});
    expect(api.users.profile).toHaveBeenCalledTimes(2);
    expect(newToasts()).toEqual([]);
  });
});

describe("a hidden profile", () => {
  it.each([
    ["friends", "Профиль видят только друзья."],
    ["private", "Владелец скрыл профиль."],
  ] as const)("whose owner chose %s says %s under the head", async (setting, text) => {
    await showProfile(profile({ private: true, privacy: { profile: setting } }), api);
    expect(screen.getByRole("heading", { name: "Профиль скрыт" })).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
    expect(within(head()).getByText("Уровень")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Добавить в друзья" })).toBeTruthy();
    expect(screen.queryByText("Комментарии")).toBeNull();
    expect(api.users.comments).not.toHaveBeenCalled();
  });
});

describe("backdrop", () => {
  const fav = (hero: string | null, cover: string | null) => ({
    showcase: {
      favorite_game: {
        slug: "g",
        title: "G",
        hero_url: hero,
        cover_url: cover,
        minutes: 0,
        achievements: { unlocked: 0, total: 0 },
      },
      items: [],
      achievements: [],
    },
  });
  it.each([
    ["the background", { background: { image_url: "/bg.png" }, ...fav("/hero.png", "/cover.png") }, 'url("/bg.png")'],
    ["the favourite game's hero", fav("/hero.png", "/cover.png"), 'url("/hero.png")'],
    ["the favourite game's cover", fav(null, "/cover.png"), 'url("/cover.png")'],
  ])("uses %s", async (_, changes, css) => {
    await showProfile(profile(changes), api);
    const bg = document.querySelector(".profile-bg") as HTMLElement;
    expect(bg.style.backgroundImage).toBe(css);
    expect(bg.classList.contains("empty")).toBe(false);
  });

  it("falls back to the plain glows, and keeps a quote in an address inside the url()", async () => {
    await showProfile(profile(), api);
    expect(document.querySelector(".profile-bg")?.classList.contains("empty")).toBe(true);
    cleanup();
    await showProfile(profile({ background: { image_url: '/a"); background: red; ("' } }), api);
    const bg = document.querySelector(".profile-bg") as HTMLElement;
    expect(bg.style.backgroundImage.startsWith('url("/a\\"')).toBe(true);
    expect(bg.style.backgroundColor).toBe("");
  });
});

function recent(changes: Partial<ProfileRecentGame> = {}): ProfileRecentGame {
  return {
    slug: "pelmeni",
    title: "Пельмени",
    cover_url: "/cover.png",
    hero_url: "/hero.png",
    recent_minutes: 90,
    minutes: 600,
    last_played: "2024-05-02T12:00:00Z",
    achievements: { unlocked: 3, total: 12 },
    ...changes,
  };
}

describe("main column", () => {
  it("shows the favourite game card that opens the game", async () => {
    await showProfile(
      profile({
        showcase: {
          favorite_game: {
            slug: "pelmeni",
            title: "Пельмени",
            hero_url: null,
            cover_url: "/c.png",
            minutes: 120,
            achievements: { unlocked: 3, total: 10 },
          },
          items: [],
          achievements: [],
        },
      }),
      api,
    );
    const card = document.querySelector(".favorite-game") as HTMLElement;
    expect(within(card).getByText("Любимая игра")).toBeTruthy();
    expect(within(card).getByText("2 ч в игре · достижения 3/10")).toBeTruthy();
    expect(card.querySelector("img")?.getAttribute("src")).toBe("/c.png");
    fireEvent.click(card);
    expect(where()).toBe("/games/pelmeni");
  });

  it("opens a showcase item's market page only when it is marketable", async () => {
    const def = (id: string, name: string, marketable: boolean) =>
      ({ id, name, marketable, type: "cosmetic", rarity: "rare", tradable: true, tags: [] }) as ItemDef;
    await showProfile(
      profile({
        showcase: {
          favorite_game: null,
          items: [
            { id: "i1", def: def("d1", "Шапка", false), acquired_at: "2024-01-01T00:00:00Z" },
            { id: "i2", def: def("d2", "Меч", true), acquired_at: "2024-01-01T00:00:00Z" },
          ],
          achievements: [],
        },
      }),
      api,
    );
    expect(screen.getByRole("heading", { name: "Витрина предметов" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Шапка" }));
    expect(where()).toBe("/u/Boris");
    fireEvent.click(screen.getByRole("button", { name: "Меч" }));
    expect(where()).toBe("/market/item/d2");
  });

  it.each([
    ["games hidden", { games_private: true, recent_games: [] }, "Игровая активность скрыта настройками приватности."],
    ["no games lately", { recent_games: [] }, "За последние две недели игр не было."],
  ])("recent activity with %s", async (_, changes, text) => {
    await showProfile(profile(changes), api);
    expect(screen.getByRole("heading", { name: "Недавняя активность" })).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByText(/за последние 2 недели/)).toBeNull();
  });

  it("sums the recent minutes of every entry beside the heading", async () => {
    await showProfile(
      profile({ recent_games: [recent({ slug: "a", recent_minutes: 90 }), recent({ slug: "b", recent_minutes: 30 })] }),
      api,
    );
    expect(screen.getByText("2 ч за последние 2 недели")).toBeTruthy();
    expect(document.querySelectorAll(".recent-game")).toHaveLength(2);
  });

  it("shows the first six recent achievements", async () => {
    const list: UnlockedAchievement[] = Array.from({ length: 8 }, (_, i) => ({
      game: "g",
      key: `a${i}`,
      title: `Ачивка ${i}`,
      description: `Описание ${i}`,
      icon_url: null,
      game_title: "Игра",
      unlocked_at: "2024-05-02T12:00:00Z",
    }));
    await showProfile(profile({ achievements: list }), api);
    expect(screen.getByRole("heading", { name: "Последние достижения" })).toBeTruthy();
    expect(document.querySelectorAll(".profile-achievement")).toHaveLength(6);
    const tile = screen.getByText("Ачивка 0").closest(".profile-achievement") as HTMLElement;
    expect(tile.dataset.tip).toBe("Описание 0");
    expect(tile.querySelector(".lucide-trophy")).toBeTruthy();
  });
});

describe("recent game row", () => {
  it.each([
    [
      "full",
      recent(),
      "/hero.png",
      "1,5 ч за 2 недели · всего 10 ч",
      "Последний запуск 2 мая 2024 г.",
      "Достижения 3/12",
    ],
    [
      "no cover, not played lately, no achievements",
      recent({ cover_url: null, recent_minutes: 0, last_played: null, achievements: { unlocked: 0, total: 0 } }),
      null,
      "всего 10 ч",
      "Ещё не запускалась",
      null,
    ],
  ])("%s", async (_, game, picture, times, lastLine, achievements) => {
    await showProfile(profile({ recent_games: [game] }), api);
    const row = document.querySelector(".recent-game") as HTMLElement;
    expect(row.querySelector("img")?.getAttribute("src") ?? null).toBe(picture);
    if (!picture) expect(row.querySelector(".recent-game-pic")?.textContent).toBe("П");
    expect(within(row).getByText(times)).toBeTruthy();
    expect(within(row).getByText(lastLine)).toBeTruthy();
    expect(within(row).queryByText(/^Достижения/)?.textContent ?? null).toBe(achievements);
    expect(row.querySelector("[role=progressbar]")?.getAttribute("aria-valuenow") ?? null).toBe(
      achievements ? "25" : null,
    );
    fireEvent.keyDown(row, { key: "Enter" });
    expect(where()).toBe("/games/pelmeni");
  });
});

function games(n: number): ProfileGame[] {
  return Array.from({ length: n }, (_, i) => ({
    slug: `g${i}`,
    title: `Игра ${i}`,
    icon_url: null,
    cover_url: null,
    minutes: 30,
  }));
}

describe("side column", () => {
  it.each([
    [5, 5, null],
    [6, 5, "Все игры (6)"],
  ])("%d games show %d rows and link %s", async (n, rows, link) => {
    await showProfile(profile({ games: games(n) }), api);
    expect(document.querySelectorAll(".profile-game")).toHaveLength(rows);
    expect(screen.queryByRole("button", { name: /Все игры/ })?.textContent ?? null).toBe(link);
  });

  it("expands and collapses the games list", async () => {
    await showProfile(profile({ games: games(7) }), api);
    fireEvent.click(screen.getByRole("button", { name: "Все игры (7)" }));
    expect(document.querySelectorAll(".profile-game")).toHaveLength(7);
    fireEvent.click(screen.getByRole("button", { name: "Свернуть" }));
    expect(document.querySelectorAll(".profile-game")).toHaveLength(5);
  });

  it("hides the games card when games are private", async () => {
    await showProfile(profile({ games_private: true, games: games(2) }), api);
    expect(screen.queryByRole("heading", { name: "Игры" })).toBeNull();
  });

  it("draws badges by their key; an unknown key takes the flag and no tone", async () => {
    const badges: ProfileBadge[] = [
      { key: "hunter", title: "Охотник", level: 2, description: "10 достижений", next: "25 достижений" },
      { key: "mystery", title: "Загадка", level: 1, description: "Что-то" },
    ];
    await showProfile(profile({ badges }), api);
    expect(screen.getByRole("heading", { name: "Значки · 2" })).toBeTruthy();
    const [hunter, mystery] = Array.from(document.querySelectorAll(".profile-badge")) as HTMLElement[];
    expect(hunter.querySelector(".badge-chip")?.className).toBe("ichip badge-chip amber");
    expect(hunter.querySelector(".lucide-trophy")).toBeTruthy();
    expect(hunter.textContent).toBe("Охотник · уровень 210 достижений · следующий уровень: 25 достижений");
    expect(mystery.querySelector(".badge-chip")?.className).toBe("ichip badge-chip");
    expect(mystery.querySelector(".lucide-flag")).toBeTruthy();
    expect(within(mystery).getByText("Что-то")).toBeTruthy();
  });

  it("says when there are no badges", async () => {
    await showProfile(profile(), api);
    expect(screen.getByRole("heading", { name: "Значки · 0" })).toBeTruthy();
    expect(screen.getByText("Пока нет значков.")).toBeTruthy();
  });

  const cells = () =>
    Array.from(document.querySelectorAll<HTMLButtonElement>(".profile-count")).map((c) => [c.textContent, c.disabled]);

  it.each([
    [
      "the owner",
      { relationship: rel.self, counts: { games: 4, achievements: 7, items: 2, friends: 3 } },
      [
        ["4Игры", true],
        ["7Достижения", true],
        ["2Предметы", false],
        ["3Друзья", false],
      ],
    ],
    [
      "a stranger with a private inventory and no counts",
      { inventory_private: true, counts: undefined },
      [
        ["0Игры", true],
        ["0Достижения", true],
        ["0Предметы", true],
        ["0Друзья", true],
      ],
    ],
  ])("counts for %s", async (_, changes, expected) => {
    await showProfile(profile(changes as Parameters<typeof profile>[0]), api);
    expect(cells()).toEqual(expected);
  });

  it.each([
    [rel.self, "Друзья", "/friends"],
    [rel.stranger, "Предметы", "/u/Boris/inventory"],
  ])("%j: the %s cell opens %s", async (relationship, label, path) => {
    await showProfile(profile({ relationship }), api);
    fireEvent.click(screen.getByText(label, { selector: ".profile-count span" }).closest("button")!);
    expect(where()).toBe(path);
  });

  it("lists friends with the friends count and opens their profiles", async () => {
    await showProfile(
      profile({
        counts: { games: 0, achievements: 0, items: 0, friends: 12 },
        friends: [{ id: "u3", username: "vera", display_name: "Вера", avatar_url: null }],
      }),
      api,
    );
    expect(screen.getByRole("heading", { name: "Друзья · 12" })).toBeTruthy();
    fireEvent.click(screen.getByRole("link", { name: /Вера/ }));
    expect(where()).toBe("/u/vera");
  });

  it("closes with the date the player joined", async () => {
    await showProfile(profile({ created_at: "2023-03-14T10:00:00Z" }), api);
    expect(screen.getByText("На Pelmoran с 14 марта 2023 г.")).toBeTruthy();
  });
});
