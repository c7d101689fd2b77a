import "@testing-library/jest-dom/vitest";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";

import { ApiError } from "../../core/api";
import type { Friend, InventoryItem, TradeOffer } from "../../core/api";
import { copy, lastToast, renderAt, signIn, signOut } from "../inventory/testing";
import { NewTradeScreen } from "./index";

const friends: Friend[] = [
  { id: "u2", username: "Bob", display_name: "Боб", avatar_url: null },
  { id: "u3", username: "cara", display_name: "Кара", avatar_url: null },
];

const mine = [
  copy("m1", { id: "d1", name: "Меч" }),
  copy("m2", { id: "d2", name: "Лук" }, { listing_id: "L2" }),
  copy("m3", { id: "d3", name: "Шлем" }, { tradable_after: "2030-01-01T00:00:00Z" }),
  copy("m4", { id: "d4", name: "Жетон", tradable: false }),
];

const theirs: Record<string, InventoryItem[]> = {
  Bob: [copy("b1", { id: "d5", name: "Щит" }), copy("b2", { id: "d6", name: "Посох" }, { listing_id: "L" })],
  cara: [copy("c1", { id: "d7", name: "Кольцо" })],
};

function fakeApi() {
  return {
    friends: { list: vi.fn(async () => friends) },
    inventory: { mine: vi.fn(async () => mine) },
    users: { inventory: vi.fn(async (name: string) => theirs[name] ?? []) },
    trades: { create: vi.fn(async (_offer: TradeOffer) => {}) },
  };
}

type FakeApi = ReturnType<typeof fakeApi>;

function show(api: FakeApi, path: string, queries?: { retry: number; retryDelay: number }) {
  signIn(api);
  return renderAt(<NewTradeScreen />, path, "/trades/new/:username?", queries);
}

const select = () => screen.getByRole("combobox", { name: "Друг" }) as HTMLSelectElement;
const picker = (title: string) => screen.getByRole("region", { name: title });
const sendButton = () => screen.getByRole("button", { name: /Отправить предложение/ });

afterEach(() => {
  cleanup();
  signOut();
});

describe("choosing the partner", () => {
  it("refuses a user who is not a friend and chooses nobody", async () => {
    const api = fakeApi();
    show(api, "/trades/new/stranger");
    expect(await screen.findByRole("heading", { name: "Обмен возможен только с друзьями" })).toBeInTheDocument();
    expect(screen.getByText("Выберите друга в списке выше.")).toBeInTheDocument();
    expect(select().value).toBe("");
    expect(api.users.inventory).not.toHaveBeenCalled();
  });

  it("matches the route name to a friend ignoring letter case", async () => {
    const api = fakeApi();
    show(api, "/trades/new/BOB");
    expect(await screen.findByRole("region", { name: "Предметы Боб" })).toBeInTheDocument();
    expect(select().value).toBe("Bob");
    expect(api.users.inventory).toHaveBeenCalledWith("Bob");
  });

  it("asks for a friend without a name and goes to the chosen one", async () => {
    show(fakeApi(), "/trades/new");
    expect(await screen.findByRole("heading", { name: "С кем меняемся?" })).toBeInTheDocument();
    const options = within(select()).getAllByRole("option") as HTMLOptionElement[];
    expect(options.map((o) => [o.value, o.textContent, o.disabled])).toEqual([
      ["", "Выберите друга", true],
      ["Bob", "Боб", false],
      ["cara", "Кара", false],
    ]);
    fireEvent.change(select(), { target: { value: "cara" } });
    expect(screen.getByTestId("location").textContent).toBe("/trades/new/cara");
    expect(await screen.findByRole("region", { name: "Предметы Кара" })).toBeInTheDocument();
  });

  it("says the friends list failed, not that Bob is no friend", async () => {
    const api = fakeApi();
    api.friends.list.mockRejectedValue(new ApiError(500, "error", "Ошибка сервера (500)"));
    show(api, "/trades/new/Bob");
    expect(await screen.findByText("Не удалось загрузить друзей")).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "Обмен возможен только с друзьями" })).toBeNull();
    expect(screen.queryByRole("combobox")).toBeNull();
  });
});

describe("picking items", () => {
  it("offers only free tradable copies and counts the picks among them", async () => {
    show(fakeApi(), "/trades/new/Bob");
    const own = await screen.findByRole("region", { name: "Ваши предметы" });
    expect(
      within(own)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual([expect.stringContaining("Меч")]);
    expect(within(own).getByText("выбрано 0")).toBeInTheDocument();

    fireEvent.click(within(own).getByRole("button", { name: /Меч/ }));
    expect(within(own).getByText("выбрано 1")).toBeInTheDocument();
    expect(within(own).getByRole("button", { name: /Меч/ })).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(within(own).getByRole("button", { name: /Меч/ }));
    expect(within(own).getByText("выбрано 0")).toBeInTheDocument();

    const partner = await waitFor(() => picker("Предметы Боб"));
    await within(partner).findByRole("button", { name: /Щит/ });
    expect(within(partner).queryByRole("button", { name: /Посох/ })).toBeNull();
  });

  it.each([
    ["the own inventory", "Ваши предметы"],
    ["the partner's inventory", "Предметы Боб"],
  ])("says %s failed to load, not that nothing can be traded", async (which, region) => {
    const api = fakeApi();
    const failure = new ApiError(500, "error", "Ошибка сервера (500)");
    if (which === "the own inventory") api.inventory.mine.mockRejectedValue(failure);
    else api.users.inventory.mockRejectedValue(failure);
    show(api, "/trades/new/Bob");
    const picker = await screen.findByRole("region", { name: region });
    expect(await within(picker).findByText("Не удалось загрузить предметы")).toBeInTheDocument();
    expect(within(picker).queryByText("Нет предметов, которые можно обменять.")).toBeNull();
    expect(screen.queryByText(/скрыт/)).toBeNull();
  });

  it("drops the partner picks when another friend is chosen, and keeps the own ones", async () => {
    const api = fakeApi();
    show(api, "/trades/new/Bob");
    fireEvent.click(
      await within(await screen.findByRole("region", { name: "Ваши предметы" })).findByRole("button", { name: /Меч/ }),
    );
    fireEvent.click(await within(picker("Предметы Боб")).findByRole("button", { name: /Щит/ }));

    fireEvent.change(select(), { target: { value: "cara" } });
    const cara = await screen.findByRole("region", { name: "Предметы Кара" });
    expect(within(cara).getByText("выбрано 0")).toBeInTheDocument();
    expect(within(picker("Ваши предметы")).getByText("выбрано 1")).toBeInTheDocument();

    fireEvent.click(sendButton());
    await waitFor(() => expect(api.trades.create).toHaveBeenCalledTimes(1));
    expect(api.trades.create).toHaveBeenCalledWith({ to_user_id: "u3", give: ["m1"], take: [], message: "" });
  });
});

describe("sending", () => {
  it("keeps the button disabled until something is picked", async () => {
    show(fakeApi(), "/trades/new/Bob");
    await screen.findByRole("region", { name: "Ваши предметы" });
    expect(sendButton()).toBeDisabled();
  });

  it.each([
    { name: "a gift", own: ["Меч"], theirs: [], give: ["m1"], take: [] as string[] },
    { name: "a request", own: [], theirs: ["Щит"], give: [] as string[], take: ["b1"] },
    { name: "an exchange", own: ["Меч"], theirs: ["Щит"], give: ["m1"], take: ["b1"] },
  ])("sends $name with the message as typed and returns to the list", async ({ own, theirs: asked, give, take }) => {
    const api = fakeApi();
    show(api, "/trades/new/Bob");
    for (const name of own)
      fireEvent.click(
        await within(await screen.findByRole("region", { name: "Ваши предметы" })).findByRole("button", {
          name: new RegExp(name),
        }),
      );
    for (const name of asked)
      fireEvent.click(
        await within(await screen.findByRole("region", { name: "Предметы Боб" })).findByRole("button", {
          name: new RegExp(name),
        }),
      );
    fireEvent.change(screen.getByPlaceholderText("Например: меняю на твой фон?"), { target: { value: "Привет" } });
    fireEvent.click(sendButton());

    await waitFor(() => expect(screen.getByTestId("location").textContent).toBe("/trades"));
    expect(api.trades.create).toHaveBeenCalledWith({ to_user_id: "u2", give, take, message: "Привет" });
    expect(lastToast()).toEqual({ kind: "success", title: "Предложение отправлено", body: "Боб увидит его сразу" });
  });

  it("limits the message to 300 characters", async () => {
    show(fakeApi(), "/trades/new/Bob");
    const input = (await screen.findByPlaceholderText("Например: меняю на твой фон?")) as HTMLInputElement;
    expect(input).toHaveAttribute("maxlength", "300");
    fireEvent.change(input, { target: { value: "я".repeat(301) } });
    expect(input.value).toHaveLength(300);
  });

  it("reports a failed send and keeps the picks and the message", async () => {
    const api = fakeApi();
    api.trades.create.mockRejectedValueOnce(new ApiError(409, "error", "Предмет уже недоступен"));
    show(api, "/trades/new/Bob");
    fireEvent.click(
      await within(await screen.findByRole("region", { name: "Ваши предметы" })).findByRole("button", { name: /Меч/ }),
    );
    fireEvent.change(screen.getByPlaceholderText("Например: меняю на твой фон?"), { target: { value: "Привет" } });
    fireEvent.click(sendButton());

    await waitFor(() =>
      expect(lastToast()).toEqual({ kind: "error", title: "Не удалось отправить", body: "Предмет уже недоступен" }),
    );
    expect(screen.getByTestId("location").textContent).toBe("/trades/new/Bob");
    expect(within(picker("Ваши предметы")).getByText("выбрано 1")).toBeInTheDocument();
    expect(screen.getByDisplayValue("Привет")).toBeInTheDocument();
    expect(sendButton()).toBeEnabled();
  });

  it("turns a hidden partner inventory into the gift-only card and still sends own items", async () => {
    const api = fakeApi();
    api.users.inventory.mockRejectedValue(new ApiError(403, "error", "Инвентарь скрыт"));
    show(api, "/trades/new/Bob", { retry: 3, retryDelay: 0 });
    expect(await screen.findByText("Инвентарь Боб скрыт — можно только подарить")).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "Предметы Боб" })).toBeNull();
    // The partner's inventory is not asked again after a refusal.
    expect(api.users.inventory).toHaveBeenCalledTimes(1);

    fireEvent.click(within(picker("Ваши предметы")).getByRole("button", { name: /Меч/ }));
    fireEvent.click(sendButton());
    await waitFor(() =>
      expect(api.trades.create).toHaveBeenCalledWith({ to_user_id: "u2", give: ["m1"], take: [], message: "" }),
    );
  });
});
