import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { MemoryRouter, Route, Routes } from "react-router";

import { ApiError, type InventoryItem } from "../../core/api";
import {
  type FakeApi,
  fakeApi,
  inventoryItem,
  lastToast,
  listing,
  marketItem,
  renderWithApp,
  resetSession,
  useFakeSession,
} from "../economy/testing";
import { MarketItemScreen } from "./MarketItemScreen";

let api: FakeApi;

beforeEach(() => {
  // The signed-in player is u1.
  api = useFakeSession(fakeApi(), "u1");
});
afterEach(() => {
  cleanup();
  resetSession();
});

const show = (id = "d1") => renderWithApp(<MarketItemScreen />, `/market/item/${id}`, "/market/item/:id");
const buyBox = () => document.querySelector(".buy-box") as HTMLElement;
// The seller link holds the avatar's initials before the name.
const sellerLink = (seller: string) => screen.getByRole("link", { name: new RegExp(`${seller}$`) });
const rowOf = (seller: string) => sellerLink(seller).closest("[role=row]") as HTMLElement;

describe("MarketItemScreen", () => {
  it("shows the item head, the offers and the orders", async () => {
    api.market.item.mockResolvedValue(
      marketItem({
        tags: ["шлем"],
        description: "Старый шлем",
        marketable: false,
        listings_count: 2,
        listings: [listing("l1", 500, "u2"), listing("l2", 700, "u3")],
        buy_orders: [{ price: 450, quantity: 3 }],
      }),
    );
    show();
    expect(await screen.findByRole("heading", { name: "Медный шлем" })).toBeTruthy();
    expect(api.market.item).toHaveBeenCalledWith("d1");
    expect(screen.getByText("Редкий")).toBeTruthy();
    expect(screen.getByText("Внешний вид")).toBeTruthy();
    expect(screen.getByText("шлем")).toBeTruthy();
    expect(screen.getByText("Можно обменивать · нельзя продавать")).toBeTruthy();
    expect(within(buyBox()).getByText("2 в продаже")).toBeTruthy();
    expect(within(buyBox()).getByText("5 ₽")).toBeTruthy();
    expect(rowOf("Игрок u3").textContent).toContain("7 ₽");
    expect(sellerLink("Игрок u2").getAttribute("href")).toBe("/u/user-u2");
    expect(screen.getByText("Заявки на покупку", { selector: "h3" }).parentElement?.textContent).toBe(
      "Заявки на покупкуЦенаКоличество4,50 ₽3",
    );
    fireEvent.click(screen.getByRole("button", { name: "Демо" }));
    expect(screen.getByTestId("location").textContent).toBe("/games/demo");
  });

  it("offers no purchase when every listing is the player's own", async () => {
    api.wallet.get.mockResolvedValue({ balance: 100000, held: 0 });
    api.market.item.mockResolvedValue(
      marketItem({ listings_count: 1, listings: [listing("l1", 500, "u1")], mine: { items: [], orders: [] } }),
    );
    show();
    expect(await within(document.body).findByText("Создайте заявку — купится, когда появится")).toBeTruthy();
    expect(within(buyBox()).queryByRole("button", { name: "Купить" })).toBeNull();
    expect(within(rowOf("Игрок u1")).getByRole("button", { name: "Снять" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Купить" })).toBeNull();
  });

  it("says when nothing is on sale and no orders exist", async () => {
    show();
    expect(await screen.findByText("Нет в продаже")).toBeTruthy();
    expect(screen.getByText("Сейчас никто не продаёт этот предмет.")).toBeTruthy();
    expect(screen.getByText("Заявок пока нет.")).toBeTruthy();
    expect(screen.getByText("Продаж за 30 дней ещё не было")).toBeTruthy();
  });

  it.each([
    [499, true],
    [500, false],
    [501, false],
  ])("with a balance of %d the 5 ₽ offer's buttons are disabled: %s", async (balance, disabled) => {
    api.wallet.get.mockResolvedValue({ balance, held: 0 });
    api.market.item.mockResolvedValue(marketItem({ listings_count: 1, listings: [listing("l1", 500, "u2")] }));
    show();
    await screen.findByText("1 в продаже");
    await waitFor(() => expect(api.wallet.get).toHaveBeenCalled());
    await waitFor(() => {
      const buttons = screen.getAllByRole("button", { name: "Купить" }) as HTMLButtonElement[];
      expect(buttons.map((b) => b.disabled)).toEqual([disabled, disabled]);
    });
  });

  it("leaves buying to the platform while the wallet is being asked for, at first and again after a failure", async () => {
    api.market.item.mockResolvedValue(marketItem({ listings_count: 1, listings: [listing("l1", 500, "u2")] }));
    const enabled = () =>
      (screen.getAllByRole("button", { name: "Купить" }) as HTMLButtonElement[]).map((b) => !b.disabled);
    // One cache for every visit, as in the page; each visit of the item page is a new screen.
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const tree = (shown: boolean) => (
      <QueryClientProvider client={client}>
        <MemoryRouter initialEntries={["/market/item/d1"]}>
          <Routes>
            <Route path="/market/item/:id" element={shown ? <MarketItemScreen /> : null} />
          </Routes>
        </MemoryRouter>
      </QueryClientProvider>
    );
    let failWallet!: (error: unknown) => void;
    api.wallet.get.mockReturnValueOnce(new Promise((_, fail) => (failWallet = fail)));
    const { rerender } = render(tree(true));
    const visit = (shown: boolean) => rerender(tree(shown));
    await screen.findByText("1 в продаже");
    expect(enabled()).toEqual([true, true]);

    failWallet(new ApiError(0, "network", "Нет соединения с сервером."));
    await within(buyBox()).findByText("Не удалось загрузить баланс");
    visit(false);
    // The next visit asks again, and its answer is held.
    const calls = api.wallet.get.mock.calls.length;
    api.wallet.get.mockReturnValue(new Promise(() => {}));
    visit(true);
    await screen.findByText("1 в продаже");
    await waitFor(() => expect(api.wallet.get.mock.calls.length).toBeGreaterThan(calls));
    expect(enabled()).toEqual([true, true]);
  });

  it("says a wallet that failed to load, rather than taking it as 0, and leaves buying to the platform", async () => {
    api.wallet.get.mockRejectedValueOnce(new ApiError(0, "network", "Нет соединения с сервером."));
    api.market.item.mockResolvedValue(marketItem({ listings_count: 1, listings: [listing("l1", 500, "u2")] }));
    show();
    await screen.findByText("1 в продаже");
    const failed = await within(buyBox()).findByText("Не удалось загрузить баланс", {}, { timeout: 5000 });
    expect(failed.closest("[role=alert]")?.textContent).toContain("Нет соединения с сервером.");
    const buttons = screen.getAllByRole("button", { name: "Купить" }) as HTMLButtonElement[];
    expect(buttons.map((b) => b.disabled)).toEqual([false, false]);

    api.wallet.get.mockResolvedValue({ balance: 100, held: 0 });
    fireEvent.click(within(buyBox()).getByRole("button", { name: "Повторить" }));
    await waitFor(() => expect(within(buyBox()).queryByText("Не удалось загрузить баланс")).toBeNull());
    const after = screen.getAllByRole("button", { name: "Купить" }) as HTMLButtonElement[];
    expect(after.map((b) => b.disabled)).toEqual([true, true]);
  });

  it("buys at the price shown, marking only that offer, and reports the outcome", async () => {
    api.wallet.get.mockResolvedValue({ balance: 100000, held: 0 });
    api.market.item.mockResolvedValue(
      marketItem({ listings_count: 2, listings: [listing("l1", 500, "u2"), listing("l2", 700, "u3")] }),
    );
    let finish!: () => void;
    api.market.buy.mockReturnValueOnce(new Promise<void>((r) => (finish = r)));
    show();
    await screen.findByText("2 в продаже");
    await waitFor(() =>
      expect((within(rowOf("Игрок u3")).getByRole("button") as HTMLButtonElement).disabled).toBe(false),
    );
    fireEvent.click(within(rowOf("Игрок u3")).getByRole("button", { name: "Купить" }));
    expect(api.market.buy).toHaveBeenCalledWith("l2", 700);
    expect((within(rowOf("Игрок u3")).getByRole("button") as HTMLButtonElement).disabled).toBe(true);
    expect((within(rowOf("Игрок u2")).getByRole("button") as HTMLButtonElement).disabled).toBe(false);
    finish();
    await waitFor(() =>
      expect(lastToast()).toEqual({ kind: "success", title: "Куплено", body: "Медный шлем теперь в инвентаре" }),
    );
    expect((within(rowOf("Игрок u3")).getByRole("button") as HTMLButtonElement).disabled).toBe(false);

    api.market.buy.mockRejectedValueOnce(new ApiError(409, "price_changed", "Цена изменилась"));
    fireEvent.click(within(buyBox()).getByRole("button", { name: "Купить" }));
    expect(api.market.buy).toHaveBeenLastCalledWith("l1", 500);
    await waitFor(() =>
      expect(lastToast()).toEqual({ kind: "error", title: "Не удалось купить", body: "Цена изменилась" }),
    );
  });

  it("keeps the mark of a purchase started while another one finishes", async () => {
    api.wallet.get.mockResolvedValue({ balance: 100000, held: 0 });
    api.market.item.mockResolvedValue(
      marketItem({ listings_count: 2, listings: [listing("l1", 500, "u2"), listing("l2", 700, "u3")] }),
    );
    const finish: Record<string, () => void> = {};
    api.market.buy.mockImplementation((id) => new Promise<void>((r) => (finish[id] = r)));
    const rowButton = (seller: string) => within(rowOf(seller)).getByRole("button") as HTMLButtonElement;
    show();
    await screen.findByText("2 в продаже");
    await waitFor(() => expect(rowButton("Игрок u3").disabled).toBe(false));
    fireEvent.click(rowButton("Игрок u2"));
    fireEvent.click(rowButton("Игрок u3"));
    await act(async () => finish.l1());
    expect(rowButton("Игрок u3").disabled).toBe(true);
    expect(rowButton("Игрок u3").querySelector(".spinner")).not.toBeNull();
    expect(rowButton("Игрок u2").disabled).toBe(false);
    await act(async () => finish.l2());
    expect(rowButton("Игрок u3").disabled).toBe(false);
  });

  it("withdraws an own listing, refreshes the inventory it returns to and reports a failure", async () => {
    api.market.item.mockResolvedValue(marketItem({ listings: [listing("l9", 500, "u1")] }));
    show();
    const withdraw = await screen.findByRole("button", { name: "Снять" });
    await waitFor(() => expect(api.inventory.mine).toHaveBeenCalled());
    const inventoryLoads = api.inventory.mine.mock.calls.length;
    fireEvent.click(withdraw);
    expect(api.market.cancel).toHaveBeenCalledWith("l9");
    await waitFor(() => expect(lastToast()).toEqual({ kind: "info", title: "Лот снят", body: undefined }));
    await waitFor(() => expect(api.inventory.mine.mock.calls.length).toBeGreaterThan(inventoryLoads));
    api.market.cancel.mockRejectedValueOnce(new ApiError(404, "not_found", "Лот не найден"));
    fireEvent.click(withdraw);
    await waitFor(() => expect(lastToast()).toEqual({ kind: "error", title: "Не удалось", body: "Лот не найден" }));
  });

  it("shows own orders with the remaining quantity and cancels them", async () => {
    api.market.item.mockResolvedValue(
      marketItem({ mine: { items: [], orders: [{ id: "o1", price: 250, quantity: 5, filled: 2 }] } }),
    );
    show();
    const order = await screen.findByTestId("own-order");
    expect(order.textContent).toBe("2,50 ₽ × 3Отменить");
    fireEvent.click(within(order).getByRole("button", { name: "Отменить" }));
    expect(api.market.cancelOrder).toHaveBeenCalledWith("o1");
    await waitFor(() => expect(lastToast()?.title).toBe("Заявка отменена, деньги вернулись"));
  });

  it("offers selling an own copy only once the inventory has loaded", async () => {
    let resolveInventory!: (items: InventoryItem[]) => void;
    api.inventory.mine.mockReturnValue(new Promise((r) => (resolveInventory = r)));
    api.market.item.mockResolvedValue(marketItem({ mine: { items: ["c2", "c3"], orders: [] } }));
    show();
    await screen.findByText("Нет в продаже");
    expect(screen.queryByRole("button", { name: /^Продать свой/ })).toBeNull();
    resolveInventory([inventoryItem("c1"), inventoryItem("c3")]);
    fireEvent.click(await screen.findByRole("button", { name: "Продать свой (2)" }));
    expect(screen.getByRole("dialog", { name: "Продать на торговой площадке" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Отмена" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(api.inventory.mine).toHaveBeenCalledWith();
  });

  it("puts up a free own copy rather than an earlier listed one", async () => {
    api.inventory.mine.mockResolvedValue([{ ...inventoryItem("c1"), listing_id: "L1" }, inventoryItem("c2")]);
    api.market.item.mockResolvedValue(marketItem({ mine: { items: ["c1", "c2"], orders: [] } }));
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Продать свой (2)" }));
    fireEvent.change(screen.getByLabelText("Покупатель платит, ₽"), { target: { value: "10" } });
    fireEvent.click(screen.getByRole("button", { name: /^Выставить за/ }));
    await waitFor(() => expect(api.market.list).toHaveBeenCalledWith("c2", 1000));
  });

  it.each([
    ["every own copy is listed", [{ listing_id: "L1" }, { listing_id: "L2" }], {}],
    [
      "every own copy is trade-locked or listed",
      [{ tradable_after: "2030-01-01T00:00:00Z" }, { listing_id: "L2" }],
      {},
    ],
    ["the market does not trade the item", [{}, {}], { marketable: false }],
  ])("offers no own copy for sale when %s", async (_name, copies, def) => {
    api.inventory.mine.mockResolvedValue(
      copies.map((changes, i) => ({ ...inventoryItem(`c${i + 1}`, def), ...changes })),
    );
    api.market.item.mockResolvedValue(marketItem({ mine: { items: ["c1", "c2"], orders: [] } }));
    show();
    await screen.findByText("Нет в продаже");
    await waitFor(() => expect(api.inventory.mine).toHaveBeenCalled());
    await act(async () => {});
    expect(screen.queryByRole("button", { name: /^Продать свой/ })).toBeNull();
  });

  it("opens the buy order dialog for this item", async () => {
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Заявка на покупку" }));
    expect(screen.getByRole("dialog", { name: "Заявка на покупку" })).toBeTruthy();
  });

  it("says an item that could not be loaded is not loaded, not missing, and asks again", async () => {
    api.market.item.mockRejectedValueOnce(new ApiError(0, "network", "Нет соединения с сервером. Проверьте интернет."));
    api.market.item.mockResolvedValue(marketItem());
    show();
    expect(await screen.findByText("Не удалось загрузить предмет")).toBeTruthy();
    expect(screen.getByText("Нет соединения с сервером. Проверьте интернет.")).toBeTruthy();
    expect(screen.queryByText("Предмет не найден")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    expect(await screen.findByRole("heading", { name: "Медный шлем" })).toBeTruthy();
  });

  it("says the item is not found when the platform has no such item", async () => {
    api.market.item.mockRejectedValue(new ApiError(404, "not_found", "Не найдено"));
    show("zz");
    expect(await screen.findByText("Предмет не найден")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Торговая площадка" })).toBeNull();
  });
});
