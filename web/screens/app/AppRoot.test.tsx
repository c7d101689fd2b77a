import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClient, QueryClientProvider, notifyManager } from "@tanstack/react-query";
import { HashRouter } from "react-router";

import type { ApiClient, Conversation, User } from "../../core/api";
import { GamesStore } from "../../core/games";
import type { InstallProgress } from "../../core/native";
import { AuthStore, SettingsStore, type SessionStatus } from "../../core/session";
import { baseSettings } from "../../core/session/testing";
import type { LauncherUpdate } from "../../core/update";
import { AppRoot } from "./AppRoot";

const mocks = vi.hoisted(() => ({
  inApp: false,
  listenNative: vi.fn(async (_event: string, _handler: unknown) => () => {}),
  invokeNative: vi.fn(async (_command: string) => null as unknown),
  startUpdateTimer: vi.fn(),
  update: null as LauncherUpdate | null,
  useLiveUpdates: vi.fn(),
}));

vi.mock("../../core/nativeBridge", async (original) => {
  const actual = await original<typeof import("../../core/nativeBridge")>();
  return {
    ...actual,
    get inApp() {
      return mocks.inApp;
    },
    listenNative: mocks.listenNative,
    invokeNative: mocks.invokeNative,
  };
});
vi.mock("../../core/update", () => ({
  startUpdateTimer: mocks.startUpdateTimer,
  useLauncherUpdate: () => mocks.update,
}));
vi.mock("../../core/live", () => ({ useLiveUpdates: mocks.useLiveUpdates }));
// Every screen is a stub that names itself, so the route table is checked on its own.
const stubs = vi.hoisted(
  () => (names: string[]) => Object.fromEntries(names.map((name) => [name, () => <div data-screen={name} />])),
);
vi.mock("../settings", () => stubs(["SettingsScreen"]));
vi.mock("../home", () => stubs(["HomeScreen", "LibraryScreen"]));
vi.mock("../game", () => stubs(["GameScreen"]));
vi.mock("../friends", () => stubs(["FriendsScreen"]));
vi.mock("../messages", () => stubs(["MessagesScreen"]));
vi.mock("../news", () => stubs(["NewsScreen", "StreamsScreen"]));
vi.mock("../account", () => stubs(["AccountScreen"]));
vi.mock("../profile", () => stubs(["ProfileScreen"]));
vi.mock("../inventory", () => stubs(["InventoryScreen"]));
vi.mock("../market", () => stubs(["MarketScreen", "MyMarketScreen", "MarketItemScreen"]));
vi.mock("../trades", () => stubs(["TradesScreen", "NewTradeScreen"]));
vi.mock("../wallet", () => ({ ...stubs(["WalletScreen"]), WalletPill: () => null }));
vi.mock("../search", () => ({ GlobalSearch: () => null }));

function fakeApi() {
  return {
    baseUrl: "http://127.0.0.1:8787",
    auth: { providers: vi.fn(async () => ({ providers: [] as string[] })) },
    messages: { conversations: vi.fn(async (): Promise<Partial<Conversation>[]> => []) },
    friends: {
      requests: vi.fn(async () => ({ incoming: [] as unknown[], outgoing: [] as unknown[] })),
      list: vi.fn(async () => []),
    },
    trades: { list: vi.fn(async () => ({ incoming: [] as unknown[], outgoing: [], history: [] })) },
  };
}

const player = {
  id: "u1",
  username: "anna_k",
  display_name: "Анна Ким",
  avatar_url: null,
  email: "anna@example.test",
  email_verified: true,
} as User;

let api: ReturnType<typeof fakeApi>;
let init: ReturnType<typeof vi.fn<() => Promise<void>>>;

beforeEach(() => {
  window.location.hash = "";
  api = fakeApi();
  init = vi.fn(async () => {});
  SettingsStore.setState({ settings: baseSettings });
  AuthStore.setState({ api: api as unknown as ApiClient, init });
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  mocks.inApp = false;
  mocks.update = null;
  AuthStore.setState(AuthStore.getInitialState(), true);
  GamesStore.setState({ progress: {}, progressOrder: [] });
  document.documentElement.classList.remove("lite");
});

// Cache answers reach the components at once instead of on a later tick.
notifyManager.setScheduler((callback) => callback());

function setStatus(status: SessionStatus) {
  act(() => AuthStore.setState({ status, user: status === "authenticated" ? player : null }));
}

function renderRoot(status: SessionStatus = "authenticated", hash = "") {
  if (hash) window.location.hash = hash;
  AuthStore.setState({ status, user: status === "authenticated" ? player : null });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = render(
    <QueryClientProvider client={client}>
      <HashRouter>
        <AppRoot />
      </HashRouter>
    </QueryClientProvider>,
  );
  return { client, ...view };
}

const shownScreen = () => document.querySelector("[data-screen]")?.getAttribute("data-screen") ?? null;
const navItem = (name: string) =>
  within(screen.getByRole("complementary", { name: "Навигация" })).getByRole("link", { name: new RegExp(`^${name}`) });

describe("AppRoot by session status", () => {
  it.each([
    ["loading", ".loading-view", false],
    ["anonymous", ".login", false],
    ["authenticated", ".shell", true],
  ] as const)("%s draws %s inside .pm-app", (status, selector, navigation) => {
    renderRoot(status);
    const app = document.querySelector(".pm-app")!;
    expect(app.querySelector(selector)).not.toBeNull();
    expect(app.querySelectorAll(".titlebar")).toHaveLength(1);
    expect(screen.queryByRole("complementary", { name: "Навигация" }) !== null).toBe(navigation);
    // The toast host sits beside the root element in every state.
    expect(app.nextElementSibling?.className).toBe("toast-host");
  });

  it("starts the session, the return-link listener and the update timer once for the page", async () => {
    renderRoot("loading");
    await act(async () => {});
    for (const status of ["anonymous", "authenticated", "anonymous", "authenticated"] as const) setStatus(status);
    await act(async () => {});
    expect(init).toHaveBeenCalledTimes(1);
    expect(mocks.listenNative.mock.calls.filter(([event]) => event === "deep-link")).toHaveLength(1);
    expect(mocks.startUpdateTimer).toHaveBeenCalled();
  });

  it("a change of status keeps the address for the same player", () => {
    renderRoot("authenticated", "#/library");
    setStatus("anonymous");
    expect(window.location.hash).toBe("#/library");
    setStatus("authenticated");
    expect(shownScreen()).toBe("LibraryScreen");
  });

  it("another player signing in starts on home, not on the previous player's page", () => {
    renderRoot("authenticated", "#/library");
    setStatus("anonymous");
    act(() => AuthStore.setState({ status: "authenticated", user: { ...player, id: "other", username: "other" } }));
    expect(window.location.hash).toBe("#/");
  });

  it("mounts the live updates only with the shell", () => {
    renderRoot("anonymous");
    expect(mocks.useLiveUpdates).not.toHaveBeenCalled();
    setStatus("authenticated");
    expect(mocks.useLiveUpdates).toHaveBeenCalled();
  });

  it("puts lite on the document root while effects are off", () => {
    SettingsStore.setState({ settings: null });
    renderRoot("loading");
    const lite = () => document.documentElement.classList.contains("lite");
    expect(lite()).toBe(false);
    act(() => SettingsStore.setState({ settings: { ...baseSettings, effects: false } }));
    expect(lite()).toBe(true);
    act(() => SettingsStore.setState({ settings: { ...baseSettings, effects: true } }));
    expect(lite()).toBe(false);
  });
});

describe("TitleBar", () => {
  it("in the browser preview has no window buttons", () => {
    renderRoot("loading");
    expect(screen.queryByRole("button", { name: "Закрыть" })).toBeNull();
    expect(document.querySelector(".win-buttons")?.children).toHaveLength(0);
  });

  it("while loading, in the app: window buttons and drag regions", async () => {
    mocks.inApp = true;
    renderRoot("loading");
    const bar = document.querySelector("header.titlebar")!;
    expect(bar.getAttribute("data-pelmoran-drag-region")).toBe("");
    expect(bar.querySelector(".titlebar-brand")!.getAttribute("data-pelmoran-drag-region")).toBe("deep");
    expect(bar.querySelector(".titlebar-middle")!.children).toHaveLength(0);

    for (const [name, command] of [
      ["Свернуть", "plugin:window|minimize"],
      ["Развернуть", "plugin:window|toggle_maximize"],
      ["Закрыть", "plugin:window|close"],
    ]) {
      await userEvent.click(screen.getByRole("button", { name }));
      await vi.waitFor(() => expect(mocks.invokeNative).toHaveBeenLastCalledWith(command));
    }
  });

  it("after ✕ or a hidden page the buttons drop their hover until the pointer moves", async () => {
    mocks.inApp = true;
    renderRoot("loading");
    const buttons = document.querySelector(".win-buttons")!;
    const away = () => buttons.hasAttribute("data-pointer-away");
    expect(away()).toBe(false);
    await userEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    expect(away()).toBe(true);
    act(() => void document.dispatchEvent(new Event("pointermove")));
    expect(away()).toBe(false);

    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    visibility.mockRestore();
    expect(away()).toBe(true);
    act(() => void document.dispatchEvent(new Event("pointermove")));
    expect(away()).toBe(false);
  });

  it("a failed window operation reports nothing", async () => {
    mocks.inApp = true;
    mocks.invokeNative.mockRejectedValueOnce("Command plugin:window|close not allowed by ACL");
    renderRoot("loading");
    await userEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    await vi.waitFor(() => expect(mocks.invokeNative).toHaveBeenCalled());
    expect(document.querySelector(".toast")).toBeNull();
  });
});

describe("routes", () => {
  it.each([
    ["", "HomeScreen"],
    ["#/library", "LibraryScreen"],
    ["#/games/moth-lantern", "GameScreen"],
    ["#/messages/u2", "MessagesScreen"],
    ["#/news/patch-1-4", "NewsScreen"],
    ["#/settings", "SettingsScreen"],
    ["#/u/anna_k", "ProfileScreen"],
    ["#/u/boris/inventory", "InventoryScreen"],
    ["#/market/my", "MyMarketScreen"],
    ["#/market/item/42", "MarketItemScreen"],
    ["#/trades/new/boris", "NewTradeScreen"],
    ["#/wallet", "WalletScreen"],
  ])("%j shows %s", (hash, name) => {
    renderRoot("authenticated", hash);
    expect(shownScreen()).toBe(name);
  });

  it.each(["#/nowhere", "#/library/extra", "#/games", "#/market/item/1/2"])(
    "%s is replaced by / without a new history entry",
    (hash) => {
      window.location.hash = hash;
      const entries = window.history.length;
      renderRoot("authenticated");
      expect(window.location.hash).toBe("#/");
      expect(window.history.length).toBe(entries);
      expect(shownScreen()).toBe("HomeScreen");
    },
  );
});

describe("sidebar", () => {
  it.each([
    ["#/", ["Магазин"]],
    ["#/market/item/7", ["Торговая площадка"]],
    ["#/market/my", ["Торговая площадка"]],
    ["#/messages/u2", ["Сообщения"]],
    ["#/trades/new", ["Обмены"]],
    ["#/u/boris/inventory", []],
    ["#/games/moth-lantern", []],
  ])("on %s the active items are %j", (hash, active) => {
    renderRoot("authenticated", hash);
    const links = within(screen.getByRole("complementary", { name: "Навигация" })).getAllByRole("link");
    expect(links.filter((a) => a.classList.contains("active")).map((a) => a.textContent)).toEqual(active);
  });

  it("counts unread messages, incoming requests and offers; 0 shows no badge", async () => {
    api.messages.conversations.mockResolvedValue([{ unread: 100 }, { unread: 0 }, { unread: 50 }]);
    api.friends.requests.mockResolvedValue({ incoming: [{}, {}], outgoing: [{}] });
    renderRoot("authenticated");
    const badge = await screen.findByLabelText("150 новых");
    expect(badge.textContent).toBe("99+");
    expect(navItem("Сообщения").contains(badge)).toBe(true);
    expect(navItem("Друзья").querySelector(".nav-count")?.textContent).toBe("2");
    expect(navItem("Обмены").querySelector(".nav-count")).toBeNull();
    expect(api.friends.list).toHaveBeenCalled();
  });

  it("a failed badge query shows no badge and no message", async () => {
    api.messages.conversations.mockRejectedValue(new Error("offline"));
    const { client } = renderRoot("authenticated");
    await vi.waitFor(() => expect(client.getQueryState(["conversations"])?.status).toBe("error"));
    expect(navItem("Сообщения").querySelector(".nav-count")).toBeNull();
    expect(document.querySelector(".toast")).toBeNull();
  });

  it("the player's chip opens the own profile", async () => {
    renderRoot("authenticated", "#/library");
    const chip = screen.getByRole("button", { name: /Анна Ким/ });
    expect(chip.getAttribute("data-tip")).toBe("Мой профиль");
    expect(chip.textContent).toContain("@anna_k");
    await userEvent.click(chip);
    expect(window.location.hash).toBe("#/u/anna_k");
    expect(shownScreen()).toBe("ProfileScreen");
  });
});

describe("PageContainer", () => {
  it("remakes the screen block only when the first path segment changes", async () => {
    renderRoot("authenticated", "#/market");
    const block = () => document.querySelector("main.content > .page-enter");
    const first = block();
    act(() => {
      window.history.pushState(null, "", "#/market/my");
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    expect(shownScreen()).toBe("MyMarketScreen");
    expect(block()).toBe(first);
    await userEvent.click(navItem("Инвентарь"));
    expect(shownScreen()).toBe("InventoryScreen");
    expect(block()).not.toBe(first);
  });

  it("puts the verification banner first for an unverified player", () => {
    renderRoot("authenticated");
    act(() => AuthStore.setState({ user: { ...player, email_verified: false } }));
    const main = document.querySelector("main.content")!;
    expect(main.firstElementChild?.textContent).toContain("Подтвердите почту anna@example.test");
  });
});

function progress(changes: Partial<InstallProgress>): InstallProgress {
  return {
    phase: "downloading",
    checked_files: 0,
    total_files: 0,
    downloaded_bytes: 0,
    download_total_bytes: 0,
    bytes_per_sec: 0,
    ...changes,
  };
}

describe("DownloadWidget", () => {
  const box = () => document.querySelector(".download-box");

  it("shows the install that reported first, then moves to the next", () => {
    renderRoot("authenticated");
    expect(box()).toBeNull();
    act(() =>
      GamesStore.setState({
        // A number-like slug that reported later still comes second.
        progress: {
          "moth-lantern": progress({
            downloaded_bytes: 512 * 1024 ** 2,
            download_total_bytes: 2 * 1024 ** 3,
            bytes_per_sec: 3 * 1024 ** 2,
          }),
          "2048": progress({ phase: "checking", checked_files: 1, total_files: 4 }),
        },
        progressOrder: ["moth-lantern", "2048"],
      }),
    );
    expect(box()!.textContent).toContain("moth-lantern");
    expect(box()!.textContent).toContain("25%");
    expect(box()!.textContent).toContain("512 МБ из 2.0 ГБ · 3.0 МБ/с");

    act(() =>
      GamesStore.setState({
        progress: { "2048": progress({ phase: "checking", checked_files: 1, total_files: 4 }) },
        progressOrder: ["2048"],
      }),
    );
    expect(box()!.textContent).toContain("2048");
    expect(box()!.textContent).toContain("25%");
    expect(box()!.textContent).not.toContain(" из ");
  });

  it.each([
    [
      "downloading",
      progress({ downloaded_bytes: 1, download_total_bytes: 3, checked_files: 9, total_files: 10 }),
      "33%",
    ],
    ["downloading, total unknown", progress({ checked_files: 9, total_files: 10 }), "90%"],
    [
      "finalizing",
      progress({ phase: "finalizing", downloaded_bytes: 1, download_total_bytes: 3, checked_files: 2, total_files: 2 }),
      "100%",
    ],
    ["checking an empty build", progress({ phase: "checking" }), "0%"],
  ])("%s shows %s", (_name, p, percent) => {
    GamesStore.setState({ progress: { demo: p }, progressOrder: ["demo"] });
    renderRoot("authenticated");
    expect(box()!.querySelector(".faint")!.textContent).toBe(percent);
  });

  it("a finished install leaves no box", () => {
    GamesStore.setState({ progress: { demo: progress({ phase: "done" }) }, progressOrder: ["demo"] });
    renderRoot("authenticated");
    expect(box()).toBeNull();
  });
});

describe("LauncherUpdateBanner", () => {
  const installNow = vi.fn(async () => {});
  it.each([
    [{ phase: "downloading", progress: null }, "Скачиваем лаунчер 1.2.0"],
    [{ phase: "downloading", progress: 0.426 }, "Скачиваем лаунчер 1.2.0 · 43%"],
    [{ phase: "ready", progress: 1 }, "Лаунчер 1.2.0 установится, когда закончатся загрузки и играОбновить сейчас"],
    [{ phase: "installing", progress: 1 }, "Устанавливаем лаунчер 1.2.0…"],
  ] as const)("%j", (state, text) => {
    mocks.update = { version: "1.2.0", installNow, ...state };
    renderRoot("authenticated");
    expect(document.querySelector(".update-banner")!.textContent).toBe(text);
  });

  it("Обновить сейчас installs at once", async () => {
    mocks.update = { version: "1.2.0", phase: "ready", progress: 1, installNow };
    renderRoot("authenticated");
    await userEvent.click(screen.getByRole("button", { name: "Обновить сейчас" }));
    expect(installNow).toHaveBeenCalledTimes(1);
  });
});
