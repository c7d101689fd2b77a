import "@testing-library/jest-dom/vitest";
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { onlineManager } from "@tanstack/react-query";

import { ApiError } from "../../core/api";
import type { Wallet, WalletEntry } from "../../core/api";
import { renderAt, signIn, signOut } from "../inventory/testing";
import { WalletPill, WalletScreen } from "./index";

function entry(id: string, kind: string, amount: number, changes: Partial<WalletEntry> = {}): WalletEntry {
  return { id, kind, amount, note: null, balance_after: 10000, created_at: "2024-05-01T10:00:00Z", ...changes };
}

function fakeApi(wallet: Partial<Wallet> | Error = { balance: 150, held: 0 }, history: WalletEntry[] | Error = []) {
  return {
    wallet: {
      get: vi.fn(async () => {
        if (wallet instanceof Error) throw wallet;
        return wallet as Wallet;
      }),
      history: vi.fn(async () => {
        if (history instanceof Error) throw history;
        return history;
      }),
    },
  };
}

const failure = new ApiError(500, "error", "Ошибка сервера (500)");

function showScreen(api: ReturnType<typeof fakeApi>) {
  signIn(api);
  return renderAt(<WalletScreen />, "/wallet", "/wallet");
}

const rows = () => screen.getAllByRole("row");

afterEach(() => {
  cleanup();
  signOut();
});

describe("WalletPill", () => {
  it("shows the balance once the wallet has loaded and opens the wallet", async () => {
    const api = fakeApi({ balance: 150, held: 0 });
    signIn(api);
    renderAt(<WalletPill />, "/", "/");
    const pill = await screen.findByRole("button", { name: /1,50 ₽/ });
    expect(pill).toHaveAttribute("data-tip", "Кошелёк");
    expect(pill).toHaveClass("wallet-pill");
    fireEvent.click(pill);
    expect(screen.getByTestId("location").textContent).toBe("/wallet");
  });

  it("stays hidden while loading and after a failure", async () => {
    const api = fakeApi(failure);
    signIn(api);
    const { client } = renderAt(<WalletPill />, "/", "/");
    expect(screen.queryByRole("button")).toBeNull();
    await waitFor(() => expect(client.getQueryState(["wallet"])?.status).toBe("error"));
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("follows a refresh of the wallet key", async () => {
    const api = fakeApi({ balance: 100, held: 0 });
    signIn(api);
    const { client } = renderAt(<WalletPill />, "/", "/");
    await screen.findByRole("button", { name: /1 ₽/ });
    api.wallet.get.mockResolvedValue({ balance: 123456, held: 0 });
    await act(() => client.invalidateQueries({ queryKey: ["wallet"] }));
    expect(await screen.findByRole("button", { name: /1\s234,56 ₽/ })).toBeInTheDocument();
  });
});

describe("WalletScreen", () => {
  it("shows the loading state until the balance arrives, without waiting for the history", async () => {
    let answer = (_w: Wallet) => {};
    const api = fakeApi();
    api.wallet.get.mockImplementationOnce(() => new Promise<Wallet>((resolve) => (answer = resolve)));
    api.wallet.history.mockImplementationOnce(() => new Promise<WalletEntry[]>(() => {}));
    showScreen(api);
    expect(screen.getByText("Загрузка…")).toBeInTheDocument();
    await act(async () => answer({ balance: 150, held: 0 }));
    expect(screen.getByRole("heading", { name: "Кошелёк" })).toBeInTheDocument();
    expect(
      screen.getByText("Деньги для покупок на торговой площадке. Сюда же приходят деньги от продаж."),
    ).toBeInTheDocument();
    expect(screen.getByText("1,50 ₽")).toBeInTheDocument();
    // The history still on its way has no operation to show, and no failure to say.
    expect(screen.getByText("Операций пока не было.")).toBeInTheDocument();
    expect(screen.queryByText("Загрузка…")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("opened while offline waits for the connection instead of saying the wallet failed", async () => {
    onlineManager.setOnline(false);
    try {
      const api = fakeApi();
      showScreen(api);
      expect(screen.getByText("Загрузка…")).toBeInTheDocument();
      expect(screen.queryByRole("alert")).toBeNull();
      expect(api.wallet.get).not.toHaveBeenCalled();
    } finally {
      act(() => onlineManager.setOnline(true));
    }
    expect(await screen.findByText("1,50 ₽")).toBeInTheDocument();
  });

  it.each([
    ["held above 0", { balance: 100000, held: 2550 }, "1 000 ₽", "Ещё 25,50 ₽ зарезервировано под заявки на покупку"],
    ["held 0", { balance: 100000, held: 0 }, "1 000 ₽", null],
    ["held absent", { balance: 100000 }, "1 000 ₽", null],
    ["a balance of 0", { balance: 0, held: 0 }, "0 ₽", null],
  ])("with %s shows the balance and the right reserve line", async (_, wallet, balance, reserve) => {
    showScreen(fakeApi(wallet as Partial<Wallet> | Error));
    expect(await screen.findByText(balance)).toBeInTheDocument();
    if (reserve) expect(screen.getByText(reserve)).toBeInTheDocument();
    else expect(screen.queryByText(/зарезервировано/)).toBeNull();
  });

  it("opens the market", async () => {
    showScreen(fakeApi());
    fireEvent.click(await screen.findByRole("button", { name: /На торговую площадку/ }));
    expect(screen.getByTestId("location").textContent).toBe("/market");
  });

  it("lists the operations in the order received, with labels, signs and balances", async () => {
    const api = fakeApi({ balance: 0, held: 0 }, [
      entry("e1", "sale", 1500, { note: "Медный шлем", balance_after: 11500 }),
      entry("e2", "purchase", -250),
      entry("e3", "refund", 0),
      entry("e4", "bonus_drop", 100),
      entry("e5", "order_hold", -99),
    ]);
    showScreen(api);
    await screen.findByText("Продажа");
    const cells = rows().map((row) => Array.from(row.querySelectorAll("[role=cell]")).map((td) => td.textContent));
    expect(cells.map((c) => [c[0], c[2], c[3]])).toEqual([
      ["ПродажаМедный шлем", "+15 ₽", "115 ₽"],
      ["Покупка", "\u22122,50 ₽", "100 ₽"],
      ["Возврат", "0 ₽", "100 ₽"],
      ["bonus_drop", "+1 ₽", "100 ₽"],
      ["Резерв под заявку", "\u22120,99 ₽", "100 ₽"],
    ]);
    const amounts = rows().map((row) => row.querySelectorAll("[role=cell]")[2]);
    expect(amounts.map((td) => td.classList.contains("in"))).toEqual([true, false, false, true, false]);
    expect(screen.queryByText("Операций пока не было.")).toBeNull();
  });

  // A failure is said as one, with a way to ask again; never as a balance of 0 or an empty history.
  it.each([
    ["the wallet", failure, [], "Не удалось загрузить кошелёк", "get"],
    ["the history", { balance: 0, held: 0 }, failure, "Не удалось загрузить историю операций", "history"],
  ] as const)("says so when %s fails, and asks again", async (_, wallet, history, title, call) => {
    const api = fakeApi(wallet, history as WalletEntry[] | Error);
    showScreen(api);
    const alert = await screen.findByRole("alert", {}, { timeout: 5000 });
    expect(alert).toHaveTextContent(title);
    expect(alert).toHaveTextContent("Ошибка сервера (500)");
    if (call === "get") expect(document.querySelector(".wallet-balance")).toBeNull();
    else expect(screen.queryByText("Операций пока не было.")).toBeNull();

    const asked = api.wallet[call].mock.calls.length;
    if (call === "get") api.wallet.get.mockResolvedValue({ balance: 150, held: 0 });
    else api.wallet.history.mockResolvedValue([]);
    fireEvent.click(within(alert).getByRole("button", { name: "Повторить" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(api.wallet[call].mock.calls.length).toBe(asked + 1);
    expect(screen.getByText(call === "get" ? "1,50 ₽" : "Операций пока не было.")).toBeInTheDocument();
  });
});
