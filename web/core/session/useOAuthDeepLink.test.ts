import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { ApiError } from "../api/ApiError";
import { toast } from "../../ui/toast";
import {
  browserSignInReplacedText,
  browserSignInSignedOutText,
  createAuthStore,
  noBrowserSignInText,
} from "./authStore";
import { fakeClientFactory, fakeNative, fakeServer, tokens } from "./testing";
import { handleReturnLink, useOAuthDeepLink } from "./useOAuthDeepLink";

const bridge = vi.hoisted(() => ({
  handlers: new Map<string, (payload: unknown) => void>(),
  unlisten: vi.fn(),
  exchange: vi.fn<(code: string) => Promise<void>>(),
}));

vi.mock("../native", async (original) => ({
  ...(await original<typeof import("../native")>()),
  listenNative: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
    bridge.handlers.set(event, handler);
    return bridge.unlisten;
  }),
}));
vi.mock("../api/ApiClient", () => ({ ApiClient: class {} }));
vi.mock("./authStore", async (original) => ({
  ...(await original<typeof import("./authStore")>()),
  AuthStore: { getState: () => ({ exchangeOAuth: bridge.exchange }) },
}));

let toastError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  toastError = vi.spyOn(toast, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

async function signInStore() {
  const server = fakeServer();
  const fake = fakeNative();
  const store = createAuthStore({ makeClient: fakeClientFactory(server).makeClient, native: fake.native });
  await store.getState().init();
  server.oauthExchange.mockResolvedValue(tokens("a1", "r1"));
  const exchange = (code: string) => store.getState().exchangeOAuth(code);
  return { store, server, exchange };
}

describe("return links", () => {
  it.each([
    ["pelmoran://auth/callback?error=email_required", "Провайдер не передал почту"],
    ["pelmoran://auth/callback?error=access_denied", "Попробуйте ещё раз"],
    ["pelmoran://auth/callback?code=c1&error=server_error", "Попробуйте ещё раз"],
    ["pelmoran://?code=c1&error=email_required", "Провайдер не передал почту"],
  ])("%s: the error wins and no exchange is made", async (link, body) => {
    const { store, server, exchange } = await signInStore();
    await store.getState().oauthStartUrl("google");

    await handleReturnLink(link, exchange);

    expect(toastError).toHaveBeenCalledExactlyOnceWith("Вход не выполнен", body);
    expect(server.oauthExchange).not.toHaveBeenCalled();
  });

  it.each(["pelmoran://auth/callback", "pelmoran://auth/callback?code=&error=", "pelmoran://x?state=1"])(
    "%s carries neither and is ignored",
    async (link) => {
      const exchange = vi.fn(async () => {});
      await handleReturnLink(link, exchange);
      expect(exchange).not.toHaveBeenCalled();
      expect(toastError).not.toHaveBeenCalled();
    },
  );

  it("a link that is not a URL shows the parser's text", async () => {
    const exchange = vi.fn(async () => {});
    await handleReturnLink("not a link", exchange);
    expect(exchange).not.toHaveBeenCalled();
    expect(toastError).toHaveBeenCalledOnce();
    expect(toastError.mock.calls[0][0]).toBe("Вход не выполнен");
    expect(String(toastError.mock.calls[0][1])).not.toBe("");
  });

  it("a code without a started sign-in is refused with the restart hint; delivered again once it signed in, it says nothing", async () => {
    const { store, server, exchange } = await signInStore();

    await handleReturnLink("pelmoran://auth/callback?code=c1", exchange);
    expect(toastError).toHaveBeenLastCalledWith("Вход не выполнен", noBrowserSignInText);
    expect(store.getState().status).toBe("anonymous");

    await store.getState().oauthStartUrl("discord");
    await handleReturnLink("pelmoran://auth/callback?code=c1", exchange);
    expect(store.getState()).toMatchObject({ status: "authenticated", accessToken: "a1" });
    expect(toastError).toHaveBeenCalledTimes(1);

    // A second start hands the same link over twice; it started here and succeeded.
    await handleReturnLink("pelmoran://auth/callback?code=c1", exchange);
    expect(toastError).toHaveBeenCalledTimes(1);
    expect(store.getState()).toMatchObject({ status: "authenticated", accessToken: "a1" });
    expect(server.oauthExchange).toHaveBeenCalledTimes(1);
  });

  it("the same link delivered twice at once is exchanged once and says nothing", async () => {
    const { store, server, exchange } = await signInStore();
    await store.getState().oauthStartUrl("google");

    await Promise.all([
      handleReturnLink("pelmoran://auth/callback?code=c1", exchange),
      handleReturnLink("pelmoran://auth/callback?code=c1", exchange),
    ]);

    expect(server.oauthExchange).toHaveBeenCalledOnce();
    expect(toastError).not.toHaveBeenCalled();
    expect(store.getState()).toMatchObject({ status: "authenticated", accessToken: "a1" });
  });

  it("a refused code shows the server's message", async () => {
    const { store, server, exchange } = await signInStore();
    await store.getState().oauthStartUrl("google");
    server.oauthExchange.mockRejectedValue(new ApiError(400, "invalid_grant", "Код входа устарел"));

    await handleReturnLink("pelmoran://auth/callback?code=old", exchange);

    expect(toastError).toHaveBeenCalledExactlyOnceWith("Вход не выполнен", "Код входа устарел");
  });
});

describe("a browser sign-in never replaces another player", () => {
  const carol = tokens("a-carol", "r-carol", "carol");
  const alice = tokens("a-alice", "r-alice", "alice");
  const link = "pelmoran://auth/callback?code=alice-code";

  async function pending() {
    const server = fakeServer();
    const fake = fakeNative();
    const store = createAuthStore({ makeClient: fakeClientFactory(server).makeClient, native: fake.native });
    await store.getState().init();
    server.login.mockResolvedValue(carol);
    server.oauthExchange.mockResolvedValue(alice);
    await store.getState().oauthStartUrl("google");
    const exchange = (code: string) => store.getState().exchangeOAuth(code);
    return { store, server, exchange, ...fake };
  }

  it("a password sign-in forgets it: the later return link changes nothing and says why", async () => {
    const { store, server, exchange, secrets } = await pending();
    await store.getState().login("carol", "secret");

    await handleReturnLink(link, exchange);

    expect(server.oauthExchange).not.toHaveBeenCalled();
    expect(store.getState()).toMatchObject({ status: "authenticated", user: { id: "carol" } });
    expect(secrets.get("refresh_token")).toBe("r-carol");
    expect(toastError).toHaveBeenCalledExactlyOnceWith("Вход не выполнен", browserSignInReplacedText);
  });

  it.each([
    ["before the return link", false],
    ["while the return link is exchanged", true],
  ])("a password attempt that fails %s keeps it: the return link signs in", async (_, held) => {
    const { store, server, exchange, secrets } = await pending();
    const wrong = new ApiError(401, "invalid_credentials", "Неверный логин или пароль");
    server.login.mockRejectedValue(wrong);
    let answer!: (tokens: typeof alice) => void;
    if (held) server.oauthExchange.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const linked = held ? handleReturnLink(link, exchange) : null;
    if (held) await vi.waitFor(() => expect(server.oauthExchange).toHaveBeenCalledOnce());

    await expect(store.getState().login("alice", "wrong")).rejects.toBe(wrong);
    if (held) answer(alice);
    await (linked ?? handleReturnLink(link, exchange));

    expect(server.oauthExchange).toHaveBeenCalledOnce();
    expect(store.getState()).toMatchObject({ status: "authenticated", user: { id: "alice" }, accessToken: "a-alice" });
    expect(secrets.get("refresh_token")).toBe("r-alice");
    expect(toastError).not.toHaveBeenCalled();
  });

  it("a link held while the password sign-in happens keeps carol and her stored sign-in", async () => {
    const { store, server, exchange, secrets } = await pending();
    let answer!: (tokens: typeof alice) => void;
    server.oauthExchange.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const held = handleReturnLink(link, exchange);
    await vi.waitFor(() => expect(server.oauthExchange).toHaveBeenCalledOnce());

    await store.getState().login("carol", "secret");
    answer(alice);
    await held;

    expect(store.getState()).toMatchObject({ status: "authenticated", user: { id: "carol" }, accessToken: "a-carol" });
    expect(secrets.get("refresh_token")).toBe("r-carol");
    // alice's unwanted sign-in is ended on the server rather than left open
    expect(server.logout).toHaveBeenCalledWith("r-alice");
  });

  // The link names the player's last step, whether or not a start came between the two.
  it.each([
    ["after a password sign-in", false],
    ["after a password sign-in and another start", true],
  ])("a sign-out %s forgets it: the return link then finds none, and says why", async (_, restarted) => {
    const { store, server, exchange, secrets } = await pending();
    await store.getState().login("carol", "secret");
    if (restarted) await store.getState().oauthStartUrl("discord"); // cannot happen from the screens, but must not matter
    await store.getState().logout();

    await handleReturnLink(link, exchange);

    expect(server.oauthExchange).not.toHaveBeenCalled();
    expect(toastError).toHaveBeenCalledExactlyOnceWith("Вход не выполнен", browserSignInSignedOutText);
    expect(store.getState().status).toBe("anonymous");
    expect(secrets.has("refresh_token")).toBe(false);
  });
});

describe("useOAuthDeepLink", () => {
  it("hands each deep-link to the session's exchange and stops listening when unmounted", async () => {
    bridge.exchange.mockResolvedValue(undefined);
    const { unmount } = renderHook(() => useOAuthDeepLink());
    await vi.waitFor(() => expect(bridge.handlers.has("deep-link")).toBe(true));

    bridge.handlers.get("deep-link")?.("pelmoran://auth/callback?code=c7");
    await vi.waitFor(() => expect(bridge.exchange).toHaveBeenCalledWith("c7"));

    unmount();
    expect(bridge.unlisten).toHaveBeenCalledOnce();
  });
});
