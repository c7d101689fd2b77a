// Alice signs out and Carol signs in at once, through the real session store, API client, query
// cache and shell, against a fake platform that answers by the bearer token.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen, within } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { HashRouter } from "react-router";

import { queryClient as pageQueryClient } from "../../core/queryClient";
import { AuthStore } from "../../core/session";
import { baseSettings } from "../../core/session/testing";
import { sampleUser } from "../account/testing";
import { AppRoot } from "./AppRoot";

vi.mock("../../core/live", async (original) => ({
  ...(await original<typeof import("../../core/live")>()),
  useLiveUpdates: () => {},
}));
vi.mock("../../core/update", () => ({ startUpdateTimer: () => {}, useLauncherUpdate: () => null }));

const person = (id: string, name: string) => ({ id, username: id, display_name: name, avatar_url: null });
const alice = person("alice", "Алиса");
const bob = person("bob", "Боб");
const carol = person("carol", "Кэрол");
const at = "2024-05-01T10:00:00Z";
const note = (from: { id: string }, body: string) => ({
  id: `m-${body}`,
  sender_id: from.id,
  recipient_id: "x",
  body,
  created_at: at,
});
const offer = (id: string, from: typeof alice, to: typeof alice) => ({
  id,
  status: "pending",
  incoming: true,
  sender: from,
  recipient: to,
  give: [],
  take: [],
  message: "",
  created_at: at,
});

// What each player's token is answered with.
const accounts = {
  alice: {
    user: sampleUser({ ...alice, email: "alice@pelmoran.test" }),
    "/v1/wallet": { balance: 132190, held: 0 },
    "/v1/messages/conversations": [{ user: carol, unread: 3, last_message: note(carol, "привет, Алиса") }],
    "/v1/friends/requests": { incoming: [{ ...bob, created_at: at }], outgoing: [] },
    "/v1/trades": { incoming: [offer("t1", bob, alice), offer("t2", carol, alice)], outgoing: [], history: [] },
  },
  carol: {
    user: sampleUser({ ...carol, email: "carol@pelmoran.test" }),
    "/v1/wallet": { balance: 79100, held: 0 },
    "/v1/messages/conversations": [{ user: bob, unread: 0, last_message: note(bob, "до завтра") }],
    "/v1/friends/requests": { incoming: [], outgoing: [] },
    "/v1/trades": { incoming: [], outgoing: [], history: [] },
  },
};
type Name = keyof typeof accounts;

const requests: string[] = [];

function platform(url: string, init: RequestInit): Response {
  const json = (status: number, body: unknown) =>
    new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
  const path = new URL(url).pathname;
  const auth = (init.headers as Record<string, string>).Authorization ?? "";
  const name = auth.replace("Bearer access-", "") as Name;
  requests.push(`${init.method} ${path} ${auth ? name : "-"}`);
  if (path === "/v1/auth/login") {
    const login = JSON.parse(String(init.body)).login as Name;
    return json(200, {
      access_token: `access-${login}`,
      refresh_token: `refresh-${login}`,
      user: accounts[login].user,
    });
  }
  if (path === "/v1/auth/logout") return new Response(null, { status: 204 });
  if (path === "/v1/auth/providers") return json(200, { providers: [] });
  if (path === "/v1/games" || path === "/v1/friends") return json(200, []);
  const account = accounts[name] as Record<string, unknown> | undefined;
  if (!account || !(path in account)) return json(401, { error: "unauthorized", message: "Войдите" });
  return json(200, account[path]);
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("pm-settings", JSON.stringify(baseSettings));
  window.location.hash = "#/messages";
  requests.length = 0;
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => platform(url, init)),
  );
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  AuthStore.setState(AuthStore.getInitialState(), true);
});

const nav = () => within(screen.getByRole("complementary", { name: "Навигация" }));
const badges = () =>
  nav()
    .queryAllByLabelText(/новых$/)
    .map((badge) => badge.getAttribute("aria-label"));
const conversationNames = () =>
  [...document.querySelectorAll(".conv-list .conv-item b")].map((name) => name.textContent);

describe("another account signing in right after a sign-out", () => {
  it("sees its own wallet, messages and counters, fetched after its sign-in", async () => {
    // The page's own cache defaults: answers stay fresh for 30 s.
    const queries = new QueryClient({ defaultOptions: pageQueryClient.getDefaultOptions() });
    render(
      <QueryClientProvider client={queries}>
        <HashRouter>
          <AppRoot />
        </HashRouter>
      </QueryClientProvider>,
    );
    await screen.findByRole("button", { name: "Войти" });

    await act(() => AuthStore.getState().login("alice", "alice-password"));
    await screen.findByText("1 321,90 ₽");
    await vi.waitFor(() => expect(conversationNames()).toEqual(["Кэрол"]));
    await vi.waitFor(() => expect(badges()).toEqual(["1 новых", "3 новых", "2 новых"]));

    await act(() => AuthStore.getState().logout());
    const signedIn = requests.length;
    await act(() => AuthStore.getState().login("carol", "carol-password"));

    await screen.findByText("791 ₽");
    expect(screen.queryByText("1 321,90 ₽")).toBeNull();
    // Carol starts on home, not on the page Alice left.
    expect(window.location.hash).toBe("#/");
    await act(async () => {
      window.location.hash = "#/messages";
    });
    await vi.waitFor(() => expect(conversationNames()).toEqual(["Боб"]));
    expect(badges()).toEqual([]);
    const asCarol = requests.slice(signedIn).filter((line) => line.startsWith("GET"));
    expect(asCarol).toEqual(expect.arrayContaining(["GET /v1/wallet carol", "GET /v1/messages/conversations carol"]));
    expect(asCarol.every((line) => line.endsWith(" carol"))).toBe(true);
    // The whole shell is drawn twice: slow on a loaded machine.
  }, 20_000);
});
