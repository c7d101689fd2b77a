import { createHash } from "node:crypto";
import { afterEach, describe, expect, it, vi } from "vitest";

import { ApiError } from "../api/ApiError";
import { RefreshOvertaken, createAuthStore, noBrowserSignInText } from "./authStore";
import type { AuthState } from "./authStore";
import { createSettingsStore } from "./settingsStore";
import { baseSettings, fakeClientFactory, fakeNative, fakeServer, tokens, user } from "./testing";
import type { SettingsWithLibrary } from "../native";

// The real client is not under test here.
vi.mock("../api/ApiClient", () => ({ ApiClient: class {} }));

function setup(options: { token?: string; settings?: SettingsWithLibrary } = {}) {
  const server = fakeServer();
  const { makeClient, built } = fakeClientFactory(server);
  const fake = fakeNative(options);
  const settings = createSettingsStore({ native: fake.native });
  const store = createAuthStore({ makeClient, native: fake.native, settings });
  const updates: AuthState[] = [];
  store.subscribe((state) => updates.push(state));
  return { store, settings, server, built, updates, ...fake };
}

const refused = new ApiError(401, "invalid_token", "Сессия истекла");
const offline = new ApiError(0, "network", "Нет соединения с сервером. Проверьте интернет.");

afterEach(() => vi.restoreAllMocks());

describe("start-up", () => {
  it("without a stored token turns anonymous without asking the platform", async () => {
    const { store, settings, server, calls, updates, built } = setup();
    expect(store.getState().status).toBe("loading");
    expect(built[0].baseUrl).toBe("http://127.0.0.1:8000");

    await store.getState().init();

    expect(calls).toEqual(["get_settings", "device_id", "secret_get refresh_token", "system_login_code"]);
    for (const call of Object.values(server)) expect(call).not.toHaveBeenCalled();
    const state = store.getState();
    expect(state).toMatchObject({ status: "anonymous", user: null, accessToken: null });
    expect(settings.getState().settings).toEqual(baseSettings);
    expect(state.deviceId).toBe("dev-0123456789abcdef0123456789abcdef");
    expect(state.api.opts).toMatchObject({
      baseUrl: baseSettings.api_url,
      client: "launcher",
      platform: "windows-x64",
    });
    // device id and client arrive in one update, the status in the next; the loaded settings
    // build no second client
    expect(updates.map((u) => u.status)).toEqual(["loading", "anonymous"]);
    expect(updates[0].api).toBe(state.api);
    expect(built).toHaveLength(2);
  });

  it.each([
    ["refused by the platform", refused],
    ["no connection", offline],
  ])("with a stored token %s forgets it, and the next start begins signed out", async (_, failure) => {
    const first = setup({ token: "r-old" });
    first.server.refresh.mockRejectedValue(failure);

    await first.store.getState().init();

    expect(first.server.refresh).toHaveBeenCalledWith("r-old");
    expect(first.secrets.has("refresh_token")).toBe(false);
    expect(first.store.getState()).toMatchObject({ status: "anonymous", user: null, accessToken: null });

    const next = createAuthStore({ makeClient: fakeClientFactory(first.server).makeClient, native: first.native });
    await next.getState().init();
    expect(next.getState().status).toBe("anonymous");
    expect(first.server.refresh).toHaveBeenCalledTimes(1);
  });

  it("with a stored token that the platform accepts signs in and keeps the new refresh token", async () => {
    const { store, server, secrets, native } = setup({ token: "r-old" });
    server.refresh.mockResolvedValue(tokens("a1", "r-new"));

    await store.getState().init();

    expect(store.getState()).toMatchObject({ status: "authenticated", accessToken: "a1", user: user() });
    expect(secrets.get("refresh_token")).toBe("r-new");
    expect(native.systemLoginCode).not.toHaveBeenCalled();
    expect(store.getState().api.opts.getToken()).toBe("a1");
  });

  it.each([
    ["absent", undefined],
    ["null", null],
    ["empty", ""],
  ])("a refresh answer with the refresh token %s keeps the stored one", async (_, refresh) => {
    const { store, server, secrets, native } = setup({ token: "r-old" });
    server.refresh.mockResolvedValue(tokens("a1", refresh));

    await store.getState().init();

    expect(store.getState().status).toBe("authenticated");
    expect(secrets.get("refresh_token")).toBe("r-old");
    expect(native.secretSet).not.toHaveBeenCalled();
  });

  it("a refresh whose new token cannot be stored forgets the sign-in", async () => {
    const { store, server, secrets, native } = setup({ token: "r-old" });
    server.refresh.mockResolvedValue(tokens("a1", "r-new"));
    native.secretSet.mockRejectedValue("Хранилище ключей недоступно");

    await store.getState().init();

    expect(store.getState()).toMatchObject({ status: "anonymous", accessToken: null, user: null });
    expect(secrets.has("refresh_token")).toBe(false);
  });

  it("redeems a hand-off code when there is no stored sign-in; a failed one falls through silently", async () => {
    const ok = setup();
    ok.native.systemLoginCode.mockResolvedValue("h1");
    ok.server.handoffRedeem.mockResolvedValue(tokens("a1", "r1"));
    await ok.store.getState().init();
    expect(ok.server.handoffRedeem).toHaveBeenCalledWith("h1", "dev-0123456789abcdef0123456789abcdef");
    expect(ok.store.getState().status).toBe("authenticated");
    expect(ok.secrets.get("refresh_token")).toBe("r1");

    const bad = setup();
    bad.native.systemLoginCode.mockResolvedValue("h1");
    bad.server.handoffRedeem.mockRejectedValue(refused);
    await expect(bad.store.getState().init()).resolves.toBeUndefined();
    expect(bad.store.getState().status).toBe("anonymous");
  });

  it.each([
    ["get_settings", "getSettings"],
    ["device_id", "deviceId"],
  ] as const)("leaves loading when %s fails, without rejecting", async (_, command) => {
    const { store, native } = setup({ token: "r-old" });
    native[command].mockRejectedValue("нет ответа");
    await expect(store.getState().init()).resolves.toBeUndefined();
    expect(store.getState().status).toBe("anonymous");
  });

  it("a secret store that cannot be read gives no token and deletes nothing", async () => {
    const { store, native, secrets } = setup({ token: "r-old" });
    native.secretGet.mockRejectedValue("Хранилище ключей недоступно");
    await store.getState().init();
    await expect(store.getState().api.refreshToken()).resolves.toBeNull();
    expect(store.getState().status).toBe("anonymous");
    expect(secrets.get("refresh_token")).toBe("r-old");
  });
});

describe("password sign-in", () => {
  it("sends the device id and applies the answer", async () => {
    const { store, server, secrets } = setup();
    await store.getState().init();
    server.login.mockResolvedValue(tokens("a1", "r1"));
    server.register.mockResolvedValue(tokens("a2", "r2", "u2"));

    await store.getState().login("player@example.test", "secret");
    expect(server.login).toHaveBeenCalledWith("player@example.test", "secret", "dev-0123456789abcdef0123456789abcdef");
    expect(store.getState()).toMatchObject({ status: "authenticated", accessToken: "a1" });

    await store.getState().register("new@example.test", "newbie", "pw");
    expect(server.register).toHaveBeenCalledWith({
      email: "new@example.test",
      username: "newbie",
      password: "pw",
      device_id: "dev-0123456789abcdef0123456789abcdef",
    });
    expect(store.getState().user?.id).toBe("u2");
    expect(secrets.get("refresh_token")).toBe("r2");
  });

  it("passes a refused sign-in on unchanged and leaves the store alone", async () => {
    const { store, server, updates } = setup();
    await store.getState().init();
    const seen = updates.length;
    const wrong = new ApiError(401, "invalid_credentials", "Неверный логин или пароль");
    server.login.mockRejectedValue(wrong);

    await expect(store.getState().login("x", "y")).rejects.toBe(wrong);
    expect(updates).toHaveLength(seen);
  });

  it("applyTokens fails before any change when the refresh token cannot be stored", async () => {
    const { store, native, updates } = setup();
    await store.getState().init();
    const seen = updates.length;
    native.secretSet.mockRejectedValue("Хранилище ключей недоступно");

    await expect(store.getState().applyTokens(tokens("a1", "r1"))).rejects.toBe("Хранилище ключей недоступно");
    expect(updates).toHaveLength(seen);
    expect(store.getState()).toMatchObject({ status: "anonymous", accessToken: null, user: null });
  });
});

describe("browser sign-in", () => {
  const challengeOf = (verifier: string) => createHash("sha256").update(verifier).digest("base64url");

  async function ready() {
    const s = setup();
    await s.store.getState().init();
    s.server.oauthExchange.mockResolvedValue(tokens("a1", "r1"));
    return s;
  }

  it("the start address carries the challenge of the verifier that the exchange sends", async () => {
    const { store, server } = await ready();
    const url = new URL(await store.getState().oauthStartUrl("google"));
    expect(url.origin + url.pathname).toBe("http://127.0.0.1:8787/v1/auth/oauth/google/start");

    await store.getState().exchangeOAuth("c1");

    const [code, deviceId, verifier] = server.oauthExchange.mock.calls[0];
    expect([code, deviceId]).toEqual(["c1", "dev-0123456789abcdef0123456789abcdef"]);
    expect(verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(url.searchParams.get("code_challenge")).toBe(challengeOf(verifier));
    expect(store.getState().status).toBe("authenticated");
  });

  it("started twice, only the second start's verifier is used, and only once", async () => {
    const { store, server } = await ready();
    const first = new URL(await store.getState().oauthStartUrl("google")).searchParams.get("code_challenge");
    const second = new URL(await store.getState().oauthStartUrl("discord")).searchParams.get("code_challenge");
    expect(second).not.toBe(first);

    await store.getState().exchangeOAuth("c1");
    await expect(store.getState().exchangeOAuth("c2")).rejects.toThrow(noBrowserSignInText);

    expect(server.oauthExchange).toHaveBeenCalledTimes(1);
    expect(challengeOf(server.oauthExchange.mock.calls[0][2])).toBe(second);
    expect(store.getState().status).toBe("authenticated");
  });

  // Two presses, two browser tabs: the first tab's code was made for the verifier the second
  // press replaced, so the platform refuses it; the second tab's code then still signs in.
  it.each([
    ["refused", new ApiError(400, "invalid_grant", "Код входа устарел")],
    ["not answered", new ApiError(0, "network", "Нет соединения с сервером. Проверьте интернет.")],
  ])("a code that is %s leaves the verifier for the link that belongs to it", async (_, failure) => {
    const { store, server } = await ready();
    await store.getState().oauthStartUrl("google");
    const latest = new URL(await store.getState().oauthStartUrl("google")).searchParams.get("code_challenge");
    server.oauthExchange.mockRejectedValueOnce(failure);

    await expect(store.getState().exchangeOAuth("first-tab")).rejects.toBe(failure);
    expect(store.getState().status).toBe("anonymous");
    await store.getState().exchangeOAuth("second-tab");

    expect(server.oauthExchange.mock.calls.map(([code]) => code)).toEqual(["first-tab", "second-tab"]);
    expect(challengeOf(server.oauthExchange.mock.calls[1][2])).toBe(latest);
    expect(store.getState()).toMatchObject({ status: "authenticated", accessToken: "a1" });
    // Finished, the sign-in has used its verifier up.
    await expect(store.getState().exchangeOAuth("third-tab")).rejects.toThrow(noBrowserSignInText);
  });

  it("the code of a sign-in under way or done, delivered again, asks nothing and says nothing", async () => {
    const { store, server } = await ready();
    await store.getState().oauthStartUrl("google");
    let answer!: (value: ReturnType<typeof tokens>) => void;
    server.oauthExchange.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));

    const first = store.getState().exchangeOAuth("c1");
    await expect(store.getState().exchangeOAuth("c1")).resolves.toBeUndefined();
    answer(tokens("a1", "r1"));
    await first;
    await expect(store.getState().exchangeOAuth("c1")).resolves.toBeUndefined();
    await store.getState().logout();
    await expect(store.getState().exchangeOAuth("c1")).resolves.toBeUndefined();

    expect(server.oauthExchange).toHaveBeenCalledTimes(1);
  });
});

describe("sign-out", () => {
  it.each([
    ["without a connection", "r1", offline],
    ["without a stored token", undefined, null],
  ])("%s still signs out locally", async (_, stored, failure) => {
    const { store, server, secrets, calls } = setup({ token: stored });
    await store.getState().applyTokens(tokens("a1", undefined));
    if (failure) server.logout.mockRejectedValue(failure);

    await expect(store.getState().logout()).resolves.toBeUndefined();

    expect(server.logout).toHaveBeenCalledWith(stored ?? null);
    expect(calls.slice(-2)).toEqual(["secret_get refresh_token", "secret_delete refresh_token"]);
    expect(secrets.has("refresh_token")).toBe(false);
    expect(store.getState()).toMatchObject({ status: "anonymous", user: null, accessToken: null });
  });

  it.each([
    ["secret_get", "secretGet", null],
    ["secret_delete", "secretDelete", "r1"],
  ] as const)("a failing %s still signs out, then reports the failure", async (_, command, revoked) => {
    const { store, server, native, secrets } = setup({ token: "r1" });
    await store.getState().applyTokens(tokens("a1", undefined));
    native[command].mockRejectedValueOnce("Хранилище ключей недоступно");

    await expect(store.getState().logout()).rejects.toBe("Хранилище ключей недоступно");

    expect(store.getState()).toMatchObject({ status: "anonymous", user: null, accessToken: null });
    expect(server.logout).toHaveBeenCalledWith(revoked);
    expect(native.secretDelete).toHaveBeenCalledWith("refresh_token");
    expect(secrets.has("refresh_token")).toBe(command === "secretDelete");
  });

  it("a lost session signs out at once, ignores a failed delete, and repeats quietly", async () => {
    const { store, native, updates } = setup({ token: "r1" });
    await store.getState().applyTokens(tokens("a1", undefined));
    native.secretDelete.mockImplementation(() => Promise.reject("Хранилище ключей недоступно"));
    const seen = updates.length;
    const { opts } = store.getState().api;

    opts.onAuthLost?.();
    expect(store.getState()).toMatchObject({ status: "anonymous", user: null, accessToken: null });
    expect(native.secretDelete).toHaveBeenCalledWith("refresh_token");

    opts.onAuthLost?.();
    expect(updates).toHaveLength(seen + 1);
  });

  it("setUser replaces only the player", async () => {
    const { store } = setup();
    await store.getState().applyTokens(tokens("a1", undefined));
    store.getState().setUser(user("u9"));
    expect(store.getState()).toMatchObject({ status: "authenticated", accessToken: "a1", user: { id: "u9" } });
  });
});

describe("a refresh overtaken by the player", () => {
  function deferred<T>() {
    let resolve!: (value: T) => void;
    let reject!: (error: unknown) => void;
    const promise = new Promise<T>((ok, fail) => {
      resolve = ok;
      reject = fail;
    });
    return { promise, resolve, reject };
  }

  type Act = (s: ReturnType<typeof setup>) => Promise<void>;
  const signOut: Act = ({ store }) => store.getState().logout();
  const carolSignsIn: Act = async ({ store, server }) => {
    server.login.mockResolvedValueOnce(tokens("a-carol", "r-carol", "carol"));
    await store.getState().login("carol", "pw");
  };

  // Alice is signed in; her refresh waits at the platform while the player acts, then answers.
  it.each([
    ["a sign-out", "answers", [signOut], null],
    ["a sign-out", "refuses", [signOut], null],
    ["a sign-out and Carol's sign-in", "answers", [signOut, carolSignsIn], "carol"],
    ["a sign-out and Carol's sign-in", "refuses", [signOut, carolSignsIn], "carol"],
    ["Carol's sign-in over Alice's", "answers", [carolSignsIn], "carol"],
    ["Carol's sign-in over Alice's", "refuses", [carolSignsIn], "carol"],
  ] as const)("after %s, a refresh that then %s changes nothing", async (_, outcome, acts, after) => {
    const s = setup();
    await s.store.getState().applyTokens(tokens("a-alice", "r-alice", "alice"));
    const answer = deferred<ReturnType<typeof tokens>>();
    s.server.refresh.mockReturnValueOnce(answer.promise);
    const refreshing = s.store.getState().api.refreshToken();
    await vi.waitFor(() => expect(s.server.refresh).toHaveBeenCalledWith("r-alice"));

    for (const act of acts) await act(s);
    const before = s.store.getState();
    const stored = s.secrets.get("refresh_token");
    expect(before.user?.id ?? null).toBe(after);

    if (outcome === "answers") answer.resolve(tokens("a-alice-2", "r-alice-2", "alice"));
    else answer.reject(refused);
    const settled = await refreshing.catch((error: unknown) => error);

    expect(s.store.getState()).toBe(before);
    expect(s.secrets.get("refresh_token")).toBe(stored);
    expect(settled).toBeInstanceOf(RefreshOvertaken);
    // The token the platform handed out meanwhile is ended there too.
    if (outcome === "answers") expect(s.server.logout).toHaveBeenCalledWith("r-alice-2");
  });

  it("a sign-out while the refreshed token is being stored keeps the page signed out", async () => {
    const s = setup();
    await s.store.getState().applyTokens(tokens("a-alice", "r-alice", "alice"));
    s.server.refresh.mockResolvedValueOnce(tokens("a-alice-2", "r-alice-2", "alice"));
    const stored = deferred<null>();
    // The store takes the write at once; only its answer is held.
    s.native.secretSet.mockImplementationOnce((key, value) => {
      s.secrets.set(key, value);
      return stored.promise;
    });
    const refreshing = s.store.getState().api.refreshToken();
    await vi.waitFor(() => expect(s.secrets.get("refresh_token")).toBe("r-alice-2"));

    await s.store.getState().logout();
    stored.resolve(null);
    const settled = await refreshing.catch((error: unknown) => error);

    expect(s.store.getState()).toMatchObject({ status: "anonymous", user: null, accessToken: null });
    expect(s.secrets.has("refresh_token")).toBe(false);
    expect(settled).toBeInstanceOf(RefreshOvertaken);
  });

  it("the client of an ended sign-in sends no token, refreshes nothing and signs nobody out", async () => {
    const s = setup();
    await s.store.getState().applyTokens(tokens("a-alice", "r-alice", "alice"));
    const alices = s.store.getState().api;
    await signOut(s);
    await carolSignsIn(s);
    const carols = s.store.getState();

    expect(alices.opts.getToken()).toBeNull();
    await expect(alices.refreshToken()).resolves.toBeNull();
    // What a late "session_revoked" answer to one of Alice's calls does.
    alices.opts.onAuthLost?.();

    expect(s.server.refresh).not.toHaveBeenCalled();
    expect(s.store.getState()).toBe(carols);
    expect(carols.api.opts.getToken()).toBe("a-carol");
    expect(s.secrets.get("refresh_token")).toBe("r-carol");
  });
});

describe("updateSettings", () => {
  async function signedIn() {
    const s = setup();
    await s.store.getState().init();
    await s.store.getState().applyTokens(tokens("a1", undefined));
    return s;
  }

  it.each([
    ["the same api_url", { api_url: baseSettings.api_url }],
    ["an empty api_url", { api_url: "" }],
    ["no api_url", { effects: false }],
  ])("with %s saves the merged settings and keeps the client", async (_, patch) => {
    const { store, settings, native } = await signedIn();
    const before = store.getState();

    await settings.getState().updateSettings({ ...patch, branches: { other: "stable" } });

    const merged = { ...baseSettings, ...patch, branches: { other: "stable" } };
    expect(native.saveSettings).toHaveBeenCalledWith(merged);
    expect(settings.getState().settings).toEqual(merged);
    expect(store.getState().api).toBe(before.api);
  });

  it("with a new api_url builds a client for it that sends the same access token", async () => {
    const { store, settings } = await signedIn();
    const old = store.getState().api;

    await settings.getState().updateSettings({ api_url: "http://127.0.0.1:9999" });

    const api = store.getState().api;
    expect(api).not.toBe(old);
    expect(api.opts.baseUrl).toBe("http://127.0.0.1:9999");
    expect(api.opts.getToken()).toBe("a1");
    expect(store.getState()).toMatchObject({ status: "authenticated", user: user() });
  });

  it("whose save fails leaves settings and client as they were", async () => {
    const { store, settings, native } = await signedIn();
    const before = store.getState();
    const held = settings.getState();
    native.saveSettings.mockRejectedValue("Не удалось сохранить настройки");

    await expect(settings.getState().updateSettings({ api_url: "http://127.0.0.1:9999" })).rejects.toBe(
      "Не удалось сохранить настройки",
    );
    expect(store.getState()).toBe(before);
    expect(settings.getState()).toBe(held);
  });

  it("two overlapping changes to the same address build one client", async () => {
    const { settings, built } = await signedIn();
    const count = built.length;
    await Promise.all([
      settings.getState().updateSettings({ api_url: "http://127.0.0.1:9999" }),
      settings.getState().updateSettings({ api_url: "http://127.0.0.1:9999" }),
    ]);
    expect(built).toHaveLength(count + 1);
  });
});

describe("the client and the held settings", () => {
  it("overlapping changes leave the client on the address the settings end with", async () => {
    const s = setup();
    await s.store.getState().init();
    await Promise.all([
      s.settings.getState().updateSettings({ api_url: "http://127.0.0.1:9999" }),
      // began from the settings before the first change, so it ends with their address
      s.settings.getState().updateSettings({ effects: false }),
    ]);
    expect(s.settings.getState().settings?.api_url).toBe(baseSettings.api_url);
    expect(s.store.getState().api.opts.baseUrl).toBe(baseSettings.api_url);
  });
});
