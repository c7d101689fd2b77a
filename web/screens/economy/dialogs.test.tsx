import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";

import { ApiError } from "../../core/api";
import { BuyOrderDialog } from "./BuyOrderDialog";
import { SellDialog } from "./SellDialog";
import { formatRub } from "./money";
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
} from "./testing";

let api: FakeApi;

beforeEach(() => {
  api = useFakeSession(fakeApi());
});
afterEach(() => {
  cleanup();
  resetSession();
});

const buyerInput = () => screen.getByLabelText(/^Покупатель платит, ₽/) as HTMLInputElement;
const netInput = () => screen.getByLabelText(/^Вы получите, ₽/) as HTMLInputElement;
const listButton = () => screen.getByRole("button", { name: /^Выставить за/ }) as HTMLButtonElement;

function apiError(message: string) {
  return new ApiError(409, "conflict", message);
}

describe("SellDialog", () => {
  it("derives the net amount from the buyer price and back", async () => {
    renderWithApp(<SellDialog item={inventoryItem()} onClose={() => {}} />);
    expect(listButton().textContent).toBe("Выставить за … ₽");
    expect(listButton().disabled).toBe(true);
    expect(document.activeElement).toBe(buyerInput());

    fireEvent.change(netInput(), { target: { value: "1" } });
    expect(buyerInput().value).toBe("1,15");
    fireEvent.blur(netInput());
    expect(netInput().value).toBe("1,00");

    fireEvent.change(buyerInput(), { target: { value: "10,5" } });
    expect(netInput().value).toBe("9,14");
    expect(listButton().textContent).toBe("Выставить за 10,5 ₽");
    expect(listButton().disabled).toBe(false);

    // Clearing the net field leaves the dialog as it was.
    fireEvent.change(netInput(), { target: { value: "" } });
    expect(buyerInput().value).toBe("10,5");
    fireEvent.blur(netInput());
    expect(netInput().value).toBe("9,14");
  });

  it("keeps the net amount as typed, key by key, and rounds it off when the field is left", async () => {
    const user = userEvent.setup();
    renderWithApp(<SellDialog item={inventoryItem()} onClose={() => {}} />);
    await user.click(netInput());
    // The buyer price follows every keystroke.
    for (const [keys, shown, buyer] of [
      ["1", "1", "1,15"],
      ["2", "12", "13,80"],
      [",", "12,", "13,80"],
      ["5", "12,5", "14,37"],
    ]) {
      await user.keyboard(keys);
      expect([netInput().value, buyerInput().value]).toEqual([shown, buyer]);
    }
    await user.tab();
    expect(netInput().value).toBe("12,50");
    expect(listButton().textContent).toBe("Выставить за 14,37 ₽");
  });

  it.each([["0,02"], ["abc"], ["-5"]])("keeps listing disabled for the price %j", async (text) => {
    renderWithApp(<SellDialog item={inventoryItem()} onClose={() => {}} />);
    fireEvent.change(buyerInput(), { target: { value: text } });
    expect(listButton().disabled).toBe(true);
  });

  it.each([
    // keys typed, button, kopecks sent
    ["12.3", "Выставить за 12.3 ₽", 1230],
    ["1 000,5", "Выставить за 1 000,5 ₽", 100050],
    ["0,03", "Выставить за 0,03 ₽", 3],
  ])("lists %j with the price on the button as typed", async (keys, label, sent) => {
    const user = userEvent.setup();
    api.market.list.mockResolvedValue({ status: "listed", seller_receives: 1 });
    renderWithApp(<SellDialog item={inventoryItem()} onClose={() => {}} />);
    await user.type(buyerInput(), keys);
    expect(buyerInput().value).toBe(keys);
    expect(listButton().textContent).toBe(label);
    await user.click(listButton());
    expect(api.market.list).toHaveBeenCalledWith("i1", sent);
  });

  it.each([
    ["the buyer price", () => buyerInput()],
    ["the net amount", () => netInput()],
  ])("refuses a price beyond what the platform takes, typed as %s, before anything is sent", async (_name, field) => {
    const user = userEvent.setup();
    renderWithApp(<SellDialog item={inventoryItem()} onClose={() => {}} />);
    await user.type(field(), "1" + "0".repeat(30));
    expect(screen.getByText("Цена слишком большая")).toBeTruthy();
    expect(listButton().disabled).toBe(true);
    expect([buyerInput().value, netInput().value, listButton().textContent].join(" ")).not.toMatch(/e\+|e-/i);
    await user.click(listButton());
    expect(api.market.list).not.toHaveBeenCalled();
  });

  it("uses the item's own rates once loaded and offers the cheapest listing less a kopeck", async () => {
    api.market.item.mockResolvedValue(
      marketItem({ fees: { platform_percent: 0, game_percent: 20 }, listings: [listing("l1", 1000)] }),
    );
    renderWithApp(<SellDialog item={inventoryItem()} onClose={() => {}} />);
    expect(screen.getByText("Комиссия площадки 5% и игры 10%")).toBeTruthy();
    expect(screen.getByText(/Самое дешёвое предложение сейчас:/).textContent).toBe(
      "Самое дешёвое предложение сейчас: нет",
    );
    await screen.findByText("Комиссия площадки 0% и игры 20%");
    fireEvent.click(screen.getByRole("button", { name: "10 ₽" }));
    expect(buyerInput().value).toBe("9,99");
    expect(netInput().value).toBe("8,33");
    expect(api.market.item).toHaveBeenCalledWith("d1");
  });

  it("never proposes less than 3 kopecks", async () => {
    api.market.item.mockResolvedValue(marketItem({ listings: [listing("l1", 3)] }));
    renderWithApp(<SellDialog item={inventoryItem()} onClose={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "0,03 ₽" }));
    expect(buyerInput().value).toBe("0,03");
  });

  it.each([
    ["listed", "Выставлено на торговую площадку"],
    ["sold", "Продано сразу по заявке покупателя"],
  ])("lists the copy (%s), refreshes the inventory and then closes", async (status, title) => {
    api.market.list.mockResolvedValue({ status, seller_receives: 870 });
    const onClose = vi.fn();
    const { client } = renderWithApp(<SellDialog item={inventoryItem("copy-7")} onClose={onClose} />);
    const invalidate = vi.spyOn(client, "invalidateQueries");
    fireEvent.change(buyerInput(), { target: { value: "10" } });
    fireEvent.click(listButton());
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(api.market.list).toHaveBeenCalledWith("copy-7", 1000);
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ["inventory"] });
    expect(lastToast()).toEqual({ kind: "success", title, body: "Медный шлем · вы получите 8,70 ₽" });
  });

  it("stays open with its input when listing fails, and allows one request at a time", async () => {
    let reject!: (e: unknown) => void;
    api.market.list.mockReturnValue(new Promise((_, r) => (reject = r)));
    const onClose = vi.fn();
    renderWithApp(<SellDialog item={inventoryItem()} onClose={onClose} />);
    fireEvent.change(buyerInput(), { target: { value: "10" } });
    fireEvent.click(listButton());
    expect(listButton().disabled).toBe(true);
    fireEvent.click(listButton());
    reject(apiError("Цена слишком мала"));
    await waitFor(() => expect(listButton().disabled).toBe(false));
    expect(api.market.list).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    expect(buyerInput().value).toBe("10");
    expect(lastToast()).toEqual({ kind: "error", title: "Не удалось выставить", body: "Цена слишком мала" });
  });

  it("sells at once to the best order at the price seen", async () => {
    api.market.item.mockResolvedValue(marketItem({ buy_orders: [{ price: 500, quantity: 2 }] }));
    api.market.sellNow.mockResolvedValue({ price: 510 });
    const onClose = vi.fn();
    renderWithApp(<SellDialog item={inventoryItem("copy-7")} onClose={onClose} />);
    expect(screen.queryByRole("button", { name: "Продать сразу" })).toBeNull();
    fireEvent.click(await screen.findByRole("button", { name: "Продать сразу" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(api.market.sellNow).toHaveBeenCalledWith("copy-7", 500);
    expect(lastToast()).toEqual({ kind: "success", title: "Продано", body: "Медный шлем за 5,10 ₽" });
  });

  it.each([
    [
      "the player's own order at the top",
      [
        { price: 500, quantity: 2 },
        { price: 450, quantity: 1 },
      ],
      2,
      450,
    ],
    ["another player's order beside the player's own", [{ price: 500, quantity: 3 }], 2, 500],
    ["only the player's own orders", [{ price: 500, quantity: 2 }], 2, null],
  ])("offers a sale at once past %s", async (_name, levels, ownQuantity, price) => {
    const ownOrder = { id: "o1", price: 500, quantity: ownQuantity, filled: 0 };
    api.market.item.mockResolvedValue(
      marketItem({
        listings: [listing("l1", 1000)],
        buy_orders: levels,
        mine: { items: ["copy-7"], orders: [ownOrder] },
      }),
    );
    renderWithApp(<SellDialog item={inventoryItem("copy-7")} onClose={() => {}} />);
    // The cheapest listing's link shows once the record is in.
    await screen.findByRole("button", { name: "10 ₽" });
    if (price === null) {
      expect(screen.queryByRole("button", { name: "Продать сразу" })).toBeNull();
      expect(screen.queryByText(/Лучшая заявка на покупку/)).toBeNull();
      return;
    }
    fireEvent.click(screen.getByRole("button", { name: "Продать сразу" }));
    expect(screen.getByText(/Лучшая заявка на покупку/).textContent).toBe(
      `Лучшая заявка на покупку: ${formatRub(price)}`,
    );
    await waitFor(() => expect(api.market.sellNow).toHaveBeenCalledWith("copy-7", price));
  });

  it("reports a failed sale at once and stays open", async () => {
    api.market.item.mockResolvedValue(marketItem({ buy_orders: [{ price: 500, quantity: 2 }] }));
    api.market.sellNow.mockRejectedValue(apiError("Заявка уже исполнена"));
    const onClose = vi.fn();
    renderWithApp(<SellDialog item={inventoryItem()} onClose={onClose} />);
    fireEvent.click(await screen.findByRole("button", { name: "Продать сразу" }));
    await waitFor(() => expect(lastToast()?.title).toBe("Не удалось продать"));
    expect(lastToast()?.body).toBe("Заявка уже исполнена");
    expect(onClose).not.toHaveBeenCalled();
  });

  it("prices nothing when the item's rates did not load, says so, and prices again once they do", async () => {
    api.market.item.mockRejectedValue(apiError("нет связи"));
    renderWithApp(<SellDialog item={inventoryItem()} onClose={() => {}} />);
    fireEvent.change(buyerInput(), { target: { value: "100" } });
    // The stand-in rates price the listing only while the record is on its way.
    expect(netInput().value).toBe("86,97");
    expect(await screen.findByText("Не удалось загрузить комиссии", {}, { timeout: 5000 })).toBeTruthy();
    expect(screen.getByText("нет связи")).toBeTruthy();
    expect(screen.queryByText(/Комиссия площадки/)).toBeNull();
    expect(screen.queryByLabelText(/^Вы получите, ₽/)).toBeNull();
    expect(screen.queryByText(/86,97/)).toBeNull();
    expect(buyerInput().value).toBe("100");
    expect(listButton().disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "Продать сразу" })).toBeNull();
    // The cheapest offer is not known, which is not "none".
    expect(screen.getByText(/не удалось узнать/)).toBeTruthy();
    expect(screen.queryByText(/сейчас:\s*нет/)).toBeNull();

    api.market.item.mockResolvedValue(marketItem({ fees: { platform_percent: 5, game_percent: 0 } }));
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    expect(await screen.findByText("Комиссия площадки 5% и игры 0%")).toBeTruthy();
    expect(netInput().value).toBe("95,24");
    expect(listButton().disabled).toBe(false);
  });

  // The least price of three kopecks is the buy orders' and the suggestion's, not a listing's: a
  // listing waits only for a net amount above 0.
  it.each([
    // price text, rates, enabled, kopecks sent
    ["0,01", { platform_percent: 0, game_percent: 0 }, true, 1],
    ["0,02", { platform_percent: 0, game_percent: 10 }, true, 2],
    ["0,02", { platform_percent: 5, game_percent: 10 }, false, null],
    ["0,03", { platform_percent: 5, game_percent: 10 }, true, 3],
  ])("lists %j at rates %j only while its net amount is above 0", async (text, fees, enabled, sent) => {
    api.market.item.mockResolvedValue(marketItem({ fees }));
    api.market.list.mockResolvedValue({ status: "listed", seller_receives: 1 });
    renderWithApp(<SellDialog item={inventoryItem()} onClose={() => {}} />);
    await screen.findByText(`Комиссия площадки ${fees.platform_percent}% и игры ${fees.game_percent}%`);
    fireEvent.change(buyerInput(), { target: { value: text } });
    expect(screen.queryByText(/Цена не может быть меньше/)).toBeNull();
    expect(listButton().disabled).toBe(!enabled);
    fireEvent.click(listButton());
    if (sent === null) expect(api.market.list).not.toHaveBeenCalled();
    else expect(api.market.list).toHaveBeenCalledWith("i1", sent);
  });

  it.each([
    ["", "Выставить за … ₽"],
    ["   ", "Выставить за     ₽"],
    [" 5 ", "Выставить за  5  ₽"],
  ])("shows the price text %j on the button as typed, «…» only for an empty one", (text, label) => {
    renderWithApp(<SellDialog item={inventoryItem()} onClose={() => {}} />);
    fireEvent.change(buyerInput(), { target: { value: text } });
    expect(listButton().textContent).toBe(label);
  });
});

// A keystroke that makes the text no amount is kept as typed and said so; what is left never reads
// as another amount that could be sent.
describe("money fields", () => {
  const fields = [
    [
      "the sell dialog's buyer price",
      () => renderWithApp(<SellDialog item={inventoryItem()} onClose={() => {}} />),
      buyerInput,
      listButton,
    ],
    [
      "the sell dialog's net amount",
      () => renderWithApp(<SellDialog item={inventoryItem()} onClose={() => {}} />),
      netInput,
      listButton,
    ],
    [
      "the buy order's price",
      () => renderWithApp(<BuyOrderDialog item={marketItem()} onClose={() => {}} />),
      () => screen.getByLabelText(/^Цена за штуку, ₽/) as HTMLInputElement,
      () => screen.getByRole("button", { name: /^Создать заявку на/ }) as HTMLButtonElement,
    ],
  ] as const;

  it.each(
    fields.flatMap(([name, ...rest]) =>
      ["1e30", "-1", "12,345", "12abc", "1,2,3"].map((keys) => [name, keys, ...rest] as const),
    ),
  )("%s keeps %j as typed, says why it is no amount, and sends nothing", async (_name, keys, render, field, button) => {
    const user = userEvent.setup();
    api.wallet.get.mockResolvedValue({ balance: Number.MAX_SAFE_INTEGER, held: 0 });
    render();
    await user.click(field());
    await user.keyboard(keys);
    expect(field().value).toBe(keys);
    expect(field().getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByText("Сумма — это цифры и не больше двух знаков после запятой")).toBeTruthy();
    expect(button().disabled).toBe(true);
    await user.click(button());
    expect(api.market.list).not.toHaveBeenCalled();
    expect(api.market.order).not.toHaveBeenCalled();
  });

  it("puts the reason away once the text is an amount again", async () => {
    const user = userEvent.setup();
    renderWithApp(<SellDialog item={inventoryItem()} onClose={() => {}} />);
    await user.type(buyerInput(), "1e3");
    expect(listButton().disabled).toBe(true);
    await user.keyboard("{ArrowLeft}{Backspace}");
    expect(buyerInput().value).toBe("13");
    expect(screen.queryByText("Сумма — это цифры и не больше двух знаков после запятой")).toBeNull();
    expect(listButton().textContent).toBe("Выставить за 13 ₽");
    expect(listButton().disabled).toBe(false);
  });
});

describe("BuyOrderDialog", () => {
  const priceInput = () => screen.getByLabelText(/^Цена за штуку, ₽/) as HTMLInputElement;
  const quantityInput = () => screen.getByLabelText("Количество") as HTMLInputElement;
  const createButton = () => screen.getByRole("button", { name: /^Создать заявку на/ }) as HTMLButtonElement;

  it("starts one kopeck above the best order, or empty", async () => {
    renderWithApp(
      <BuyOrderDialog item={marketItem({ buy_orders: [{ price: 499, quantity: 1 }] })} onClose={() => {}} />,
    );
    expect(priceInput().value).toBe("5,00");
    expect(quantityInput().value).toBe("1");
    cleanup();
    renderWithApp(<BuyOrderDialog item={marketItem()} onClose={() => {}} />);
    expect(priceInput().value).toBe("");
    expect(createButton().textContent).toBe("Создать заявку на 0 ₽");
    expect(createButton().disabled).toBe(true);
  });

  it.each([
    // price text, quantity text, balance, button text, enabled, total shown red
    ["1", "0", 10000, "Создать заявку на 1 ₽", true, false],
    ["1", "500", 10000, "Создать заявку на 100 ₽", true, false],
    ["1", "500", 9999, "Создать заявку на 100 ₽", false, true],
    ["0,02", "1", 10000, "Создать заявку на 0,02 ₽", false, false],
    ["0,03", "1", 3, "Создать заявку на 0,03 ₽", true, false],
    ["abc", "1", 10000, "Создать заявку на 0 ₽", false, false],
    // A negative price totals nothing: no "-0 ₽", no negative sum.
    ["-0", "1", 10000, "Создать заявку на 0 ₽", false, false],
    ["-0,001", "3", 10000, "Создать заявку на 0 ₽", false, false],
    ["-5", "2", 10000, "Создать заявку на 0 ₽", false, false],
  ])("price %j × %j with balance %d", async (price, quantity, balance, text, enabled, red) => {
    api.wallet.get.mockResolvedValue({ balance, held: 0 });
    renderWithApp(<BuyOrderDialog item={marketItem()} onClose={() => {}} />);
    await waitFor(() => expect(screen.getByText(/^В кошельке:/).textContent).toBe(`В кошельке: ${formatRub(balance)}`));
    fireEvent.change(priceInput(), { target: { value: price } });
    fireEvent.change(quantityInput(), { target: { value: quantity } });
    expect(createButton().textContent).toBe(text);
    expect(createButton().disabled).toBe(!enabled);
    expect(screen.getByText(/^Итого:/).textContent).toBe(text.replace("Создать заявку на", "Итого:"));
    expect(screen.getByText(/^Итого:/).className === "text-red").toBe(red);
  });

  it.each([["0,01"], ["0,02"]])("says why the price %j is refused", async (price) => {
    api.wallet.get.mockResolvedValue({ balance: 10000, held: 0 });
    renderWithApp(<BuyOrderDialog item={marketItem()} onClose={() => {}} />);
    fireEvent.change(priceInput(), { target: { value: price } });
    expect(screen.getByText("Цена не может быть меньше 0,03 ₽")).toBeTruthy();
    expect(createButton().disabled).toBe(true);
    fireEvent.change(priceInput(), { target: { value: "0,03" } });
    expect(screen.queryByText("Цена не может быть меньше 0,03 ₽")).toBeNull();
  });

  it("takes at most two decimals and refuses a total beyond what the platform takes", async () => {
    const user = userEvent.setup();
    api.wallet.get.mockResolvedValue({ balance: Number.MAX_SAFE_INTEGER, held: 0 });
    renderWithApp(<BuyOrderDialog item={marketItem()} onClose={() => {}} />);
    await waitFor(() => expect(screen.getByText(/^В кошельке:/).textContent).not.toBe("В кошельке: 0 ₽"));
    await user.type(priceInput(), "5,67");
    expect(createButton().textContent).toBe("Создать заявку на 5,67 ₽");
    await user.clear(priceInput());
    await user.type(priceInput(), "1" + "0".repeat(14));
    await user.clear(quantityInput());
    await user.type(quantityInput(), "100");
    expect(screen.getByText("Цена слишком большая")).toBeTruthy();
    expect(createButton().disabled).toBe(true);
    await user.click(createButton());
    expect(api.market.order).not.toHaveBeenCalled();
  });

  // A balance not known is no balance of 0: the order is the platform's to refuse.
  it.each([
    ["failed to load", () => Promise.reject(apiError("нет связи")), "В кошельке: не удалось загрузить баланс"],
    ["is still loading", () => new Promise<never>(() => {}), "В кошельке: …"],
  ])("with a wallet that %s says so and still orders", async (_, answer, said) => {
    api.wallet.get.mockImplementation(answer);
    api.market.order.mockResolvedValue({ filled: 0, status: "open" });
    renderWithApp(<BuyOrderDialog item={marketItem({ id: "d9" })} onClose={() => {}} />);
    fireEvent.change(priceInput(), { target: { value: "1" } });
    expect(await screen.findByText(said, {}, { timeout: 5000 })).toBeTruthy();
    expect(screen.queryByText("В кошельке: 0 ₽")).toBeNull();
    expect(screen.getByText(/^Итого:/).className).not.toBe("text-red");
    expect(createButton().disabled).toBe(false);
    fireEvent.click(createButton());
    await waitFor(() => expect(api.market.order).toHaveBeenCalledWith("d9", 100, 1));
  });

  it.each([
    [
      { filled: 0, status: "open" },
      "Заявка создана",
      "Предмет купится автоматически, когда кто-то продаст его по вашей цене",
    ],
    [
      { filled: 2, status: "open" },
      "Куплено сразу: 2 шт.",
      "Предмет купится автоматически, когда кто-то продаст его по вашей цене",
    ],
    [{ filled: 3, status: "filled" }, "Куплено сразу: 3 шт.", "Предметы уже в инвентаре"],
  ])("orders 100 copies at most and reports %j", async (answer, title, body) => {
    api.wallet.get.mockResolvedValue({ balance: 1_000_000, held: 0 });
    api.market.order.mockResolvedValue(answer);
    const onClose = vi.fn();
    renderWithApp(<BuyOrderDialog item={marketItem({ id: "d9" })} onClose={onClose} />);
    await screen.findByText(/^В кошельке: 10.000 ₽$/);
    fireEvent.change(priceInput(), { target: { value: "2,5" } });
    fireEvent.change(quantityInput(), { target: { value: "500" } });
    fireEvent.click(createButton());
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(api.market.order).toHaveBeenCalledWith("d9", 250, 100);
    expect(lastToast()).toEqual({ kind: "success", title, body });
  });

  it("reports a refused order and stays open", async () => {
    api.wallet.get.mockResolvedValue({ balance: 1000, held: 0 });
    api.market.order.mockRejectedValue(apiError("Недостаточно средств"));
    const onClose = vi.fn();
    renderWithApp(<BuyOrderDialog item={marketItem()} onClose={onClose} />);
    await screen.findByText("В кошельке: 10 ₽");
    fireEvent.change(priceInput(), { target: { value: "1" } });
    fireEvent.click(createButton());
    await waitFor(() => expect(lastToast()?.title).toBe("Не удалось создать заявку"));
    expect(lastToast()?.body).toBe("Недостаточно средств");
    expect(onClose).not.toHaveBeenCalled();
    expect(createButton().disabled).toBe(false);
  });

  it("closes on Escape", () => {
    const onClose = vi.fn();
    renderWithApp(<BuyOrderDialog item={marketItem()} onClose={onClose} />);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
  });
});
