// Every call whose answer the page reads fails with "bad_answer" when the answer strays from its
// record: a member of the wrong type, one missing, a list wrapped in an object.
import { describe, expect, it } from "vitest";

import { ApiClient } from "./ApiClient";
import { ApiError } from "./ApiError";
import { fakeFetch, json } from "./testing";

type Call = (api: ApiClient) => Promise<unknown>;
const summary = { id: "u2", username: "bob", display_name: "Боб", avatar_url: null };

// [call, an answer of the wrong shape]
const rows: Array<[string, Call, unknown]> = [
  ["limits", (a) => a.limits(), { image_bytes: "5 MB" }],
  ["auth.login", (a) => a.auth.login("alice", "pw", "dev"), { access_token: "t", user: { id: "u1" } }],
  ["auth.providers", (a) => a.auth.providers(), { providers: "google" }],
  ["users.me", (a) => a.users.me(), { id: "u1", username: "alice" }],
  ["users.sessions", (a) => a.users.sessions(), { sessions: [] }],
  ["users.apps", (a) => a.users.apps(), { linked: [], clients: [] }],
  ["users.search", (a) => a.users.search("bo"), [{ ...summary, id: 2 }]],
  ["users.profile", (a) => a.users.profile("bob"), { ...summary, level: "7" }],
  ["users.inventory", (a) => a.users.inventory("bob"), [{ id: "i1", def: "d1", acquired_at: "x" }]],
  ["users.comments", (a) => a.users.comments("bob"), [{ id: "c1", author: summary, body: null, created_at: "x" }]],
  ["friends.list", (a) => a.friends.list(), [{ ...summary, display_name: { text: "Боб" } }]],
  ["friends.requests", (a) => a.friends.requests(), { incoming: [summary] }],
  ["friends.add", (a) => a.friends.add("bob"), { ok: true }],
  ["messages.conversations", (a) => a.messages.conversations(), [{ user: summary, unread: 1 }]],
  [
    "messages.history",
    (a) => a.messages.history("u2"),
    [{ id: "m1", sender_id: "u2", recipient_id: "u1", body: { text: "hi" }, created_at: "x" }],
  ],
  ["messages.send", (a) => a.messages.send("u2", "hi"), { id: "m1" }],
  ["content.news", (a) => a.content.news(), { items: [] }],
  ["content.newsItem", (a) => a.content.newsItem("n"), { id: "n1", slug: "n", title: 5 }],
  ["content.events", (a) => a.content.events(), [{ id: "e1", title: "Турнир" }]],
  ["content.streams", (a) => a.content.streams(), { enabled: true, streams: {} }],
  ["games.list", (a) => a.games.list(), [{ id: "g1", slug: "g", title: "Игра", owned: "yes" }]],
  ["games.get", (a) => a.games.get("g"), { id: "g1", slug: "g", title: "Игра" }],
  ["games.manifest", (a) => a.games.manifest("g", "stable"), { game: "g" }],
  ["games.launch", (a) => a.games.launch("g", "stable", "dev"), { ticket: null, api_url: "x" }],
  ["games.library", (a) => a.games.library(), [{ id: "g1", slug: "g", title: "Игра", cover_url: null }]],
  ["games.jwks", (a) => a.games.jwks(), { keys: [{ kty: "OKP" }] }],
  ["inventory.mine", (a) => a.inventory.mine(), {}],
  ["wallet.get", (a) => a.wallet.get(), { held: 0 }],
  ["wallet.history", (a) => a.wallet.history(), [{ id: "w1", kind: "deposit", amount: "10" }]],
  ["market.items", (a) => a.market.items({ sort: "popular" }), []],
  ["market.item", (a) => a.market.item("d1"), { id: "d1", name: "Крылья" }],
  ["market.my", (a) => a.market.my(), { listings: [], orders: [] }],
  ["market.list", (a) => a.market.list("i1", 100), { status: "listed" }],
  ["market.order", (a) => a.market.order("d1", 100, 1), { status: "open", filled: "0" }],
  ["market.sellNow", (a) => a.market.sellNow("i1", 100), {}],
  ["trades.list", (a) => a.trades.list(), { incoming: [{ id: "t1" }], outgoing: [], history: [] }],
];

describe("an answer of the wrong shape", () => {
  it.each(rows)("%s fails the call", async (_name, call, answer) => {
    const { fetchImpl } = fakeFetch(() => json(200, answer));
    const api = new ApiClient(
      {
        baseUrl: "http://127.0.0.1:8787",
        client: "launcher",
        platform: "linux-x64",
        getToken: () => "tok",
        refresh: async () => null,
      },
      fetchImpl,
    );
    const error = await call(api).then(
      () => null,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({
      status: 200,
      code: "bad_answer",
      message: "Сервер прислал ответ, который не удалось прочитать.",
    });
  });
});
