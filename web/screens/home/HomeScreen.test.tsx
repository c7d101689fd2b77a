import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, within } from "@testing-library/react";

import type { Event, NewsItem } from "../../core/api";
import { GamesStore } from "../../core/games";
import { ContinueTile } from "./ContinueTile";
import { FriendsOnlineTile } from "./FriendsOnlineTile";
import { HomeScreen } from "./HomeScreen";
import {
  catalogueGame,
  fakeApi,
  friend,
  installedGame,
  renderScreen,
  resetStores,
  setGames,
  useSession,
} from "./testing";

vi.mock("../news", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../news")>()),
  NewsCard: ({ item }: { item: NewsItem }) => <div data-testid="news-card">{item.title}</div>,
  EventCard: ({ event }: { event: Event }) => <div data-testid="event-card">{event.title}</div>,
}));

const where = () => screen.getByTestId("where").textContent;
// The catalogue below holds a tile of the same name.
const findFeatured = async () => (await screen.findByText("Рекомендуем")).closest<HTMLElement>(".home-featured")!;

let fake: ReturnType<typeof fakeApi>;

beforeEach(() => {
  fake = fakeApi();
  useSession(fake.api);
  setGames({});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  resetStores();
});

const events = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `e${i}`, title: `Событие ${i}` }) as Event);
const news = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `n${i}`, title: `Новость ${i}` }) as NewsItem);

describe("HomeScreen header", () => {
  it("greets the player with today's date", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 2, 12, 9, 30));
    renderScreen(<HomeScreen />);
    expect(screen.getByText("среда, 12 марта")).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Доброе утро, Анна!Во что сыграем сегодня?");
  });

  it.each([
    [0, 0, "Рады видеть вас в Pelmoran"],
    [3, 1, "3 друга в сети · 1 игра установлена"],
    [1, 0, "1 друг в сети"],
    [0, 5, "5 игр установлено"],
    [0, 2, "2 игры установлены"],
  ])("with %i friends online and %i games installed the subtitle reads %s", async (online, count, text) => {
    fake.data.friends = [...Array.from({ length: online }, (_, i) => friend(`on${i}`, "online")), friend("off", null)];
    setGames({ installed: Array.from({ length: count }, (_, i) => installedGame(`g${i}`)) });
    renderScreen(<HomeScreen />);
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it("asks for the latest three news and the events without a query", async () => {
    renderScreen(<HomeScreen />);
    await screen.findByText("Игры скоро появятся");
    expect(fake.api.content.news).toHaveBeenCalledWith({ limit: 3 });
    expect(fake.api.content.events).toHaveBeenCalledWith();
  });
});

describe("HomeScreen catalogue", () => {
  it("shows skeletons while the catalogue loads", () => {
    fake.api.games.list.mockReturnValue(new Promise(() => {}));
    renderScreen(<HomeScreen />);
    expect(screen.getByLabelText("Загрузка").getAttribute("aria-busy")).toBe("true");
  });

  it.each([
    [
      "an empty catalogue shows the empty state",
      [],
      "Игры скоро появятся",
      "Студия готовит первые релизы. Загляните позже!",
    ],
    [
      "a failed catalogue says so, not that games are coming",
      new Error("offline"),
      "Не удалось загрузить каталог",
      "offline",
    ],
  ])("%s, while events and news keep their own rules", async (_name, games, title, body) => {
    fake.data.games = games;
    fake.data.events = events(5);
    fake.data.news = news(2);
    renderScreen(<HomeScreen />);
    expect(await screen.findByText(title)).toBeTruthy();
    expect(screen.getByText(body)).toBeTruthy();
    expect(screen.queryAllByText("Игры скоро появятся")).toHaveLength(games instanceof Error ? 0 : 1);
    expect(screen.queryByText("Каталог")).toBeNull();
    expect(screen.getAllByTestId("event-card").map((e) => e.textContent)).toEqual([
      "Событие 0",
      "Событие 1",
      "Событие 2",
    ]);
    expect(screen.getAllByTestId("news-card")).toHaveLength(2);
  });

  it("leaves out the events that have ended", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.parse("2025-12-13T12:00:00Z"));
    const at = (title: string, starts_at: string, ends_at: string) =>
      ({ id: title, title, starts_at, ends_at }) as Event;
    fake.data.games = [catalogueGame("a")];
    fake.data.events = [
      at("Прошлый стрим", "2025-11-28T10:00:00Z", "2025-11-29T10:00:00Z"),
      at("Турнир", "2025-12-12T10:00:00Z", "2025-12-14T10:00:00Z"),
      at("Только что", "2025-12-13T10:00:00Z", "2025-12-13T12:00:00Z"),
      at("Распродажа", "2025-12-20T10:00:00Z", "2025-12-27T10:00:00Z"),
    ];
    renderScreen(<HomeScreen />);
    await screen.findByText("Ближайшие события");
    expect(screen.getAllByTestId("event-card").map((e) => e.textContent)).toEqual(["Турнир", "Распродажа"]);
  });

  it("hides the events and news sections when their lists are empty or failed", async () => {
    fake.data.games = [catalogueGame("a")];
    fake.data.news = new Error("down");
    renderScreen(<HomeScreen />);
    await screen.findByText("Каталог");
    expect(screen.queryByText("Ближайшие события")).toBeNull();
    expect(screen.queryByText("Новости")).toBeNull();
  });

  it.each([
    [{ owned: true }, "Открыть"],
    [{ is_free: true }, "Играть бесплатно"],
    [{ owned: true, is_free: true }, "Открыть"],
    [{}, "Подробнее"],
  ])("the featured tile of %o offers %s", async (changes, label) => {
    fake.data.games = [catalogueGame("first", changes), catalogueGame("second")];
    renderScreen(<HomeScreen />);
    const featured = await findFeatured();
    expect(featured.getAttribute("role")).toBe("link");
    const button = within(featured).getByRole("button", { name: label });
    expect(button.tabIndex).toBe(-1);
    expect(within(featured).getByText("Рекомендуем")).toBeTruthy();
  });

  it("a click on the featured tile's button opens its game", async () => {
    fake.data.games = [catalogueGame("first", { tagline: "Слоган", hero_url: "http://127.0.0.1/h.png" })];
    renderScreen(<HomeScreen />);
    const featured = await findFeatured();
    expect(featured.getAttribute("role")).toBe("link");
    expect(within(featured).getByText("Слоган")).toBeTruthy();
    fireEvent.click(within(featured).getByRole("button", { name: "Подробнее" }));
    expect(where()).toBe("/games/first");
  });

  it("Enter on the featured tile opens its game", async () => {
    fake.data.games = [catalogueGame("first")];
    renderScreen(<HomeScreen />);
    fireEvent.keyDown(await findFeatured(), { key: "Enter" });
    expect(where()).toBe("/games/first");
  });

  it("filters the catalogue by the chips and says so when nothing is left", async () => {
    fake.data.games = [
      catalogueGame("paid", { multiplayer: true }),
      catalogueGame("free", { is_free: true }),
      catalogueGame("mine", { owned: true }),
    ];
    renderScreen(<HomeScreen />);
    const chips = await screen.findByRole("group");
    const grid = () => screen.getByText("Каталог").closest("section")!.querySelector(".grid-cards")!;
    const titles = () =>
      within(grid() as HTMLElement)
        .getAllByRole("link")
        .map((t) => t.getAttribute("aria-label"));

    expect(within(chips).getByRole("button", { name: "Все · 3" }).getAttribute("aria-pressed")).toBe("true");
    expect(titles()).toEqual(["Игра paid", "Игра free", "Игра mine"]);
    fireEvent.click(within(chips).getByRole("button", { name: "Бесплатные" }));
    expect(titles()).toEqual(["Игра free"]);
    fireEvent.click(within(chips).getByRole("button", { name: "С онлайном" }));
    expect(titles()).toEqual(["Игра paid"]);
    fireEvent.click(within(chips).getByRole("button", { name: "В библиотеке" }));
    expect(titles()).toEqual(["Игра mine"]);

    fake.data.games = [catalogueGame("paid")];
    cleanup();
    renderScreen(<HomeScreen />);
    fireEvent.click(await screen.findByRole("button", { name: "Бесплатные" }));
    expect(screen.getByText("Здесь пока пусто — попробуйте другой фильтр.")).toBeTruthy();
  });

  it("catalogue tiles carry the store badges and open their game", async () => {
    fake.data.games = [
      catalogueGame("first"),
      catalogueGame("mine", { owned: true, multiplayer: true, tagline: "Вместе" }),
      catalogueGame("soon", { price_kopecks: null }),
    ];
    renderScreen(<HomeScreen />);
    const section = (await screen.findByText("Каталог")).closest("section")!;
    const tile = (name: string) => within(section).getByRole("link", { name });
    expect(within(tile("Игра first")).getByText("499 ₽")).toBeTruthy();
    expect(within(tile("Игра mine")).getByText("В библиотеке")).toBeTruthy();
    expect(within(tile("Игра mine")).getByText("Онлайн")).toBeTruthy();
    expect(within(tile("Игра mine")).getByText("Вместе")).toBeTruthy();
    expect(within(tile("Игра soon")).getByText("Скоро")).toBeTruthy();
    fireEvent.click(tile("Игра mine"));
    expect(where()).toBe("/games/mine");
  });

  it("the events and news buttons open the news screen", async () => {
    fake.data.events = events(1);
    fake.data.news = news(1);
    renderScreen(<HomeScreen />);
    fireEvent.click(await screen.findByRole("button", { name: "Все события" }));
    expect(where()).toBe("/news");
    cleanup();
    renderScreen(<HomeScreen />);
    fireEvent.click(await screen.findByRole("button", { name: "Все новости" }));
    expect(where()).toBe("/news");
  });
});

describe("ContinueTile", () => {
  const owned = { owned: true };
  const games = [
    catalogueGame("a", owned),
    catalogueGame("b", { ...owned, cover_url: "http://127.0.0.1/b.png" }),
    catalogueGame("c", owned),
  ];

  it("prefers a running game over installed ones", () => {
    setGames({ installed: [installedGame("a")], running: ["b"] });
    renderScreen(<ContinueTile games={games} />);
    expect(screen.getByText("Сейчас запущена")).toBeTruthy();
    expect(screen.getByText("В игре")).toBeTruthy();
    expect(screen.getByText("Игра b")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Открыть" }));
    expect(where()).toBe("/games/b");
  });

  it("a running game missing from the catalogue shows the library prompt, not an installed game", () => {
    setGames({ installed: [installedGame("a")], running: ["gone"] });
    renderScreen(<ContinueTile games={games} />);
    expect(screen.queryByText("Игра a")).toBeNull();
    const prompt = screen.getByRole("link");
    expect(prompt.textContent).toContain("Установите игру — она появится здесь, чтобы запускать её одним нажатием.");
    expect(prompt.textContent).toContain("Открыть библиотеку →");
    fireEvent.keyDown(prompt, { key: "Enter" });
    expect(where()).toBe("/library");
  });

  it("skips installed games that the catalogue lacks and launches the first that it has", () => {
    const { launch } = setGames({
      installed: [installedGame("gone"), installedGame("c", { branch: "beta" }), installedGame("a")],
      running: [],
    });
    // A game that exited keeps its entry with false.
    GamesStore.setState({ running: Object.assign(Object.create(null), { b: false }) });
    renderScreen(<ContinueTile games={games} />);
    expect(screen.getByText("Продолжить")).toBeTruthy();
    expect(screen.getByText("Игра c")).toBeTruthy();
    expect(screen.queryByText("В игре")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Играть" }));
    expect(launch).toHaveBeenCalledWith("c", "Игра c", "beta");
    expect(where()).toBe("/start");
  });

  // Installs are shared by the computer's players; the tile offers only what this one can play.
  it.each([
    { first: "another player's game first", installed: ["theirs", "mine"], offered: "Игра mine" },
    { first: "a free game not in the library first", installed: ["free", "mine"], offered: "Игра mine" },
    { first: "only games not in the library", installed: ["theirs", "free"], offered: "the library prompt" },
  ])("with $first installed the tile offers $offered", ({ installed, offered }) => {
    const catalogue = [
      catalogueGame("theirs"),
      catalogueGame("free", { is_free: true, price_kopecks: null }),
      catalogueGame("mine", owned),
    ];
    const { launch } = setGames({ installed: installed.map((slug) => installedGame(slug)) });
    renderScreen(<ContinueTile games={catalogue} />);
    if (offered === "the library prompt") {
      expect(screen.getByRole("link").textContent).toContain("Открыть библиотеку →");
      expect(screen.queryByRole("button", { name: "Играть" })).toBeNull();
      return;
    }
    expect(screen.getByText(offered)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Играть" }));
    expect(launch).toHaveBeenCalledWith("mine", "Игра mine", "stable");
  });

  it("with nothing installed prompts for the library", () => {
    renderScreen(<ContinueTile games={games} />);
    fireEvent.click(screen.getByRole("link"));
    expect(where()).toBe("/library");
  });

  it.each([
    [{ cover_url: "http://127.0.0.1/c.png", hero_url: "http://127.0.0.1/h.png" }, "http://127.0.0.1/h.png"],
    [{ cover_url: "http://127.0.0.1/c.png" }, "http://127.0.0.1/c.png"],
    [{ hero_url: "http://127.0.0.1/h.png" }, null],
  ])("the background of %o is %s", (changes, src) => {
    setGames({ installed: [installedGame("x")] });
    const { container } = renderScreen(<ContinueTile games={[catalogueGame("x", { ...changes, owned: true })]} />);
    expect(container.querySelector("img")?.getAttribute("src") ?? null).toBe(src);
  });
});

describe("FriendsOnlineTile", () => {
  it("shows three online friends, those in a game first, and how many more there are", () => {
    const friends = [
      friend("a", "online"),
      friend("off", null),
      friend("b", "away"),
      friend("c", "in_game", { presence: { status: "in_game", game: "demo", game_title: "Демо" } }),
      friend("d", "online"),
    ];
    renderScreen(<FriendsOnlineTile friends={friends} />);
    const tile = screen.getByRole("link");
    expect(within(tile).getByText("4")).toBeTruthy();
    const names = Array.from(tile.querySelectorAll(".home-friend-name")).map((n) => n.textContent);
    expect(names).toEqual(["Друг c", "Друг a", "Друг b"]);
    expect(within(tile).getByText("Играет в Демо").className).toContain("in-game");
    expect(within(tile).getAllByText("В сети")[0].className).toContain("online");
    expect(within(tile).getByText("Не на месте").className).not.toContain("presence");
    expect(within(tile).getByText("и ещё 1")).toBeTruthy();
    fireEvent.click(tile);
    expect(where()).toBe("/friends");
  });

  it.each([
    [[friend("off", null)], "Сейчас никого нет — напишите, позовите поиграть."],
    [[], "Добавьте друзей, чтобы видеть, во что они играют."],
  ])("with no friend online says %#", (friends, text) => {
    renderScreen(<FriendsOnlineTile friends={friends} />);
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByText("0")).toBeTruthy();
    expect(screen.queryByText(/и ещё/)).toBeNull();
  });

  it("a failed friends request on the home screen says so, with no count of 0", async () => {
    fake.data.games = [catalogueGame("a")];
    fake.data.friends = new Error("down");
    renderScreen(<HomeScreen />);
    const tile = (await screen.findByText("Не удалось загрузить друзей")).closest<HTMLElement>(".home-tile")!;
    expect(within(tile).queryByText("0")).toBeNull();
    expect(screen.queryByText("Добавьте друзей, чтобы видеть, во что они играют.")).toBeNull();
  });
});
