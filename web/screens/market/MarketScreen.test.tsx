import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";

import type { MarketEntry, MarketItemsPage } from "../../core/api";
import { type FakeApi, def, fakeApi, renderWithApp, resetSession, useFakeSession } from "../economy/testing";
import { MarketScreen } from "./MarketScreen";

let api: FakeApi;

beforeEach(() => {
  api = useFakeSession(fakeApi());
});
afterEach(() => {
  cleanup();
  resetSession();
});

function entry(id: string, name: string, lowest: number | null | undefined, listings = 0): MarketEntry {
  const e: MarketEntry = { ...def({ id, name }), listings };
  if (lowest !== undefined) e.lowest_price = lowest;
  return e;
}

const show = () => renderWithApp(<MarketScreen />, "/market", "/market");
const emptyTitle = () => screen.getByRole("heading", { level: 3 }).textContent;

describe("MarketScreen", () => {
  it("shows each entry's lowest price with its offer count, a price of 0 included", async () => {
    api.market.items.mockResolvedValue({
      items: [
        entry("a", "Шлем", 0, 4),
        entry("b", "Щит", null),
        entry("c", "Меч", undefined),
        entry("d", "Лук", 12345, 1),
      ],
    });
    show();
    const tiles = await screen.findAllByRole("button", { pressed: false });
    const footers = tiles.filter((t) => t.classList.contains("item-tile")).map((t) => t.lastElementChild?.textContent);
    expect(footers).toEqual(["от 0 ₽ · 4 шт.", "Нет предложений", "Нет предложений", "от 123,45 ₽ · 1 шт."]);
    fireEvent.click(screen.getByText("Лук"));
    expect(screen.getByTestId("location").textContent).toBe("/market/item/d");
  });

  it("asks with the filters and words the empty state by them; the sort alone is no filter", async () => {
    show();
    expect(await screen.findByText("Площадка пока пуста")).toBeTruthy();
    expect(api.market.items).toHaveBeenLastCalledWith({ q: "", game: null, rarity: null, sort: "popular" });

    fireEvent.change(screen.getByLabelText("Сортировка"), { target: { value: "price_desc" } });
    await waitFor(() =>
      expect(api.market.items).toHaveBeenLastCalledWith(expect.objectContaining({ sort: "price_desc" })),
    );
    expect(emptyTitle()).toBe("Площадка пока пуста");

    fireEvent.change(screen.getByLabelText("Поиск"), { target: { value: "шл" } });
    await waitFor(() => expect(emptyTitle()).toBe("Ничего не нашлось"));
    expect(screen.getByText("Попробуйте изменить фильтры.")).toBeTruthy();
    expect(api.market.items).toHaveBeenLastCalledWith({ q: "шл", game: null, rarity: null, sort: "price_desc" });

    fireEvent.change(screen.getByLabelText("Поиск"), { target: { value: "" } });
    await waitFor(() => expect(emptyTitle()).toBe("Площадка пока пуста"));

    fireEvent.change(screen.getByLabelText("Редкость"), { target: { value: "epic" } });
    await waitFor(() => expect(emptyTitle()).toBe("Ничего не нашлось"));
    expect(api.market.items).toHaveBeenLastCalledWith({ q: "", game: null, rarity: "epic", sort: "price_desc" });
  });

  it("lists the rarities and sorts in their order", () => {
    show();
    const options = (label: string) =>
      within(screen.getByLabelText(label))
        .getAllByRole("option")
        .map((o) => o.textContent);
    expect(options("Редкость")).toEqual([
      "Любая редкость",
      "Обычный",
      "Необычный",
      "Редкий",
      "Эпический",
      "Легендарный",
    ]);
    expect(options("Сортировка")).toEqual(["Популярные", "Сначала дешёвые", "Сначала дорогие", "Новые", "По названию"]);
  });

  it("shows only «Все игры» until the games load, then filters by a game", async () => {
    let resolveGames!: (games: never[]) => void;
    api.games.list.mockReturnValue(new Promise((r) => (resolveGames = r as never)));
    show();
    const chips = () => screen.getAllByRole("button").filter((b) => b.classList.contains("chip"));
    expect(chips().map((c) => c.textContent)).toEqual(["Все игры"]);
    resolveGames([
      { slug: "demo", title: "Демо" },
      { slug: "race", title: "Гонки" },
    ] as never[]);
    await waitFor(() => expect(chips().map((c) => c.textContent)).toEqual(["Все игры", "Демо", "Гонки"]));
    fireEvent.click(screen.getByRole("button", { name: "Гонки" }));
    await waitFor(() => expect(api.market.items).toHaveBeenLastCalledWith(expect.objectContaining({ game: "race" })));
    expect(await screen.findByText("Ничего не нашлось")).toBeTruthy();
  });

  it("keeps the previous result on screen while the next one loads", async () => {
    api.market.items.mockResolvedValueOnce({ items: [entry("a", "Шлем", 100, 1)] });
    let resolveNext!: (page: MarketItemsPage) => void;
    api.market.items.mockReturnValueOnce(new Promise((r) => (resolveNext = r)));
    show();
    expect(screen.getByText("Загрузка…")).toBeTruthy();
    await screen.findByText("Шлем");
    fireEvent.change(screen.getByLabelText("Поиск"), { target: { value: "щ" } });
    await waitFor(() => expect(api.market.items).toHaveBeenCalledTimes(2));
    expect(screen.getByText("Шлем")).toBeTruthy();
    expect(screen.queryByText("Загрузка…")).toBeNull();
    resolveNext({ items: [entry("b", "Щит", 200, 1)] });
    await screen.findByText("Щит");
    expect(screen.queryByText("Шлем")).toBeNull();
  });

  it("says the market could not be loaded, never that it is empty, and asks again", async () => {
    api.market.items.mockRejectedValueOnce(new Error("Нет соединения с сервером. Проверьте интернет."));
    show();
    expect(await screen.findByText("Не удалось загрузить площадку")).toBeTruthy();
    expect(screen.getByText("Нет соединения с сервером. Проверьте интернет.")).toBeTruthy();
    expect(screen.queryByText("Площадка пока пуста")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    expect(await screen.findByText("Площадка пока пуста")).toBeTruthy();
  });

  it("counts own listings and orders on the button only above 0 and once loaded", async () => {
    let resolveMy!: (value: unknown) => void;
    api.market.my.mockReturnValueOnce(new Promise((r) => (resolveMy = r)) as never);
    show();
    const button = () => screen.getByRole("button", { name: /^Мои лоты и заявки/ });
    expect(button().querySelector(".badge")).toBeNull();
    resolveMy({ listings: [{ id: "l1" }], orders: [{ id: "o1" }, { id: "o2" }], history: [] });
    await waitFor(() => expect(button().querySelector(".badge.accent")?.textContent).toBe("3"));
    cleanup();
    show();
    await waitFor(() => expect(api.market.my).toHaveBeenCalledTimes(2));
    await screen.findByText("Площадка пока пуста");
    expect(button().querySelector(".badge")).toBeNull();
    fireEvent.click(button());
    expect(screen.getByTestId("location").textContent).toBe("/market/my");
  });

  it("shows the wallet with its held money and opens the wallet", async () => {
    api.wallet.get.mockResolvedValue({ balance: 150, held: 2500 });
    show();
    const tile = screen.getByText("Кошелёк").parentElement as HTMLElement;
    // Not known yet is no balance of 0.
    expect(tile.textContent).toBe("Кошелёк…");
    await waitFor(() => expect(tile.textContent).toBe("Кошелёк1,50 ₽ещё 25 ₽ в заявках"));
    fireEvent.keyDown(tile, { key: "Enter" });
    expect(screen.getByTestId("location").textContent).toBe("/wallet");
  });
});
