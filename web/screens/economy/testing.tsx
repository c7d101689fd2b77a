// Test helpers of the economy screens: sample records, a fake API client in the session store,
// and a render with a fresh query cache and a router.
import type { ReactElement } from "react";
import { QueryClient, QueryClientProvider, notifyManager, type DefaultOptions } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { vi } from "vitest";

import type {
  ApiClient,
  GameSummary,
  InventoryItem,
  ItemDef,
  Listing,
  ListResult,
  MarketItem,
  MarketItemsPage,
  MyMarket,
  OrderResult,
  SellNowResult,
  User,
  Wallet,
} from "../../core/api";
import { AuthStore } from "../../core/session";
import { toastList } from "../../ui/toast";

export function def(changes: Partial<ItemDef> = {}): ItemDef {
  return {
    id: "d1",
    name: "Медный шлем",
    type: "cosmetic",
    rarity: "rare",
    icon_url: null,
    game: { slug: "demo", title: "Демо" },
    tradable: true,
    marketable: true,
    tags: [],
    ...changes,
  };
}

export function inventoryItem(id = "i1", changes: Partial<ItemDef> = {}): InventoryItem {
  return { id, def: def(changes), acquired_at: "2024-05-01T10:00:00Z" };
}

export function listing(id: string, price: number, sellerId = "u2"): Listing {
  return {
    id,
    price,
    created_at: "2024-05-01T10:00:00Z",
    seller: { id: sellerId, username: `user-${sellerId}`, display_name: `Игрок ${sellerId}`, avatar_url: null },
  };
}

export function marketItem(changes: Partial<MarketItem> = {}): MarketItem {
  return {
    ...def(),
    listings_count: 0,
    listings: [],
    buy_orders: [],
    history: [],
    mine: { items: [], orders: [] },
    fees: { platform_percent: 5, game_percent: 10 },
    ...changes,
  };
}

export function fakeApi() {
  return {
    wallet: {
      get: vi.fn(async (): Promise<Wallet> => ({ balance: 0, held: 0 })),
    },
    inventory: {
      mine: vi.fn(async (): Promise<InventoryItem[]> => []),
    },
    games: {
      list: vi.fn(async (): Promise<GameSummary[]> => []),
    },
    market: {
      items: vi.fn(async (_query: unknown): Promise<MarketItemsPage> => ({ items: [] })),
      item: vi.fn(async (_id: string): Promise<MarketItem> => marketItem()),
      my: vi.fn(async (): Promise<MyMarket> => ({ listings: [], orders: [], history: [] })),
      list: vi.fn(async (_itemId: string, _price: number): Promise<ListResult> => ({
        status: "listed",
        seller_receives: 0,
      })),
      sellNow: vi.fn(async (_itemId: string, price: number): Promise<SellNowResult> => ({ price })),
      order: vi.fn(async (_defId: string, _price: number, _quantity: number): Promise<OrderResult> => ({
        filled: 0,
        status: "open",
      })),
      buy: vi.fn(async (_listingId: string, _price: number): Promise<void> => {}),
      cancel: vi.fn(async (_listingId: string): Promise<void> => {}),
      cancelOrder: vi.fn(async (_orderId: string): Promise<void> => {}),
    },
  };
}

export type FakeApi = ReturnType<typeof fakeApi>;

export function useFakeSession(api: FakeApi = fakeApi(), userId = "u1"): FakeApi {
  AuthStore.setState({
    api: api as unknown as ApiClient,
    user: { id: userId, username: `user-${userId}`, display_name: "Я" } as User,
  });
  return api;
}

export function resetSession() {
  AuthStore.setState(AuthStore.getInitialState(), true);
}

// Cache answers reach the components at once instead of on a later tick.
notifyManager.setScheduler((callback) => callback());

function Location() {
  const { pathname } = useLocation();
  return <div data-testid="location">{pathname}</div>;
}

/** Renders `ui` at `path` (matched by `route`), with the current path in the "location" test id. */
export function renderWithApp(
  ui: ReactElement,
  path = "/",
  route = "*",
  queries: DefaultOptions["queries"] = { retry: false },
) {
  const client = new QueryClient({ defaultOptions: { queries } });
  const result = render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path={route} element={ui} />
          <Route path="*" element={null} />
        </Routes>
        <Location />
      </MemoryRouter>
    </QueryClientProvider>,
  );
  return { client, ...result };
}

export function lastToast() {
  const t = toastList().at(-1);
  return t ? { kind: t.kind, title: t.title, body: t.body } : undefined;
}
