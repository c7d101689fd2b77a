// Answers of the wrong shape through the real API client: the screen that reads them says its
// load failed and offers «Повторить», as for any failed load; it never draws from them.
import "@testing-library/jest-dom/vitest";
import type { ReactElement } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, screen, within } from "@testing-library/react";

import { ApiClient } from "../../core/api";
import { fakeFetch, json } from "../../core/api/testing";
import { FriendsScreen } from "../friends";
import { HomeScreen } from "../home";
import { InventoryScreen } from "../inventory";
import { renderAt, signIn, signOut } from "../inventory/testing";
import { MarketItemScreen, MarketScreen, MyMarketScreen } from "../market";
import { MessagesScreen } from "../messages";
import { NewsScreen, StreamsScreen } from "../news";
import { ProfileScreen } from "../profile";
import { TradesScreen } from "../trades";
import { WalletScreen } from "../wallet";

const at = "2024-05-01T10:00:00Z";
const bob = { id: "bob", username: "bob", display_name: "Боб", avatar_url: null };
const note = { id: "m1", sender_id: "bob", recipient_id: "u1", body: "привет", created_at: at };

function client(answers: Record<string, unknown>) {
  const { fetchImpl } = fakeFetch((request) => {
    const path = new URL(request.url).pathname;
    return path in answers ? json(200, answers[path]) : json(404, { error: "not_found", message: "Нет такого" });
  });
  return new ApiClient(
    {
      baseUrl: "http://127.0.0.1:8787",
      client: "launcher",
      platform: "linux-x64",
      getToken: () => "tok",
      refresh: async () => null,
    },
    fetchImpl,
  );
}

afterEach(() => {
  cleanup();
  signOut();
});

// [what, screen, path, route, the answers, the failure the screen shows]
const rows: Array<[string, ReactElement, string, string, Record<string, unknown>, string]> = [
  [
    "friends wrapped in an object",
    <FriendsScreen />,
    "/friends",
    "/friends",
    { "/v1/friends": { friends: [bob] } },
    "Не удалось загрузить друзей",
  ],
  [
    "a friend's name an object",
    <FriendsScreen />,
    "/friends",
    "/friends",
    { "/v1/friends": [{ ...bob, display_name: { text: "Боб" } }] },
    "Не удалось загрузить друзей",
  ],
  [
    "a wallet without its balance",
    <WalletScreen />,
    "/wallet",
    "/wallet",
    { "/v1/wallet": { held: 0 } },
    "Не удалось загрузить кошелёк",
  ],
  [
    "an amount as text",
    <WalletScreen />,
    "/wallet",
    "/wallet",
    {
      "/v1/wallet": { balance: 0, held: 0 },
      "/v1/wallet/history": [{ id: "e1", kind: "deposit", amount: "10", balance_after: 10, created_at: at }],
    },
    "Не удалось загрузить историю операций",
  ],
  [
    "a message body an object",
    <MessagesScreen />,
    "/messages/bob",
    "/messages/:userId",
    { "/v1/messages/bob": [{ ...note, body: { text: "hi" } }] },
    "Не удалось загрузить переписку",
  ],
  [
    "an unread count as text",
    <MessagesScreen />,
    "/messages",
    "/messages",
    { "/v1/messages/conversations": [{ user: bob, unread: "3", last_message: note }] },
    "Не удалось загрузить диалоги",
  ],
  [
    "trades without their history",
    <TradesScreen />,
    "/trades",
    "/trades",
    { "/v1/trades": { incoming: [], outgoing: [] } },
    "Не удалось загрузить обмены",
  ],
  [
    "a game without its slug",
    <HomeScreen />,
    "/",
    "/",
    { "/v1/games": [{ id: "g1", title: "Игра" }] },
    "Не удалось загрузить каталог",
  ],
  [
    "an item without its definition",
    <InventoryScreen />,
    "/inventory",
    "/inventory",
    { "/v1/inventory": [{ id: "i1", def: null, acquired_at: at }] },
    "Не удалось загрузить инвентарь",
  ],
  [
    "a news id as a number",
    <NewsScreen />,
    "/news",
    "/news",
    { "/v1/news": [{ id: 1, slug: "n", title: "Новость", cover_url: null, pinned: false, published_at: at }] },
    "Не удалось загрузить новости",
  ],
  [
    "streams switched on as text",
    <StreamsScreen />,
    "/streams",
    "/streams",
    { "/v1/streams": { enabled: "yes", streams: [] } },
    "Не удалось загрузить трансляции",
  ],
  [
    "the market list not in a page",
    <MarketScreen />,
    "/market",
    "/market",
    { "/v1/market/items": [] },
    "Не удалось загрузить площадку",
  ],
  [
    "the player's market without orders",
    <MyMarketScreen />,
    "/market/my",
    "/market/my",
    { "/v1/market/my": { listings: [], history: [] } },
    "Не удалось загрузить лоты и заявки",
  ],
  [
    "a market item of another kind",
    <MarketItemScreen />,
    "/market/item/d1",
    "/market/item/:id",
    { "/v1/market/items/d1": { id: "d1" } },
    "Не удалось загрузить предмет",
  ],
  [
    "a profile of another version",
    <ProfileScreen />,
    "/u/bob",
    "/u/:username",
    { "/v1/users/bob": { user: bob } },
    "Не удалось загрузить профиль",
  ],
];

describe("an answer of the wrong shape", () => {
  it.each(rows)(
    "%s fails the load with the screen's failure and a retry",
    async (_what, ui, path, route, answers, title) => {
      signIn(client(answers));
      renderAt(ui, path, route);
      const heading = await screen.findByText(title);
      const alert = heading.closest("[role=alert]") as HTMLElement;
      expect(within(alert).getByText("Сервер прислал ответ, который не удалось прочитать.")).toBeInTheDocument();
      expect(within(alert).getByRole("button", { name: "Повторить" })).toBeInTheDocument();
    },
  );

  it("is the answer's fault only: the same screen draws a well-formed one", async () => {
    signIn(client({ "/v1/friends": [bob], "/v1/friends/requests": { incoming: [], outgoing: [] } }));
    renderAt(<FriendsScreen />, "/friends", "/friends");
    expect(await screen.findByText("Боб")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
