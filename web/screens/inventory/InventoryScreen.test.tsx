import "@testing-library/jest-dom/vitest";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";

import { ApiError } from "../../core/api";
import type { InventoryItem, MarketItem, User } from "../../core/api";
import { AuthStore } from "../../core/session";
import { InventoryScreen } from "./index";
import { inventoryGames } from "./groups";
import { copy, lastToast, renderAt, signIn, signOut } from "./testing";

// The sale dialog is the market's; here it only has to show which copy it got.
vi.mock("../economy", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../economy")>()),
  SellDialog: ({ item, onClose }: { item: InventoryItem; onClose: () => void }) => (
    <div role="dialog" aria-label="sell">
      {item.id}
      <button onClick={onClose}>close-sell</button>
    </div>
  ),
}));

function fakeApi(items: InventoryItem[] = [], market: Partial<MarketItem> = {}) {
  return {
    inventory: {
      mine: vi.fn(async () => items),
      setBackground: vi.fn(async (_id: string) => {}),
    },
    users: {
      inventory: vi.fn(async (_name: string) => items),
      me: vi.fn(async () => ({ ...AuthStore.getState().user, profile_background_id: "b1" }) as User),
    },
    market: {
      item: vi.fn(async (_id: string) => ({ listings: [], ...market }) as unknown as MarketItem),
      cancel: vi.fn(async (_listingId: string) => {}),
    },
  };
}

type FakeApi = ReturnType<typeof fakeApi>;

function show(api: FakeApi, path = "/inventory", queries?: { retry: number | false; retryDelay?: number }) {
  signIn(api);
  return renderAt(<InventoryScreen />, path, path.startsWith("/u/") ? "/u/:username/inventory" : "/inventory", queries);
}

const tile = (name: string) => screen.getByRole("button", { name: new RegExp(name) });
const panel = () => screen.getByRole("complementary");

afterEach(() => {
  cleanup();
  signOut();
});

describe("whose inventory", () => {
  it("treats the own name in other letter case as the own inventory", async () => {
    const api = fakeApi([copy("i1")]);
    const { client } = show(api, "/u/ANNA_K/inventory");
    expect(await screen.findByRole("heading", { name: "Инвентарь" })).toBeInTheDocument();
    expect(screen.getByText("1 предметов из игр студии")).toBeInTheDocument();
    expect(api.users.inventory).not.toHaveBeenCalled();
    expect(client.getQueryData(["inventory"])).toHaveLength(1);
    fireEvent.click(tile("Медный шлем"));
    expect(within(panel()).getByRole("button", { name: /Продать на площадке/ })).toBeInTheDocument();
  });

  it("shows another player's items read-only, with only the facts in the panel", async () => {
    const api = fakeApi([copy("i1", { description: "Старый шлем", type: "consumable", tradable: false })], {
      listings: [{ id: "l1", price: 150 } as MarketItem["listings"][number]],
    });
    const { client } = show(api, "/u/Bob/inventory");
    expect(await screen.findByRole("heading", { name: "Инвентарь Bob" })).toBeInTheDocument();
    expect(screen.getByText("1 предметов")).toBeInTheDocument();
    expect(api.users.inventory).toHaveBeenCalledWith("Bob");
    expect(client.getQueryData(["inventory", "user", "Bob"])).toHaveLength(1);

    fireEvent.click(tile("Медный шлем"));
    const side = panel();
    expect(within(side).getByText("Старый шлем")).toBeInTheDocument();
    expect(within(side).getByText(/^Получен /)).toBeInTheDocument();
    expect(await within(side).findByText("1,50 ₽")).toBeInTheDocument();
    // Only the close button: no sale, withdrawal, background or market link, and no notes.
    expect(within(side).getAllByRole("button")).toHaveLength(1);
    expect(within(side).queryByText("Этот предмет нельзя обменивать.")).toBeNull();
    expect(within(side).queryByText("Используется в игре.")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: /Предложить обмен/ }));
    expect(screen.getByTestId("location").textContent).toBe("/trades/new/Bob");
  });

  it.each([403, 404])("shows another player's inventory refused with %d as hidden, without a retry", async (status) => {
    const api = fakeApi();
    const failing = vi.fn(async () => {
      throw new ApiError(status, "error", "Инвентарь скрыт владельцем");
    });
    api.users.inventory = failing;
    show(api, "/u/Bob/inventory", { retry: 3, retryDelay: 0 });
    expect(await screen.findByRole("heading", { name: "Инвентарь скрыт" })).toBeInTheDocument();
    expect(screen.getByText("Владелец ограничил доступ к инвентарю в настройках приватности.")).toBeInTheDocument();
    expect(screen.queryByRole("button")).toBeNull();
    expect(failing).toHaveBeenCalledTimes(1);
  });

  it.each([403, 404])(
    "never tells the owner their own inventory is hidden: %d is a failure to load",
    async (status) => {
      const api = fakeApi();
      api.inventory.mine = vi.fn(async () => {
        throw new ApiError(status, "error", "Нет доступа");
      });
      show(api, "/inventory");
      expect(await screen.findByRole("heading", { name: "Не удалось загрузить инвентарь" })).toBeInTheDocument();
      expect(screen.getByText("Нет доступа")).toBeInTheDocument();
      expect(screen.queryByRole("heading", { name: "Инвентарь скрыт" })).toBeNull();
      expect(screen.getByRole("button", { name: "Повторить" })).toBeInTheDocument();
    },
  );

  it("says an inventory that could not be loaded is not loaded, neither hidden nor empty", async () => {
    const api = fakeApi();
    api.inventory.mine = vi.fn(async () => {
      throw new ApiError(0, "network", "Нет соединения с сервером. Проверьте интернет.");
    });
    show(api, "/inventory");
    expect(await screen.findByRole("heading", { name: "Не удалось загрузить инвентарь" })).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "Инвентарь скрыт" })).toBeNull();
    expect(screen.getByRole("button", { name: "Повторить" })).toBeInTheDocument();
  });

  it.each([
    ["/inventory", "Инвентарь пуст", "Предметы выпадают во время игры и покупаются на торговой площадке."],
    ["/u/Bob/inventory", "Здесь пока пусто", null],
  ])("an empty inventory at %s says %s", async (path, title, text) => {
    show(fakeApi([]), path);
    expect(await screen.findByRole("heading", { name: title })).toBeInTheDocument();
    if (text) expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByText(path === "/inventory" ? "0 предметов из игр студии" : "0 предметов")).toBeInTheDocument();
  });
});

describe("games and groups", () => {
  it("offers no chips for a single game, and none for copies without a game", async () => {
    show(fakeApi([copy("i1"), copy("i2", { id: "d2", name: "Ключ", game: null })]));
    await screen.findByRole("heading", { name: "Инвентарь" });
    expect(screen.queryByRole("group")).toBeNull();
  });

  it("filters by game, hides copies without a game and keeps the selection across games", async () => {
    const items = [
      copy("i1", { id: "d1", name: "Шлем", game: { slug: "demo", title: "Демо" } }),
      copy("i2", { id: "d2", name: "Ключ", game: null }),
      copy("i3", { id: "d3", name: "Меч", game: { slug: "rift", title: "Рифт" } }),
      copy("i4", { id: "d4", name: "Щит", game: { slug: "demo", title: "Демо 2" } }),
    ];
    show(fakeApi(items));
    const chips = await screen.findByRole("group");
    expect(
      within(chips)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Все игры", "Демо 2", "Рифт"]);

    fireEvent.click(tile("Шлем"));
    expect(panel()).toHaveAccessibleName("Шлем");

    fireEvent.click(within(chips).getByRole("button", { name: "Рифт" }));
    expect(tile("Меч")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Ключ/ })).toBeNull();
    expect(screen.queryByRole("button", { name: /Шлем/ })).toBeNull();
    expect(screen.queryByRole("complementary")).toBeNull();
    // The subtitle counts every copy, whatever game is chosen.
    expect(screen.getByText("4 предметов из игр студии")).toBeInTheDocument();

    fireEvent.click(within(chips).getByRole("button", { name: "Демо 2" }));
    expect(panel()).toHaveAccessibleName("Шлем");
  });

  it("keeps the first title position of a game and takes the title of its last copy", () => {
    const items = [
      copy("a", { game: { slug: "x", title: "X1" } }),
      copy("b", { game: { slug: "y", title: "Y" } }),
      copy("c", { game: { slug: "x", title: "X2" } }),
      copy("d", { game: null }),
    ];
    expect(inventoryGames(items)).toEqual([
      { slug: "x", title: "X2" },
      { slug: "y", title: "Y" },
    ]);
  });

  it("clears the selection when the selected tile is clicked again, or on the close button", async () => {
    show(fakeApi([copy("i1")]));
    fireEvent.click(await screen.findByRole("button", { name: /Медный шлем/ }));
    expect(tile("Медный шлем")).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(tile("Медный шлем"));
    expect(screen.queryByRole("complementary")).toBeNull();
    fireEvent.click(tile("Медный шлем"));
    fireEvent.click(within(panel()).getByRole("button", { name: "Закрыть" }));
    expect(screen.queryByRole("complementary")).toBeNull();
  });
});

describe("the panel's sale actions", () => {
  const listed = { listing_id: "L" };
  const locked = { tradable_after: "2030-01-01T00:00:00Z" };

  it.each([
    {
      name: "three copies, two listed",
      items: [copy("i1", {}, { listing_id: "L1" }), copy("i2"), copy("i3", {}, { listing_id: "L3" })],
      badge: false,
      sell: "i2",
      withdraw: "L1",
    },
    {
      name: "all copies listed",
      items: [copy("i1", {}, { listing_id: "L1" }), copy("i2", {}, listed)],
      badge: true,
      sell: null,
      withdraw: "L1",
    },
    {
      name: "a trade-locked unlisted copy alone",
      items: [copy("i1", {}, locked)],
      badge: false,
      sell: null,
      withdraw: null,
    },
    {
      name: "a copy the market does not trade",
      items: [copy("i1", { marketable: false })],
      badge: false,
      sell: null,
      withdraw: null,
    },
    {
      name: "a locked copy beside a free one",
      items: [copy("i1", {}, locked), copy("i2")],
      badge: false,
      sell: "i2",
      withdraw: null,
    },
  ])("$name", async ({ items, badge, sell, withdraw }) => {
    const api = fakeApi(items);
    show(api);
    const t = await screen.findByRole("button", { name: /Медный шлем/ });
    expect(screen.getAllByRole("button", { name: /Медный шлем/ })).toHaveLength(1);
    if (items.length > 1) expect(within(t).getByText(`×${items.length}`)).toBeInTheDocument();
    expect(within(t).queryByText("В продаже") !== null).toBe(badge);

    fireEvent.click(t);
    const side = panel();
    const sellButton = within(side).queryByRole("button", { name: /Продать на площадке/ });
    const withdrawButton = within(side).queryByRole("button", { name: "Снять с продажи" });
    expect(sellButton !== null).toBe(sell !== null);
    expect(withdrawButton !== null).toBe(withdraw !== null);

    if (sellButton) {
      fireEvent.click(sellButton);
      expect(screen.getByRole("dialog", { name: "sell" })).toHaveTextContent(sell as string);
      fireEvent.click(screen.getByText("close-sell"));
      expect(screen.queryByRole("dialog")).toBeNull();
    }
    if (withdrawButton) {
      fireEvent.click(withdrawButton);
      await waitFor(() => expect(lastToast()).toEqual({ kind: "info", title: "Снято с продажи", body: undefined }));
      expect(api.market.cancel).toHaveBeenCalledWith(withdraw);
      // The inventory is asked again after the withdrawal.
      await waitFor(() => expect(api.inventory.mine).toHaveBeenCalledTimes(2));
    }
  });

  it("reports a failed withdrawal and leaves the panel as it was", async () => {
    const api = fakeApi([copy("i1", {}, { listing_id: "L1" })]);
    api.market.cancel.mockRejectedValueOnce(new ApiError(409, "error", "Лот уже продан"));
    show(api);
    fireEvent.click(await screen.findByRole("button", { name: /Медный шлем/ }));
    fireEvent.click(within(panel()).getByRole("button", { name: "Снять с продажи" }));
    await waitFor(() => expect(lastToast()).toEqual({ kind: "error", title: "Не удалось", body: "Лот уже продан" }));
    expect(api.inventory.mine).toHaveBeenCalledTimes(1);
    expect(within(panel()).getByRole("button", { name: "Снять с продажи" })).toBeEnabled();
  });
});

describe("busy actions", () => {
  it.each([
    {
      action: "Снять с продажи",
      items: [copy("i1", {}, { listing_id: "L1" }), copy("i2", { id: "d2", name: "Ключ" }, { listing_id: "L2" })],
      stall: (api: FakeApi) => api.market.cancel.mockReturnValueOnce(new Promise<void>(() => {})),
    },
    {
      action: "Сделать фоном профиля",
      items: [
        copy("i1", { type: "profile_background" }),
        copy("i2", { id: "d2", name: "Ключ", type: "profile_background" }),
      ],
      stall: (api: FakeApi) => api.inventory.setBackground.mockReturnValueOnce(new Promise<void>(() => {})),
    },
  ])("a pending $action does not mark another group's panel", async ({ action, items, stall }) => {
    const api = fakeApi(items);
    stall(api);
    show(api);
    fireEvent.click(await screen.findByRole("button", { name: /Медный шлем/ }));
    fireEvent.click(within(panel()).getByRole("button", { name: new RegExp(action) }));
    expect(within(panel()).getByRole("button", { name: new RegExp(action) })).toBeDisabled();
    fireEvent.click(tile("Ключ"));
    expect(panel()).toHaveAccessibleName("Ключ");
    expect(within(panel()).getByRole("button", { name: new RegExp(action) })).toBeEnabled();
  });
});

describe("the panel's facts", () => {
  it("writes the game, the type label and the count, with the lowest market price", async () => {
    const api = fakeApi([copy("i1"), copy("i2")], {
      listings: [{ id: "l1", price: 123456 } as MarketItem["listings"][number]],
    });
    show(api);
    fireEvent.click(await screen.findByRole("button", { name: /Медный шлем/ }));
    expect(within(panel()).getByText("Демо · Внешний вид · 2 шт.")).toBeInTheDocument();
    expect(await within(panel()).findByText("1 234,56 ₽")).toBeInTheDocument();
    expect(api.market.item).toHaveBeenCalledWith("d1");
  });

  it("starts the line with the separator for an item without a game, and notes what it cannot do", async () => {
    const api = fakeApi([copy("i1", { game: null, type: "consumable", tradable: false, marketable: false })]);
    show(api);
    fireEvent.click(await screen.findByRole("button", { name: /Медный шлем/ }));
    const side = panel();
    expect(within(side).getByText((_, el) => el?.textContent === " · Расходуемый")).toBeInTheDocument();
    expect(within(side).getByText("Этот предмет нельзя обменивать.")).toBeInTheDocument();
    expect(within(side).getByText("Используется в игре.")).toBeInTheDocument();
    expect(within(side).queryByRole("button", { name: /Открыть на площадке/ })).toBeNull();
    // Nothing to price for an item the market does not trade.
    expect(api.market.item).not.toHaveBeenCalled();
  });

  it("leaves the price line out when the market item fails to load", async () => {
    const api = fakeApi([copy("i1")]);
    api.market.item.mockRejectedValueOnce(new ApiError(500, "error", "Ошибка сервера (500)"));
    show(api);
    fireEvent.click(await screen.findByRole("button", { name: /Медный шлем/ }));
    await waitFor(() => expect(api.market.item).toHaveBeenCalledTimes(1));
    expect(within(panel()).queryByText(/На площадке от/)).toBeNull();
  });

  it("opens the item's market page", async () => {
    show(fakeApi([copy("i1")]));
    fireEvent.click(await screen.findByRole("button", { name: /Медный шлем/ }));
    fireEvent.click(within(panel()).getByRole("button", { name: /Открыть на площадке/ }));
    expect(screen.getByTestId("location").textContent).toBe("/market/item/d1");
  });
});

describe("profile background", () => {
  const background = () => [
    copy("b1", { type: "profile_background", name: "Закат" }),
    copy("b2", { type: "profile_background", name: "Закат" }),
  ];

  it("sets the first copy as the background and then shows it as the current one", async () => {
    const api = fakeApi(background());
    show(api);
    fireEvent.click(await screen.findByRole("button", { name: /Закат/ }));
    fireEvent.click(within(panel()).getByRole("button", { name: /Сделать фоном профиля/ }));
    await waitFor(() =>
      expect(lastToast()).toEqual({ kind: "success", title: "Фон профиля установлен", body: "Закат" }),
    );
    expect(api.inventory.setBackground).toHaveBeenCalledWith("b1");
    expect(AuthStore.getState().user?.profile_background_id).toBe("b1");
    expect(within(panel()).getByRole("button", { name: /Это фон вашего профиля/ })).toBeDisabled();
  });

  it.each([
    ["the background request", "setBackground"],
    ["the profile reload", "me"],
  ])("reports a failure of %s", async (_, step) => {
    const api = fakeApi(background());
    const failure = new ApiError(500, "error", "Сбой");
    if (step === "setBackground") api.inventory.setBackground.mockRejectedValueOnce(failure);
    else api.users.me.mockRejectedValueOnce(failure);
    show(api);
    fireEvent.click(await screen.findByRole("button", { name: /Закат/ }));
    fireEvent.click(within(panel()).getByRole("button", { name: /Сделать фоном профиля/ }));
    await waitFor(() => expect(lastToast()).toEqual({ kind: "error", title: "Не удалось", body: "Сбой" }));
    expect(within(panel()).getByRole("button", { name: /Сделать фоном профиля/ })).toBeEnabled();
  });
});
