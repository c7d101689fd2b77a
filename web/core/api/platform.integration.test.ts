// @vitest-environment node
// The client against the local platform on an ephemeral loopback port, with the real fetch.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { platformHookMs, startLocalPlatform, type LocalPlatform } from "../testing";
import { ApiClient } from "./ApiClient";
import { ApiError } from "./ApiError";

const deviceId = "dev-0123456789abcdef0123456789abcdef";

let platform: LocalPlatform;
let origin: string;

beforeAll(async () => {
  platform = await startLocalPlatform();
  origin = platform.origin;
}, platformHookMs);

afterAll(() => {
  platform?.stop();
});

function signedInClient() {
  const session = { access: null as string | null, refreshToken: null as string | null, refreshes: 0 };
  const api: ApiClient = new ApiClient({
    baseUrl: `${origin}/`,
    client: "launcher",
    platform: "linux-x64",
    getToken: () => session.access,
    refresh: async () => {
      session.refreshes += 1;
      if (!session.refreshToken) return null;
      try {
        const tokens = await api.auth.refresh(session.refreshToken);
        session.access = tokens.access_token;
        session.refreshToken = tokens.refresh_token ?? session.refreshToken;
        return tokens.access_token;
      } catch {
        return null;
      }
    },
  });
  return { api, session };
}

describe("with the local platform", () => {
  it("signs in, lists the games and repairs an expired token once", async () => {
    const { api, session } = signedInClient();
    const tokens = await api.auth.login("alice", "alice-password", deviceId);
    expect(tokens.user.username).toBe("alice");
    session.access = tokens.access_token;
    session.refreshToken = tokens.refresh_token ?? null;

    const games = await api.games.list();
    expect(games.map((g) => g.slug)).toContain("pelmoran-demo");

    const hook = await fetch(`${origin}/__test/expire-access`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ user: "alice" }),
    });
    expect(hook.ok).toBe(true);
    const me = await api.users.me();
    expect(me.username).toBe("alice");
    expect(session.refreshes).toBe(1);
  });

  it("fails a wrong password with the server's code and Russian message", async () => {
    const { api } = signedInClient();
    const error = await api.auth.login("alice", "wrong", deviceId).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 401, code: "invalid_credentials" });
    expect((error as ApiError).message).toMatch(/[а-яё]/i);
  });
});

describe("every answer of the local platform", () => {
  it("has the shape the page reads", async () => {
    const { api, session } = signedInClient();
    const tokens = await api.auth.login("alice", "alice-password", deviceId);
    session.access = tokens.access_token;

    const friends = await api.friends.list();
    const games = await api.games.list();
    const news = await api.content.news({ limit: 50 });
    const market = await api.market.items({ sort: "popular" });
    const other = friends[0];
    expect(other && games[0] && news[0] && market.items[0]).toBeTruthy();
    const slug = games[0].slug;
    const game = await api.games.get(slug);
    // Each call fails with "bad_answer" when the answer strays from its schema.
    const calls: Array<[string, () => Promise<unknown>]> = [
      ["limits", () => api.limits()],
      ["providers", () => api.auth.providers()],
      ["me", () => api.users.me()],
      ["sessions", () => api.users.sessions()],
      ["apps", () => api.users.apps()],
      ["search", () => api.users.search(other.username.slice(0, 2))],
      ["profile", () => api.users.profile(other.username)],
      ["own profile", () => api.users.profile("alice")],
      ["comments", () => api.users.comments("alice")],
      ["inventory of another", () => api.users.inventory(other.username).catch(() => "hidden")],
      ["requests", () => api.friends.requests()],
      ["conversations", () => api.messages.conversations()],
      ["history", () => api.messages.history(other.id)],
      ["news item", () => api.content.newsItem(news[0].slug)],
      ["events", () => api.content.events({ include_past: false })],
      ["streams", () => api.content.streams()],
      ["library", () => api.games.library()],
      ["manifest", () => api.games.manifest(slug, game.branches[0]?.name ?? "stable")],
      ["jwks", () => api.games.jwks()],
      ["inventory", () => api.inventory.mine()],
      ["wallet", () => api.wallet.get()],
      ["wallet history", () => api.wallet.history()],
      ["market item", () => api.market.item(market.items[0].id)],
      ["my market", () => api.market.my()],
      ["trades", () => api.trades.list()],
    ];
    const failed: string[] = [];
    for (const [name, call] of calls) {
      await call().catch((e: unknown) => failed.push(`${name}: ${String(e)}`));
    }
    expect(failed).toEqual([]);
  });
});
