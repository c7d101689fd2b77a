import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";

import { ApiError, type MyMarket } from "../../core/api";
import { type FakeApi, def, fakeApi, lastToast, renderWithApp, resetSession, useFakeSession } from "../economy/testing";
import { MyMarketScreen } from "./MyMarketScreen";

let api: FakeApi;

beforeEach(() => {
  api = useFakeSession(fakeApi());
});
afterEach(() => {
  cleanup();
  resetSession();
});

const helmet = def({ id: "d1", name: "Медный шлем" });
const shield = def({ id: "d2", name: "Щит", game: null });

const sample: MyMarket = {
  listings: [
    { id: "l1", def: helmet, price: 1150, seller_receives: 1000, created_at: "2024-05-03T10:00:00Z" },
    { id: "l2", def: shield, price: 300, seller_receives: 260, created_at: "2024-05-04T10:00:00Z" },
  ],
  orders: [{ id: "o1", def: helmet, price: 250, quantity: 5, filled: 2 }],
  history: [
    { id: "h1", def: helmet, side: "sold", price: 1150, seller_receives: 1000, created_at: "2024-05-01T10:00:00Z" },
    { id: "h2", def: shield, side: "bought", price: 300, seller_receives: 260, created_at: "2024-05-02T10:00:00Z" },
  ],
};

const show = () => renderWithApp(<MyMarketScreen />, "/market/my", "/market/my");
const rows = () => screen.getAllByRole("row");

describe("MyMarketScreen", () => {
  it("shows the listings first, with links to the items", async () => {
    api.market.my.mockResolvedValue(sample);
    show();
    expect(screen.getByText("Загрузка…")).toBeTruthy();
    expect(await screen.findByRole("tab", { name: "Продаю (2)", selected: true })).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Покупаю (1)" })).toBeTruthy();
    const [first, second] = rows();
    expect(first.textContent).toMatch(/^Медный шлемДемо · выставлен 3 мая 2024( г\.)?11,50 ₽вы получите 10 ₽Снять$/);
    expect(second.textContent).toMatch(/^Щитвыставлен 4 мая 2024( г\.)?3 ₽вы получите 2,60 ₽Снять$/);
    expect(within(first).getByRole("link", { name: "Медный шлем" }).getAttribute("href")).toBe("/market/item/d1");
  });

  it("shows the orders with what is bought so far", async () => {
    api.market.my.mockResolvedValue(sample);
    show();
    fireEvent.click(await screen.findByRole("tab", { name: "Покупаю (1)" }));
    expect(rows().map((r) => r.textContent)).toEqual(["Медный шлемкуплено 2 из 52,50 ₽за штукуОтменить"]);
  });

  it("signs the deals of the history by side", async () => {
    api.market.my.mockResolvedValue(sample);
    show();
    fireEvent.click(await screen.findByRole("tab", { name: "История" }));
    const [sold, bought] = rows();
    expect(within(sold).getByText("Продано").className).toBe("badge green");
    expect(within(sold).getByText("+10 ₽")).toBeTruthy();
    expect(within(bought).getByText("Куплено").className).toBe("badge accent");
    expect(within(bought).getByText("\u22123 ₽")).toBeTruthy();
    expect(within(bought).queryByRole("link")).toBeNull();
  });

  it.each([
    ["Продаю (0)", "Вы ничего не продаёте. Выставить предмет можно из инвентаря."],
    ["Покупаю (0)", "Активных заявок нет. Создать заявку можно на странице предмета."],
    ["История", "Сделок пока не было."],
  ])("says so on an empty %s tab", async (tab, text) => {
    show();
    fireEvent.click(await screen.findByRole("tab", { name: tab }));
    expect(screen.getByText(text).tagName).toBe("P");
  });

  it("withdraws listings, telling a refusal, and cancels orders, telling only success", async () => {
    api.market.my.mockResolvedValue(sample);
    show();
    const [first] = await screen.findAllByRole("button", { name: "Снять" });
    fireEvent.click(first);
    expect(api.market.cancel).toHaveBeenCalledWith("l1");
    await waitFor(() => expect(lastToast()?.title).toBe("Лот снят, предмет вернулся в инвентарь"));
    api.market.cancel.mockRejectedValueOnce(new ApiError(409, "error", "Лот уже продан"));
    fireEvent.click(first);
    await waitFor(() =>
      expect(lastToast()).toMatchObject({ kind: "error", title: "Не удалось", body: "Лот уже продан" }),
    );

    fireEvent.click(screen.getByRole("tab", { name: "Покупаю (1)" }));
    api.market.cancelOrder.mockRejectedValueOnce(new ApiError(404, "not_found", "нет"));
    fireEvent.click(screen.getByRole("button", { name: "Отменить" }));
    await waitFor(() => expect(api.market.cancelOrder).toHaveBeenCalledWith("o1"));
    expect(lastToast()?.title).toBe("Не удалось");
    fireEvent.click(screen.getByRole("button", { name: "Отменить" }));
    await waitFor(() => expect(lastToast()?.title).toBe("Заявка отменена, деньги вернулись"));
  });

  it("says the page could not load and leads back to the market", async () => {
    api.market.my.mockRejectedValue(new Error("offline"));
    show();
    expect(await screen.findByText("Не удалось загрузить лоты и заявки")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Торговая площадка" }));
    expect(screen.getByTestId("location").textContent).toBe("/market");
  });
});
