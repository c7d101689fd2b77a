import type { QueryKey } from "@tanstack/react-query";
import { cleanup, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { ApiClient } from "../api/ApiClient";
import type { Friend, Message, Presence, User } from "../api/records";
import { threadKept } from "../queries/messages";
import { queryClient } from "../queryClient";
import { AuthStore, SettingsStore, platformId, updateTarget } from "../session";
import { ConnectionStore } from "../connectionStore";
import { FakeWebSocket } from "./testing";
import { useLiveUpdates } from "./useLiveUpdates";

const m = vi.hoisted(() => ({
  toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), withIcon: vi.fn() }),
  showPopup: vi.fn(),
  listenGameEvents: vi.fn(),
  queueGameUpdates: vi.fn(async () => {}),
  runGameUpdates: vi.fn(async () => {}),
  refreshInstalled: vi.fn(async () => {}),
  checkLauncherUpdate: vi.fn(async () => {}),
  syncSdkRuntimeQuietly: vi.fn(),
}));

vi.mock("../../ui/toast", () => ({ toast: m.toast }));
vi.mock("../popup", () => ({ showPopup: m.showPopup }));
vi.mock("../update", () => ({
  checkLauncherUpdate: m.checkLauncherUpdate,
  syncSdkRuntimeQuietly: m.syncSdkRuntimeQuietly,
}));
vi.mock("../games", () => ({
  GamesStore: { getState: () => ({ refreshInstalled: m.refreshInstalled }) },
  listenGameEvents: m.listenGameEvents,
  queueGameUpdates: m.queueGameUpdates,
  runGameUpdates: m.runGameUpdates,
}));

const me = { id: "u1", username: "alice", display_name: "Alice" } as User;
const carol = {
  id: "u2",
  username: "carol",
  display_name: "Carol",
  avatar_url: "http://127.0.0.1:8787/media/carol.png",
};
const otherPlatform = platformId === "windows-x64" ? "linux-x64" : "windows-x64";

function fakeApi(baseUrl = "http://127.0.0.1:8787/") {
  return {
    baseUrl: baseUrl.replace(/\/$/, ""),
    opts: { getToken: () => "tok-1" },
    refreshToken: vi.fn(async () => "tok-2"),
  } as unknown as ApiClient & { refreshToken: ReturnType<typeof vi.fn> };
}

let focused = true;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(Math, "random").mockReturnValue(0);
  FakeWebSocket.reset();
  vi.stubGlobal("WebSocket", FakeWebSocket);
  focused = true;
  Object.defineProperty(document, "hidden", { configurable: true, get: () => !focused });
  vi.spyOn(document, "hasFocus").mockImplementation(() => focused);
  AuthStore.setState({ user: me, api: fakeApi(), status: "authenticated" });
  SettingsStore.setState({ settings: { notifications: true } as never });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.clearAllMocks();
  queryClient.clear();
  ConnectionStore.setState({ connected: false });
});

const settle = () => vi.advanceTimersByTimeAsync(0);

async function mountAt(path = "/") {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <MemoryRouter initialEntries={[path]}>{children}</MemoryRouter>
  );
  const view = renderHook(() => useLiveUpdates(), { wrapper });
  await settle();
  return view;
}

async function signedIn(path = "/") {
  const view = await mountAt(path);
  const ws = FakeWebSocket.latest();
  ws.open();
  ws.receive({ type: "ready" });
  await settle();
  const push = async (message: object) => {
    ws.receive(message);
    await settle();
  };
  return { view, ws, push };
}

function seed(keys: QueryKey[]) {
  for (const key of keys) queryClient.setQueryData(key, []);
}

function stale(keys: QueryKey[]): string[] {
  return keys.filter((key) => queryClient.getQueryState(key)?.isInvalidated).map((key) => key.join("/"));
}

describe("a refused token", () => {
  it.each(["token_expired", "invalid_token", "session_revoked"])(
    "after %s the next connection signs in with a refreshed token, once",
    async (error) => {
      const { ws } = await signedIn();
      const api = AuthStore.getState().api as ApiClient & { refreshToken: ReturnType<typeof vi.fn> };
      ws.receive({ type: "error", error });
      ws.close();
      await vi.advanceTimersByTimeAsync(1000);
      const second = FakeWebSocket.latest();
      expect(second).not.toBe(ws);
      second.open();
      await settle();
      expect(api.refreshToken).toHaveBeenCalledTimes(1);
      expect(second.messages()[0]).toMatchObject({ token: "tok-2" });

      // A plain drop later goes back to the token held in memory.
      second.close();
      await vi.advanceTimersByTimeAsync(2000); // the back-off has grown: no "ready" came
      const third = FakeWebSocket.latest();
      expect(third).not.toBe(second);
      third.open();
      await settle();
      expect(api.refreshToken).toHaveBeenCalledTimes(1);
      expect(third.messages()[0]).toMatchObject({ token: "tok-1" });
    },
  );

  it("another error changes nothing", async () => {
    const { ws } = await signedIn();
    const api = AuthStore.getState().api as ApiClient & { refreshToken: ReturnType<typeof vi.fn> };
    ws.receive({ type: "error", error: "rate_limited" });
    ws.close();
    await vi.advanceTimersByTimeAsync(1000);
    FakeWebSocket.latest().open();
    await settle();
    expect(api.refreshToken).not.toHaveBeenCalled();
  });
});

describe("mounting and the socket's life", () => {
  it("starts the game listeners and reads the installed games; a game exit refreshes its page and runs the queue", async () => {
    await mountAt();
    expect(m.listenGameEvents).toHaveBeenCalledTimes(1);
    expect(m.refreshInstalled).toHaveBeenCalledTimes(1);

    seed([
      ["game", "moth-lantern"],
      ["game", "pelmoran-demo"],
    ]);
    const onGameExit = m.listenGameEvents.mock.calls[0][0] as (slug: string, seconds: number) => void;
    onGameExit("moth-lantern", 120);
    expect(
      stale([
        ["game", "moth-lantern"],
        ["game", "pelmoran-demo"],
      ]),
    ).toEqual(["game/moth-lantern"]);
    expect(m.runGameUpdates).toHaveBeenCalledTimes(1);
  });

  it("signs in with the client's token; the first ready keeps the cache, a ready after a drop invalidates all", async () => {
    seed([["wallet"], ["friends"]]);
    const { ws } = await signedIn();
    expect(ws.url).toBe("ws://127.0.0.1:8787/v1/ws");
    expect(ws.messages()[0]).toEqual({ type: "auth", token: "tok-1", client: "launcher" });
    expect(ConnectionStore.getState().connected).toBe(true);
    expect(stale([["wallet"], ["friends"]])).toEqual([]);
    expect(m.queueGameUpdates).toHaveBeenCalledWith();
    expect(m.checkLauncherUpdate).toHaveBeenCalledWith(false);
    expect(m.syncSdkRuntimeQuietly).toHaveBeenCalledTimes(1);

    ws.drop();
    expect(ConnectionStore.getState().connected).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    const again = FakeWebSocket.latest();
    expect(again).not.toBe(ws);
    again.open();
    again.receive({ type: "ready" });
    await settle();

    expect(ConnectionStore.getState().connected).toBe(true);
    expect(stale([["wallet"], ["friends"]])).toEqual(["wallet", "friends"]);
    expect(m.queueGameUpdates).toHaveBeenCalledTimes(2);
    expect(m.checkLauncherUpdate).toHaveBeenCalledTimes(2);
    expect(m.syncSdkRuntimeQuietly).toHaveBeenCalledTimes(2);
  });

  it("asks the shared refresh for a token when the client holds none", async () => {
    const api = fakeApi();
    (api.opts as { getToken: () => string | null }).getToken = () => null;
    AuthStore.setState({ api });
    await mountAt();
    FakeWebSocket.latest().open();
    expect(api.refreshToken).toHaveBeenCalledTimes(1);
    expect(FakeWebSocket.latest().messages()[0]).toMatchObject({ type: "auth", token: "tok-2" });
  });

  it("makes a new socket for a new player or client, and none without a player", async () => {
    AuthStore.setState({ user: null });
    const view = await mountAt();
    expect(FakeWebSocket.instances).toHaveLength(0);

    AuthStore.setState({ user: me });
    await settle();
    const first = FakeWebSocket.latest();
    first.open();
    first.receive({ type: "ready" });
    // The same player with new details keeps the socket.
    AuthStore.setState({ user: { ...me, display_name: "Alice B." } });
    await settle();
    expect(FakeWebSocket.instances).toHaveLength(1);

    AuthStore.setState({ api: fakeApi("https://api.example.test") });
    await settle();
    expect(first.closeCalls).toBe(1);
    expect(ConnectionStore.getState().connected).toBe(false);
    const second = FakeWebSocket.latest();
    expect(second.url).toBe("wss://api.example.test/v1/ws");
    second.open();
    second.receive({ type: "ready" });
    await settle();
    // The first ready of a new socket invalidates nothing either.
    expect(ConnectionStore.getState().connected).toBe(true);

    seed([["wallet"]]);
    view.unmount();
    expect(second.closeCalls).toBe(1);
    expect(ConnectionStore.getState().connected).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(FakeWebSocket.instances).toHaveLength(2);
    expect(stale([["wallet"]])).toEqual([]);
  });
});

describe("invalidating messages", () => {
  const keys: QueryKey[] = [
    ["game", "moth-lantern"],
    ["game", "pelmoran-demo"],
    ["library"],
    ["games"],
    ["sessions"],
    ["friends"],
    ["friend-requests"],
    ["messages", "u2"],
    ["messages", "u3"],
    ["inventory"],
    ["inventory", "user", "bob"],
    ["wallet"],
  ];

  it.each<[string, object, string[]]>([
    ["invalidate ['game']", { type: "invalidate", keys: [["game"]] }, ["game/moth-lantern", "game/pelmoran-demo"]],
    ["invalidate ['inventory']", { type: "invalidate", keys: [["inventory"]] }, ["inventory", "inventory/user/bob"]],
    ["messages_read", { type: "messages_read", by: "u2" }, ["messages/u2"]],
    ["friend_request", { type: "friend_request", from: carol }, ["friend-requests"]],
    ["friend_accepted", { type: "friend_accepted", user: carol }, ["friends", "friend-requests"]],
    ["friend_removed", { type: "friend_removed" }, ["friends"]],
    ["build_published", { type: "build_published", slug: "moth-lantern" }, ["game/moth-lantern", "library"]],
    ["achievement", { type: "achievement", title: "Первый шаг" }, ["game/moth-lantern", "game/pelmoran-demo"]],
    ["an unknown type", { type: "something_new", keys: [["wallet"]] }, []],
  ])("%s", async (_case, message, expected) => {
    const { push } = await signedIn();
    seed(keys);
    await push(message);
    expect(stale(keys)).toEqual(expected);
  });

  it("refreshes the token set on 'account' and invalidates the account's keys once that has finished", async () => {
    let finish: (token: string | null) => void = () => {};
    const api = fakeApi();
    api.refreshToken.mockImplementation(() => new Promise<string | null>((resolve) => (finish = resolve)));
    AuthStore.setState({ api });
    const { push } = await signedIn();
    seed(keys);

    await push({ type: "account" });
    expect(api.refreshToken).toHaveBeenCalledTimes(1);
    expect(stale(keys)).toEqual([]);
    finish("tok-3");
    await settle();
    expect(stale(keys)).toEqual(["game/moth-lantern", "game/pelmoran-demo", "library", "games", "sessions"]);
  });
});

describe("releases", () => {
  it.each<[string, unknown, boolean]>([
    ["missing", undefined, true],
    ["empty", "", true],
    ["this platform", platformId, true],
    ["the other platform", otherPlatform, false],
  ])("build_published with the platform %s queues an update: %s", async (_case, platform, queued) => {
    const { push } = await signedIn();
    m.queueGameUpdates.mockClear();
    await push({ type: "build_published", slug: "moth-lantern", platform });
    expect(m.queueGameUpdates.mock.calls).toEqual(queued ? [["moth-lantern"]] : []);
  });

  it.each<[unknown, boolean]>([
    [updateTarget, true],
    [`${updateTarget}-deb`, true],
    [`${updateTarget}-rpm`, false],
    [updateTarget === "windows-x86_64" ? "linux-x86_64" : "windows-x86_64", false],
    [undefined, false],
  ])("app_release for %s checks the launcher: %s", async (target, checks) => {
    const { push } = await signedIn();
    m.checkLauncherUpdate.mockClear();
    await push({ type: "app_release", target });
    expect(m.checkLauncherUpdate.mock.calls).toEqual(checks ? [[false]] : []);
  });

  it("syncs the SDK runtime on sdk_runtime", async () => {
    const { push } = await signedIn();
    m.syncSdkRuntimeQuietly.mockClear();
    await push({ type: "sdk_runtime" });
    expect(m.syncSdkRuntimeQuietly).toHaveBeenCalledTimes(1);
  });
});

describe("presence", () => {
  const online: Presence = { status: "online" };
  const away: Presence = { status: "away" };
  const moth: Presence = { status: "in_game", game: "moth-lantern", game_title: "Moth Lantern" };
  const demo: Presence = { status: "in_game", game: "pelmoran-demo" };

  it.each<[string, Presence | null, Presence | null, object | null]>([
    ["offline to away", null, away, { title: "Carol", body: "теперь в сети", kind: "online" }],
    ["online to in_game", online, moth, { title: "Carol", body: "Moth Lantern", kind: "game" }],
    ["one game to another", moth, demo, { title: "Carol", body: "pelmoran-demo", kind: "game" }],
    ["offline to a game without names", null, { status: "in_game" }, { title: "Carol", body: "игру", kind: "game" }],
    ["in_game to online", moth, online, null],
    ["online to away", online, away, null],
    ["staying in the same game", moth, { ...moth, details: "Уровень 2" }, null],
    ["going offline", online, null, null],
  ])("%s", async (_case, before, after, card) => {
    focused = false;
    const { push } = await signedIn();
    queryClient.setQueryData<Friend[]>(
      ["friends"],
      [
        { ...carol, presence: before },
        { ...carol, id: "u3" },
      ],
    );
    await push({ type: "presence", user_id: "u2", presence: after });

    const list = queryClient.getQueryData<Friend[]>(["friends"])!;
    expect(list[0].presence).toEqual(after);
    expect(list[1].presence).toBeUndefined();
    expect(m.showPopup.mock.calls).toEqual(card ? [[{ ...card, avatar_url: carol.avatar_url }]] : []);
  });

  it("changes nothing for a player who is not a cached friend", async () => {
    const { push } = await signedIn();
    await push({ type: "presence", user_id: "u2", presence: moth });
    expect(queryClient.getQueryData(["friends"])).toBeUndefined();

    const friends: Friend[] = [{ ...carol, id: "u3" }];
    queryClient.setQueryData(["friends"], friends);
    await push({ type: "presence", user_id: "u2", presence: moth });
    expect(queryClient.getQueryData(["friends"])).toBe(friends);
    expect(m.showPopup).not.toHaveBeenCalled();
  });
});

describe("chat messages", () => {
  const chat = (id: string, from: string, to: string, body = "Привет!"): Message =>
    ({ id, sender_id: from, recipient_id: to, body, created_at: "2025-01-01T00:00:00Z" }) as Message;

  it.each<[string, string, boolean, "toast" | "popup" | null]>([
    ["its thread open in a focused window", "/messages/u2", true, null],
    ["its thread open in a background window", "/messages/u2", false, "popup"],
    ["another screen in a focused window", "/messages/u3", true, "toast"],
    ["another screen in a background window", "/", false, "popup"],
  ])("from a friend with %s", async (_case, path, isFocused, notice) => {
    const { push } = await signedIn(path);
    queryClient.setQueryData(["messages", "u2"], [chat("m1", "u2", "u1")]);
    seed([["conversations"]]);
    focused = isFocused;

    await push({ type: "message", message: chat("m2", "u2", "u1"), from: carol });
    expect(queryClient.getQueryData<Message[]>(["messages", "u2"])!.map((x) => x.id)).toEqual(["m1", "m2"]);
    expect(stale([["conversations"]])).toEqual(["conversations"]);
    expect(m.toast.mock.calls).toEqual(notice === "toast" ? [["Carol", "Привет!"]] : []);
    expect(m.showPopup.mock.calls).toEqual(
      notice === "popup" ? [[{ title: "Carol", body: "Привет!", avatar_url: carol.avatar_url, kind: "message" }]] : [],
    );
  });

  it("files the player's own message under the recipient, once, and shows no notice without a sender", async () => {
    const { push } = await signedIn();
    queryClient.setQueryData(["messages", "u2"], [chat("m1", "u2", "u1")]);
    await push({ type: "message", message: chat("m2", "u1", "u2") });
    await push({ type: "message", message: chat("m2", "u1", "u2") });
    expect(queryClient.getQueryData<Message[]>(["messages", "u2"])!.map((x) => x.id)).toEqual(["m1", "m2"]);
    expect(queryClient.getQueryData(["messages", "u1"])).toBeUndefined();
    expect(m.toast).not.toHaveBeenCalled();
    expect(m.showPopup).not.toHaveBeenCalled();
  });

  // A thread that is never fetched again (open, or fresh from message to message) must not grow
  // without end; a page longer than the bound keeps its length.
  it.each([
    ["a page of 50", 50, threadKept],
    ["a page longer than the bound", threadKept + 50, threadKept + 50],
  ])("keeps a thread that started as %s bounded, the newest last", async (_case, page, kept) => {
    const { push } = await signedIn("/messages/u2");
    queryClient.setQueryData(
      ["messages", "u2"],
      Array.from({ length: page }, (_, i) => chat(`old${i}`, "u2", "u1")),
    );
    for (let i = 0; i < threadKept + 100; i += 1) {
      await push({ type: "message", message: chat(`new${i}`, i % 2 ? "u1" : "u2", i % 2 ? "u2" : "u1") });
    }
    const ids = queryClient.getQueryData<Message[]>(["messages", "u2"])!.map((x) => x.id);
    expect(ids).toHaveLength(kept);
    expect(ids.at(-1)).toBe(`new${threadKept + 99}`);
    expect(ids.filter((id) => id.startsWith("new"))).toHaveLength(Math.min(kept, threadKept + 100));
  });

  it("shows the first 120 characters of a long message", async () => {
    const { push } = await signedIn();
    const body = "🙂".repeat(100) + "ж".repeat(100);
    await push({ type: "message", message: chat("m9", "u2", "u1", body), from: carol });
    expect(m.toast).toHaveBeenCalledWith("Carol", "🙂".repeat(100) + "ж".repeat(20));
  });
});

describe("notices", () => {
  it.each<[string, boolean, "info" | "success" | "trade" | "message" | "item"]>([
    ["item_sold", true, "success"],
    ["trade_accepted", true, "success"],
    ["trade_offer", true, "info"],
    ["trade_offer", false, "trade"],
    ["trade_accepted", false, "trade"],
    ["comment", false, "message"],
    ["item_sold", false, "item"],
  ])("notify of kind %s with focus %s", async (kind, isFocused, shown) => {
    const { push } = await signedIn();
    focused = isFocused;
    await push({ type: "notify", title: "Продано", body: "Крылья моли", kind });
    const shownAs = (wanted: typeof shown) => (shown === wanted ? [["Продано", "Крылья моли"]] : []);
    expect(m.toast.success.mock.calls).toEqual(shownAs("success"));
    expect(m.toast.mock.calls).toEqual(shownAs("info"));
    expect(m.showPopup.mock.calls).toEqual(isFocused ? [] : [[{ title: "Продано", body: "Крылья моли", kind: shown }]]);
  });

  it("words friend notices", async () => {
    const { push } = await signedIn();
    await push({ type: "friend_request", from: carol });
    await push({ type: "friend_accepted", user: carol });
    await push({ type: "achievement", title: "Первый шаг" });
    expect(m.toast).toHaveBeenCalledWith("Заявка в друзья", "Carol хочет добавить вас в друзья");
    expect(m.toast.success.mock.calls).toEqual([
      ["Новый друг", "Carol принял(а) заявку"],
      ["Достижение получено!", "Первый шаг"],
    ]);
  });

  it("stays silent with notifications off, except for an achievement", async () => {
    SettingsStore.setState({ settings: { notifications: false } as never });
    const { push } = await signedIn();
    queryClient.setQueryData<Friend[]>(["friends"], [{ ...carol, presence: null }]);
    for (const isFocused of [true, false]) {
      focused = isFocused;
      await push({ type: "notify", title: "Продано", body: "Крылья моли", kind: "item_sold" });
      await push({ type: "friend_request", from: carol });
      await push({ type: "friend_accepted", user: carol });
      await push({ type: "message", message: chat2(), from: carol });
      await push({ type: "presence", user_id: "u2", presence: { status: "online" } });
    }
    expect(m.toast).not.toHaveBeenCalled();
    expect(m.toast.success).not.toHaveBeenCalled();
    expect(m.showPopup).not.toHaveBeenCalled();

    await push({ type: "achievement", title: "Первый шаг" });
    expect(m.toast.success).toHaveBeenCalledWith("Достижение получено!", "Первый шаг");
  });

  it("counts missing settings as notifications on", async () => {
    SettingsStore.setState({ settings: null });
    const { push } = await signedIn();
    await push({ type: "friend_request", from: carol });
    expect(m.toast).toHaveBeenCalledTimes(1);
  });
});

function chat2(): Message {
  return {
    id: "m5",
    sender_id: "u2",
    recipient_id: "u1",
    body: "Привет!",
    created_at: "2025-01-01T00:00:00Z",
  } as Message;
}

describe("a frame of the wrong shape", () => {
  const keys: QueryKey[] = [
    ["game", "moth-lantern"],
    ["library"],
    ["friends"],
    ["friend-requests"],
    ["messages", "u2"],
    ["conversations"],
    ["wallet"],
  ];
  const thread = [
    { id: "m1", sender_id: "u2", recipient_id: "u1", body: "Привет!", created_at: "2025-01-01T00:00:00Z" },
  ];
  const friends = [{ ...carol, presence: null }];
  const good = thread[0];

  it.each<[string, object]>([
    ["invalidate with keys not a list", { type: "invalidate", keys: "wallet" }],
    ["messages_read by a number", { type: "messages_read", by: 7 }],
    [
      "friend_request from a nameless player",
      { type: "friend_request", from: { ...carol, display_name: { text: "Carol" } } },
    ],
    ["friend_accepted without the player", { type: "friend_accepted", user: null }],
    ["build_published with a numeric slug", { type: "build_published", slug: 5 }],
    ["app_release with a list as target", { type: "app_release", target: [updateTarget] }],
    ["achievement with an object title", { type: "achievement", title: { ru: "Первый шаг" } }],
    [
      "message whose body is an object",
      { type: "message", message: { ...good, id: "m2", body: { text: "hi" } }, from: carol },
    ],
    [
      "message without its sender",
      { type: "message", message: { ...good, id: "m2", sender_id: undefined }, from: carol },
    ],
    ["message from a player without a name", { type: "message", message: { ...good, id: "m2" }, from: { id: "u2" } }],
    ["presence of an unknown form", { type: "presence", user_id: "u2", presence: { status: 5 } }],
    ["notify with a numeric title", { type: "notify", title: 5, body: "Крылья моли", kind: "item_sold" }],
  ])("%s is dropped", async (_case, frame) => {
    const { push } = await signedIn();
    seed(keys);
    queryClient.setQueryData(["messages", "u2"], thread);
    queryClient.setQueryData(["friends"], friends);
    focused = false;

    await push(frame);
    expect(stale(keys)).toEqual([]);
    expect(queryClient.getQueryData(["messages", "u2"])).toEqual(thread);
    expect(queryClient.getQueryData(["friends"])).toEqual(friends);
    expect(m.toast).not.toHaveBeenCalled();
    expect(m.toast.success).not.toHaveBeenCalled();
    expect(m.showPopup).not.toHaveBeenCalled();
    expect(m.checkLauncherUpdate).toHaveBeenCalledTimes(1); // the "ready" one
  });

  it("leaves the socket reading: the next well-formed frame is handled", async () => {
    const { push } = await signedIn();
    queryClient.setQueryData(["messages", "u2"], thread);
    await push({ type: "message", message: { ...good, id: "m2", body: { text: "hi" } }, from: carol });
    await push({ type: "message", message: { ...good, id: "m3" }, from: carol });
    expect(queryClient.getQueryData<Message[]>(["messages", "u2"])!.map((x) => x.id)).toEqual(["m1", "m3"]);
  });
});
