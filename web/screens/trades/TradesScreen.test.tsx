import "@testing-library/jest-dom/vitest";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";

import { ApiError } from "../../core/api";
import type { InventoryItem, Trade, TradeList, UserSummary } from "../../core/api";
import { copy, lastToast, renderAt, signIn, signOut } from "../inventory/testing";
import { TradesScreen } from "./index";

const bob: UserSummary = { id: "u2", username: "bob", display_name: "Боб", avatar_url: null };
const me: UserSummary = { id: "u1", username: "anna_k", display_name: "Анна", avatar_url: null };

function trade(id: string, changes: Partial<Trade> = {}): Trade {
  const incoming = changes.incoming ?? true;
  return {
    id,
    status: "pending",
    incoming,
    sender: incoming ? bob : me,
    recipient: incoming ? me : bob,
    give: [],
    take: [],
    message: "",
    created_at: "2024-05-01T10:00:00Z",
    ...changes,
  };
}

function fakeApi(lists: Partial<TradeList> = {}) {
  return {
    trades: {
      list: vi.fn(async (): Promise<TradeList> => ({ incoming: [], outgoing: [], history: [], ...lists })),
      accept: vi.fn(async (_id: string) => {}),
      decline: vi.fn(async (_id: string) => {}),
    },
  };
}

function show(api: ReturnType<typeof fakeApi>) {
  signIn(api);
  return renderAt(<TradesScreen />, "/trades", "/trades");
}

const item = (id: string, name: string): InventoryItem => copy(id, { id: `d-${id}`, name });
const card = () => screen.getByRole("article");

afterEach(() => {
  cleanup();
  signOut();
});

describe("TradesScreen", () => {
  it("counts incoming and outgoing offers in the tabs and starts on the incoming list", async () => {
    const api = fakeApi({
      incoming: [trade("t1"), trade("t2")],
      outgoing: [trade("t3", { incoming: false })],
      history: [trade("t4", { status: "accepted" })],
    });
    show(api);
    const tabs = await screen.findByRole("tablist");
    expect(
      within(tabs)
        .getAllByRole("tab")
        .map((t) => t.textContent),
    ).toEqual(["Входящие (2)", "Исходящие (1)", "История"]);
    expect(within(tabs).getByRole("tab", { selected: true })).toHaveTextContent("Входящие (2)");
    expect(screen.getAllByRole("article")).toHaveLength(2);

    fireEvent.click(within(tabs).getByRole("tab", { name: "История" }));
    expect(screen.getAllByRole("article")).toHaveLength(1);
    expect(card()).toHaveTextContent("Принят");

    fireEvent.click(screen.getByRole("button", { name: /Новый обмен/ }));
    expect(screen.getByTestId("location").textContent).toBe("/trades/new");
  });

  it.each([
    ["Входящие (0)", "Входящих предложений нет"],
    ["Исходящие (0)", "Вы ничего не предлагали"],
    ["История", "История пуста"],
  ])("an empty %s tab says %s", async (tab, title) => {
    show(fakeApi());
    fireEvent.click(await screen.findByRole("tab", { name: tab }));
    expect(screen.getByRole("heading", { name: title })).toBeInTheDocument();
    expect(
      screen.getByText("Предложите обмен другу: выберите свои предметы и то, что хотите получить взамен."),
    ).toBeInTheDocument();
  });

  it("says the trades could not be loaded instead of showing empty lists", async () => {
    const api = fakeApi();
    api.trades.list.mockRejectedValue(new ApiError(500, "error", "Ошибка сервера (500)"));
    show(api);
    expect(await screen.findByRole("heading", { name: "Не удалось загрузить обмены" })).toBeInTheDocument();
    expect(screen.getByText("Ошибка сервера (500)")).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "Входящих предложений нет" })).toBeNull();
  });
});

describe("TradeCard", () => {
  it("puts an incoming offer's asked copies on the giving side and names the sender", async () => {
    show(
      fakeApi({
        incoming: [trade("t1", { give: [item("g1", "Меч")], take: [item("k1", "Щит")], message: "Давай меняться" })],
      }),
    );
    await screen.findByRole("article");
    const [giving, getting] = card().querySelectorAll(".trade-sides > .col");
    expect(giving).toHaveTextContent("Вы отдаёте");
    expect(giving).toHaveTextContent("Щит");
    expect(getting).toHaveTextContent("Вы получаете");
    expect(getting).toHaveTextContent("Меч");
    expect(within(card()).getByText(/предлагает вам обмен · /)).toBeInTheDocument();
    expect(within(card()).getByText("«Давай меняться»")).toBeInTheDocument();
    expect(within(card()).getByRole("link")).toHaveAttribute("href", "/u/bob");
    expect(within(card()).getByText("Ожидает")).toHaveClass("badge", "cyan");
  });

  it.each([
    ["an incoming offer whose sender gives nothing", trade("t1", { take: [item("k1", "Щит")] })],
    ["an outgoing gift", trade("t1", { incoming: false, give: [item("g1", "Меч")] })],
  ])("%s shows the gift text under what the player gets", async (_, t) => {
    show(fakeApi({ incoming: [t], outgoing: [t] }));
    if (!t.incoming) fireEvent.click(await screen.findByRole("tab", { name: /Исходящие/ }));
    await screen.findByRole("article");
    const [giving, getting] = card().querySelectorAll(".trade-sides > .col");
    expect(getting).toHaveTextContent("Ничего (подарок)");
    expect(giving).not.toHaveTextContent("Ничего");
  });

  it.each([
    ["accepted", "Принят", "green"],
    ["declined", "Отклонён", "red"],
    ["cancelled", "Отменён", null],
    ["invalid", "Недействителен", null],
    ["expired", "expired", null],
  ])("a %s trade shows %s and no actions", async (status, label, style) => {
    show(fakeApi({ history: [trade("t1", { status: status as Trade["status"] })] }));
    fireEvent.click(await screen.findByRole("tab", { name: "История" }));
    const badge = within(card()).getByText(label);
    expect(badge).toHaveClass("badge");
    if (style) expect(badge).toHaveClass(style);
    else expect(badge.className).toBe("badge");
    expect(within(card()).queryAllByRole("button")).toHaveLength(0);
  });

  it.each([
    { name: "accepting", incoming: true, button: /Принять обмен/, call: "accept" as const, done: "Обмен состоялся" },
    { name: "declining", incoming: true, button: /Отклонить/, call: "decline" as const, done: "Обмен отклонён" },
    {
      name: "withdrawing",
      incoming: false,
      button: /Отменить предложение/,
      call: "decline" as const,
      done: "Предложение отменено",
    },
  ])(
    "$name sends its request once, holds the card busy and reports success",
    async ({ incoming, button, call, done }) => {
      const api = fakeApi();
      const t = trade("t9", { incoming });
      api.trades.list.mockResolvedValue({ incoming: [t], outgoing: [t], history: [] });
      let finish = () => {};
      api.trades[call].mockImplementationOnce(() => new Promise<void>((resolve) => (finish = resolve)));
      show(api);
      if (!incoming) fireEvent.click(await screen.findByRole("tab", { name: /Исходящие/ }));
      fireEvent.click(await within(await screen.findByRole("article")).findByRole("button", { name: button }));

      for (const b of within(card()).getAllByRole("button")) expect(b).toBeDisabled();
      if (incoming)
        expect(
          within(card())
            .getByRole("button", { name: /Принять обмен/ })
            .querySelector(".spinner"),
        ).not.toBeNull();
      expect(api.trades[call]).toHaveBeenCalledWith("t9");

      finish();
      await waitFor(() => expect(lastToast()).toEqual({ kind: "success", title: done, body: undefined }));
      for (const b of within(card()).getAllByRole("button")) expect(b).toBeEnabled();
      expect(api.trades[call]).toHaveBeenCalledTimes(1);
    },
  );

  it("reports a failed action and keeps the card", async () => {
    const api = fakeApi({ incoming: [trade("t1")] });
    api.trades.accept.mockRejectedValueOnce(new ApiError(409, "error", "Предметы уже недоступны"));
    show(api);
    fireEvent.click(await screen.findByRole("button", { name: /Принять обмен/ }));
    await waitFor(() =>
      expect(lastToast()).toEqual({ kind: "error", title: "Не удалось", body: "Предметы уже недоступны" }),
    );
    expect(within(card()).getByRole("button", { name: /Принять обмен/ })).toBeEnabled();
    expect(within(card()).getByText("Ожидает")).toBeInTheDocument();
  });
});
