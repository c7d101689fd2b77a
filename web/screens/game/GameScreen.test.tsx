import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { useNavigate } from "react-router";

import type { Game, NewsItem } from "../../core/api";
import { ApiError } from "../../core/api";
import { queryKeys } from "../../core/queries";
import { GameScreen } from "./index";
import { branch, build, game, renderAt, resetWorld, useWorld } from "./testing";

vi.mock("../news", () => ({
  NewsCard: ({ item }: { item: NewsItem }) => <div data-testid="news-card">{item.title}</div>,
}));

afterEach(() => {
  cleanup();
  resetWorld();
});

function news(title: string): NewsItem {
  return { id: title, slug: title, title, cover_url: null, pinned: false, published_at: "2024-01-01T00:00:00Z" };
}

async function open(g: Game | Error | null, items: NewsItem[] | Error = [], path = "/games/demo") {
  const fakes = useWorld();
  if (g instanceof Error) fakes.api.games.get.mockRejectedValue(g);
  else fakes.api.games.get.mockResolvedValue(g as Game);
  if (items instanceof Error) fakes.api.content.news.mockRejectedValue(items);
  else fakes.api.content.news.mockResolvedValue(items);
  const view = renderAt(<GameScreen />, path);
  await waitFor(() => expect(screen.queryByText("Загрузка…")).toBeNull());
  return { ...fakes, ...view };
}

describe("GameScreen", () => {
  it("asks for the game and its four latest news by the route's slug", async () => {
    const { api } = await open(game());
    expect(api.games.get).toHaveBeenCalledWith("demo");
    expect(api.content.news).toHaveBeenCalledWith({ game: "demo", limit: 4 });
  });

  it.each([
    ["a failed request", new ApiError(404, "not_found", "Не найдено"), "/games/demo"],
    ["an empty answer", null, "/games/demo"],
    ["a missing slug", new ApiError(404, "not_found", "Не найдено"), "/games"],
  ])("shows Игра не найдена after %s, with a way back to the store", async (_case, answer, path) => {
    const { api } = await open(answer, [], path);
    expect(screen.getByRole("heading", { name: "Игра не найдена" })).toBeTruthy();
    if (path === "/games") expect(api.games.get).toHaveBeenCalledWith("");
    fireEvent.click(screen.getByRole("button", { name: "В магазин" }));
    expect(screen.getByTestId("location").textContent).toBe("/");
  });

  it("says a game that could not be loaded is not loaded, not missing, and asks again", async () => {
    const { api } = await open(new ApiError(0, "network", "Нет соединения с сервером. Проверьте интернет."));
    expect(screen.getByRole("heading", { name: "Не удалось загрузить игру" })).toBeTruthy();
    expect(screen.getByText("Нет соединения с сервером. Проверьте интернет.")).toBeTruthy();
    expect(screen.queryByText("Игра не найдена")).toBeNull();
    api.games.get.mockResolvedValue(game());
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    expect(await screen.findByRole("heading", { level: 1, name: game().title })).toBeTruthy();
  });

  it("draws the hero: tags in order, the tester badge, title, tagline and the picture", async () => {
    const { container } = await open(
      game({
        tags: ["RPG", "Кооператив"],
        tester: true,
        tagline: "Вниз, в подземелье",
        cover_url: "c.png",
        hero_url: "h.png",
      }),
    );
    const hero = container.querySelector(".game-hero")!;
    expect([...hero.querySelectorAll(".badge")].map((b) => [b.className, b.textContent])).toEqual([
      ["badge", "RPG"],
      ["badge", "Кооператив"],
      ["badge violet", "Тестировщик"],
    ]);
    expect(screen.getByRole("heading", { level: 1, name: "Демо" })).toBeTruthy();
    expect(screen.getByText("Вниз, в подземелье")).toBeTruthy();
    expect(hero.querySelector("img")?.getAttribute("src")).toBe("h.png");
    expect(screen.getByRole("button", { name: /^Установить/ })).toBeTruthy();
  });

  it.each([
    [{ cover_url: "c.png" }, "c.png"],
    [{}, null],
  ])("falls back to the cover, or no picture", async (pictures, src) => {
    const { container } = await open(game(pictures));
    expect(container.querySelector(".game-hero img")?.getAttribute("src") ?? null).toBe(src);
  });

  it("shows the description, screenshots in order and the stable build's changelog and facts", async () => {
    const g = game({
      description: "**Подземелье** ждёт",
      screenshots: ["1.png", "2.png"],
      multiplayer: true,
      branches: [
        branch("beta", build("2.0.0", "b2", { changelog: "бета" })),
        branch("stable", build("1.0.0", "b1", { changelog: "- Новый босс", size: 3 * 1024 ** 3 })),
      ],
    });
    const { container } = await open(g);
    expect(container.querySelector(".markdown strong")?.textContent).toBe("Подземелье");
    expect([...container.querySelectorAll(".game-shots img")].map((i) => i.getAttribute("src"))).toEqual([
      "1.png",
      "2.png",
    ]);
    expect(screen.getByRole("heading", { name: "Что нового в 1.0.0" })).toBeTruthy();
    expect(screen.getByText("Новый босс")).toBeTruthy();
    expect(screen.queryByText("бета")).toBeNull();
    const facts = container.querySelector(".game-facts")!.textContent;
    expect(facts).toContain("РежимОдиночная + онлайн");
    expect(facts).toContain("Размер3.0 ГБ");
    expect(facts).toContain("Обновлено5 марта 2024");
  });

  it("without a stable branch shows no changelog and no size or date, even with other builds", async () => {
    const g = game({ branches: [branch("beta", build("2.0.0", "b2", { changelog: "бета" }))] });
    const { container } = await open(g);
    expect(screen.getByText("Описание появится позже.")).toBeTruthy();
    expect(screen.queryByRole("heading", { name: /^Что нового/ })).toBeNull();
    expect(container.querySelector(".game-facts")!.textContent).toBe("РежимОдиночная");
    expect(container.querySelector(".game-shots")).toBeNull();
  });

  it("counts achievements, fades the locked ones and marks those without an icon", async () => {
    const g = game({
      achievements: [
        {
          key: "a",
          title: "Первая кровь",
          description: "Победить",
          icon_url: "a.png",
          points: 10,
          unlocked_at: "2024-01-01T00:00:00Z",
        },
        { key: "b", title: "Мастер", description: "Всё", icon_url: null, points: 50, unlocked_at: null },
      ],
    });
    const { container } = await open(g);
    const card = container.querySelector(".game-achievements")!;
    expect(card.textContent).toContain("Достижения1/2");
    expect(card.querySelector('[role="progressbar"]')?.getAttribute("aria-valuenow")).toBe("50");
    const rows = screen.getAllByTestId("achievement");
    expect(rows.map((r) => [r.className, r.textContent])).toEqual([
      ["achievement", "Первая кровьПобедить10"],
      ["achievement locked", "МастерВсё50"],
    ]);
    expect(rows[1]!.querySelector(".game-achievement-mark svg")).not.toBeNull();
  });

  it("without achievements shows 0/0, no bar and the empty line", async () => {
    const { container } = await open(game());
    const card = container.querySelector(".game-achievements")!;
    expect(card.textContent).toContain("Достижения0/0");
    expect(card.querySelector('[role="progressbar"]')).toBeNull();
    expect(screen.getByText("У этой игры пока нет достижений.")).toBeTruthy();
  });

  it("shows the game's news, and hides the section when there is none or the request failed", async () => {
    await open(game(), [news("Патч 1.1"), news("Турнир")]);
    expect(screen.getByRole("heading", { name: "Новости игры" })).toBeTruthy();
    expect(screen.getAllByTestId("news-card").map((c) => c.textContent)).toEqual(["Патч 1.1", "Турнир"]);
    for (const answer of [[], new ApiError(500, "internal", "Ошибка")]) {
      cleanup();
      const { api } = await open(game(), answer);
      await waitFor(() => expect(api.content.news).toHaveBeenCalled());
      expect(screen.queryByRole("heading", { name: "Новости игры" })).toBeNull();
    }
  });

  it("does not carry a running claim over to another cached game", async () => {
    const other = game({ id: "g2", slug: "other", title: "Другая", owned: false, is_free: true });
    const fakes = useWorld();
    fakes.api.games.get.mockResolvedValue(game({ owned: false, is_free: true }));
    fakes.api.games.claim.mockReturnValue(new Promise<void>(() => {}));
    function GoToOther() {
      const navigate = useNavigate();
      return <button onClick={() => navigate("/games/other")}>go-other</button>;
    }
    const { client } = renderAt(
      <>
        <GameScreen />
        <GoToOther />
      </>,
    );
    client.setQueryData(queryKeys.game("other"), other);
    fireEvent.click(await screen.findByRole("button", { name: "Добавить в библиотеку" }));
    expect((screen.getByRole("button", { name: "Добавить в библиотеку" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "go-other" }));
    expect(screen.getByRole("heading", { level: 1, name: "Другая" })).toBeTruthy();
    expect((screen.getByRole("button", { name: "Добавить в библиотеку" }) as HTMLButtonElement).disabled).toBe(false);
  });
});
