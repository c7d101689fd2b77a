import { describe, expect, it } from "vitest";

import { ApiClient } from "./ApiClient";
import { bearer, fakeFetch, json, type Handler } from "./testing";

function makeClient(handler?: Handler, baseUrl = "http://127.0.0.1:8787") {
  const { fetchImpl, sent } = fakeFetch(handler);
  const api = new ApiClient(
    {
      baseUrl,
      client: "launcher",
      platform: "linux-x64",
      getToken: () => "tok",
      refresh: async () => null,
    },
    fetchImpl,
  );
  return { api, sent };
}

type Call = (api: ApiClient) => Promise<unknown>;
// The body as sent: parsed JSON, "form" for a multipart form, undefined for none.
type Sent = unknown;

const dev = "dev-0123456789abcdef0123456789abcdef";
const avatar = new Blob(["png"], { type: "image/png" });

// [method name, call, verb, path with query, body, carries the token]
const rows: Array<[string, Call, string, string, Sent, boolean]> = [
  ["limits", (a) => a.limits(), "GET", "/v1/limits", undefined, false],

  [
    "auth.login",
    (a) => a.auth.login("alice", "pw", dev),
    "POST",
    "/v1/auth/login",
    { login: "alice", password: "pw", client: "launcher", device_id: dev },
    false,
  ],
  [
    "auth.register",
    (a) => a.auth.register({ email: "d@x.test", username: "dora", password: "pw", device_id: dev }),
    "POST",
    "/v1/auth/register",
    { email: "d@x.test", username: "dora", password: "pw", device_id: dev, client: "launcher" },
    false,
  ],
  ["auth.refresh", (a) => a.auth.refresh("r1"), "POST", "/v1/auth/refresh", { refresh_token: "r1" }, false],
  ["auth.logout", (a) => a.auth.logout("r1"), "POST", "/v1/auth/logout", { refresh_token: "r1" }, false],
  ["auth.logout without a stored token", (a) => a.auth.logout(null), "POST", "/v1/auth/logout", {}, false],
  ["auth.verifyEmail", (a) => a.auth.verifyEmail("123456"), "POST", "/v1/auth/verify-email", { code: "123456" }, true],
  ["auth.resendVerification", (a) => a.auth.resendVerification(), "POST", "/v1/auth/resend-verification", {}, true],
  ["auth.forgot", (a) => a.auth.forgot("d@x.test"), "POST", "/v1/auth/password/forgot", { email: "d@x.test" }, false],
  [
    "auth.reset",
    (a) => a.auth.reset("d@x.test", "654321", "pw2"),
    "POST",
    "/v1/auth/password/reset",
    { email: "d@x.test", code: "654321", password: "pw2" },
    false,
  ],
  ["auth.providers", (a) => a.auth.providers(), "GET", "/v1/auth/providers", undefined, false],
  [
    "auth.handoffRedeem",
    (a) => a.auth.handoffRedeem("h1", dev),
    "POST",
    "/v1/auth/handoff/redeem",
    { code: "h1", client: "launcher", device_id: dev },
    false,
  ],
  [
    "auth.oauthExchange",
    (a) => a.auth.oauthExchange("c1", dev, "v1"),
    "POST",
    "/v1/auth/oauth/exchange",
    { code: "c1", client: "launcher", device_id: dev, code_verifier: "v1" },
    false,
  ],

  ["users.me", (a) => a.users.me(), "GET", "/v1/users/me", undefined, true],
  [
    "users.update",
    (a) => a.users.update({ privacy_games: "friends" }),
    "PATCH",
    "/v1/users/me",
    { privacy_games: "friends" },
    true,
  ],
  ["users.uploadAvatar", (a) => a.users.uploadAvatar(avatar), "POST", "/v1/users/me/avatar", "form", true],
  [
    "users.changePassword",
    (a) => a.users.changePassword("old", "new"),
    "POST",
    "/v1/users/me/password",
    { current_password: "old", new_password: "new" },
    true,
  ],
  [
    "users.changePassword without a password",
    (a) => a.users.changePassword(null, "new"),
    "POST",
    "/v1/users/me/password",
    { current_password: null, new_password: "new" },
    true,
  ],
  ["users.sessions", (a) => a.users.sessions(), "GET", "/v1/users/me/sessions", undefined, true],
  ["users.revokeSession", (a) => a.users.revokeSession("s-1"), "DELETE", "/v1/users/me/sessions/s-1", undefined, true],
  ["users.apps", (a) => a.users.apps(), "GET", "/v1/id/me/apps", undefined, true],
  [
    "users.search",
    (a) => a.users.search("ян ли"),
    "GET",
    "/v1/users/search?q=%D1%8F%D0%BD+%D0%BB%D0%B8",
    undefined,
    true,
  ],
  ["users.profile", (a) => a.users.profile("ян ли"), "GET", "/v1/users/%D1%8F%D0%BD%20%D0%BB%D0%B8", undefined, true],
  [
    "users.inventory",
    (a) => a.users.inventory("ян ли"),
    "GET",
    "/v1/users/%D1%8F%D0%BD%20%D0%BB%D0%B8/inventory",
    undefined,
    true,
  ],
  [
    "users.inventory of a game",
    (a) => a.users.inventory("bob", "pelmoran-demo"),
    "GET",
    "/v1/users/bob/inventory?game=pelmoran-demo",
    undefined,
    true,
  ],
  [
    "users.comments",
    (a) => a.users.comments("ян ли"),
    "GET",
    "/v1/users/%D1%8F%D0%BD%20%D0%BB%D0%B8/comments",
    undefined,
    true,
  ],
  [
    "users.comments before a cursor",
    (a) => a.users.comments("bob", "c-9"),
    "GET",
    "/v1/users/bob/comments?before=c-9",
    undefined,
    true,
  ],
  [
    "users.addComment",
    (a) => a.users.addComment("ян ли", "привет"),
    "POST",
    "/v1/users/%D1%8F%D0%BD%20%D0%BB%D0%B8/comments",
    { body: "привет" },
    true,
  ],
  [
    "users.deleteComment",
    (a) => a.users.deleteComment("ян ли", "c-1"),
    "DELETE",
    "/v1/users/%D1%8F%D0%BD%20%D0%BB%D0%B8/comments/c-1",
    undefined,
    true,
  ],

  ["friends.list", (a) => a.friends.list(), "GET", "/v1/friends", undefined, true],
  ["friends.requests", (a) => a.friends.requests(), "GET", "/v1/friends/requests", undefined, true],
  ["friends.add", (a) => a.friends.add("ян ли"), "POST", "/v1/friends/requests", { username: "ян ли" }, true],
  ["friends.accept", (a) => a.friends.accept("u-2"), "POST", "/v1/friends/requests/u-2/accept", {}, true],
  ["friends.decline", (a) => a.friends.decline("u-2"), "POST", "/v1/friends/requests/u-2/decline", {}, true],
  ["friends.remove", (a) => a.friends.remove("u-2"), "DELETE", "/v1/friends/u-2", undefined, true],

  ["messages.conversations", (a) => a.messages.conversations(), "GET", "/v1/messages/conversations", undefined, true],
  ["messages.history", (a) => a.messages.history("u-2"), "GET", "/v1/messages/u-2", undefined, true],
  ["messages.send", (a) => a.messages.send("u-2", "hi"), "POST", "/v1/messages/u-2", { body: "hi" }, true],
  ["messages.markRead", (a) => a.messages.markRead("u-2"), "POST", "/v1/messages/u-2/read", {}, true],

  ["content.news (home)", (a) => a.content.news({ limit: 3 }), "GET", "/v1/news?limit=3", undefined, true],
  [
    "content.news (game page)",
    (a) => a.content.news({ game: "pelmoran-demo", limit: 4 }),
    "GET",
    "/v1/news?game=pelmoran-demo&limit=4",
    undefined,
    true,
  ],
  ["content.newsItem", (a) => a.content.newsItem("patch-1-2"), "GET", "/v1/news/patch-1-2", undefined, true],
  ["content.events (home)", (a) => a.content.events(), "GET", "/v1/events", undefined, true],
  [
    "content.events (news screen)",
    (a) => a.content.events({ include_past: false }),
    "GET",
    "/v1/events?include_past=false",
    undefined,
    true,
  ],
  ["content.streams", (a) => a.content.streams(), "GET", "/v1/streams", undefined, true],
  [
    "content.crash",
    (a) => a.content.crash({ app: "launcher", version: "1.0.0", os: "linux", message: "boom" }),
    "POST",
    "/v1/crash-reports",
    { app: "launcher", version: "1.0.0", os: "linux", message: "boom" },
    true,
  ],

  ["games.list", (a) => a.games.list(), "GET", "/v1/games", undefined, true],
  [
    "games.get",
    (a) => a.games.get("pelmoran-demo"),
    "GET",
    "/v1/games/pelmoran-demo?platform=linux-x64",
    undefined,
    true,
  ],
  ["games.claim", (a) => a.games.claim("pelmoran-demo"), "POST", "/v1/games/pelmoran-demo/claim", {}, true],
  [
    "games.manifest",
    (a) => a.games.manifest("pelmoran-demo", "beta-2"),
    "GET",
    "/v1/games/pelmoran-demo/branches/beta-2/manifest?platform=linux-x64",
    undefined,
    true,
  ],
  [
    "games.launch",
    (a) => a.games.launch("pelmoran-demo", "stable", dev, "b-7"),
    "POST",
    "/v1/games/pelmoran-demo/launch",
    { branch: "stable", device_id: dev, build_id: "b-7", platform: "linux-x64" },
    true,
  ],
  [
    "games.launch without an installed build",
    (a) => a.games.launch("pelmoran-demo", "stable", dev, null),
    "POST",
    "/v1/games/pelmoran-demo/launch",
    { branch: "stable", device_id: dev, platform: "linux-x64" },
    true,
  ],
  ["games.library", (a) => a.games.library(), "GET", "/v1/library?platform=linux-x64", undefined, true],
  ["games.jwks", (a) => a.games.jwks(), "GET", "/v1/.well-known/jwks.json", undefined, false],

  // The economy groups are members of the client too.
  ["wallet.get", (a) => a.wallet.get(), "GET", "/v1/wallet", undefined, true],
  ["inventory.mine", (a) => a.inventory.mine(), "GET", "/v1/inventory", undefined, true],
];

describe("endpoints", () => {
  it.each(rows)("%s", async (_name, call, method, path, body, withToken) => {
    const { api, sent } = makeClient();
    // The answer {} is of no record's shape: only what is sent is looked at here.
    await call(api).catch(() => undefined);
    expect(sent).toHaveLength(1);
    const request = sent[0];
    expect(request.method).toBe(method);
    expect(request.url).toBe(`http://127.0.0.1:8787${path}`);
    expect(bearer(request)).toBe(withToken ? "tok" : null);
    if (body === "form") {
      expect(request.body).toBeInstanceOf(FormData);
      expect((request.body as FormData).get("file")).toBeInstanceOf(Blob);
    } else {
      expect(request.body === undefined ? undefined : JSON.parse(String(request.body))).toEqual(body);
    }
  });

  it("keeps the member order of sign-in bodies", async () => {
    const { api, sent } = makeClient();
    await api.auth.register({ email: "e", username: "u", password: "p", device_id: "d" }).catch(() => undefined);
    await api.games.launch("g", "stable", "d", "b").catch(() => undefined);
    expect(sent.map((r) => r.body)).toEqual([
      '{"email":"e","username":"u","password":"p","device_id":"d","client":"launcher"}',
      '{"branch":"stable","device_id":"d","build_id":"b","platform":"linux-x64"}',
    ]);
  });

  it.each<[string, Call]>([
    ["auth.logout", (a) => a.auth.logout("r1")],
    ["content.crash", (a) => a.content.crash({ app: "launcher", version: "1", os: "linux", message: "m" })],
  ])("%s swallows failures", async (_name, call) => {
    const failing = makeClient(() => json(500, { error: "boom", message: "Сломалось" }));
    await expect(call(failing.api)).resolves.toBeUndefined();
    const offline = makeClient(() => Promise.reject(new TypeError("fetch failed")));
    await expect(call(offline.api)).resolves.toBeUndefined();
  });

  it("does not swallow failures of other calls", async () => {
    const { api } = makeClient(() => json(403, { error: "email_not_verified", message: "Подтвердите почту" }));
    await expect(api.games.launch("g", "stable", dev)).rejects.toMatchObject({ code: "email_not_verified" });
  });

  it("builds the browser sign-in and download addresses from the base without a request", () => {
    const { api, sent } = makeClient(undefined, "http://127.0.0.1:8787/");
    expect(api.auth.oauthStartUrl("google", "abc-_XYZ")).toBe(
      "http://127.0.0.1:8787/v1/auth/oauth/google/start?client=launcher&code_challenge=abc-_XYZ",
    );
    expect(api.content.launcherDownloadUrl()).toBe("http://127.0.0.1:8787/v1/launcher/download");
    expect(sent).toHaveLength(0);
  });

  it("encodes an identifier that would change the path", async () => {
    const { api, sent } = makeClient();
    await api.friends.remove("a/b?c#d");
    expect(sent[0].url).toBe("http://127.0.0.1:8787/v1/friends/a%2Fb%3Fc%23d");
  });
});
