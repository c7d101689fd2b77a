// Economy endpoints: inventory, wallet, market and trades. Every call carries the token.
import type { ApiTransport } from "./transport";
import type {
  InventoryItem,
  ListResult,
  MarketItem,
  MarketItemsPage,
  MarketQuery,
  MyMarket,
  OrderResult,
  SellNowResult,
  TradeList,
  TradeOffer,
  Wallet,
  WalletEntry,
} from "./economyRecords";

// Identifiers come from answers and from route paths; encoded, a "/", "?" or "#" inside one
// cannot turn the call into a request for another path. Ordinary identifiers pass unchanged.
const seg = (id: string): string => encodeURIComponent(id);

// Calls whose answer the page ignores.
const done = (call: Promise<unknown>): Promise<void> => call.then(() => undefined);

// The market list is always asked in one page of this size.
const marketPageSize = 100;

export function economyEndpoints(t: ApiTransport) {
  const inventory = {
    mine: (game?: string | null) => t.get<InventoryItem[]>("/v1/inventory", { game }),
    setBackground: (itemId: string) => done(t.post(`/v1/inventory/${seg(itemId)}/background`)),
    clearBackground: () => done(t.del("/v1/inventory/background")),
  };

  const wallet = {
    get: () => t.get<Wallet>("/v1/wallet"),
    history: (before?: string | null) => t.get<WalletEntry[]>("/v1/wallet/history", { before }),
  };

  const market = {
    items: (query: MarketQuery) =>
      t.get<MarketItemsPage>("/v1/market/items", {
        q: query.q,
        game: query.game,
        rarity: query.rarity,
        sort: query.sort,
        limit: marketPageSize,
      }),
    item: (defId: string) => t.get<MarketItem>(`/v1/market/items/${seg(defId)}`),
    list: (itemId: string, price: number) => t.post<ListResult>("/v1/market/listings", { item_id: itemId, price }),
    // The price the player saw, so the server refuses a sale at a changed price.
    buy: (listingId: string, price: number) =>
      done(t.post(`/v1/market/listings/${seg(listingId)}/buy`, { expected_price: price })),
    cancel: (listingId: string) => done(t.del(`/v1/market/listings/${seg(listingId)}`)),
    order: (defId: string, price: number, quantity: number) =>
      t.post<OrderResult>("/v1/market/orders", { def_id: defId, price, quantity }),
    cancelOrder: (orderId: string) => done(t.del(`/v1/market/orders/${seg(orderId)}`)),
    sellNow: (itemId: string, price: number) =>
      t.post<SellNowResult>("/v1/market/sell-now", { item_id: itemId, expected_price: price }),
    my: () => t.get<MyMarket>("/v1/market/my"),
  };

  const trades = {
    list: () => t.get<TradeList>("/v1/trades"),
    create: (offer: TradeOffer) =>
      done(
        t.post("/v1/trades", {
          to_user_id: offer.to_user_id,
          give: offer.give,
          take: offer.take,
          message: offer.message,
        }),
      ),
    accept: (tradeId: string) => done(t.post(`/v1/trades/${seg(tradeId)}/accept`)),
    // Declines an incoming offer or withdraws the player's own.
    decline: (tradeId: string) => done(t.post(`/v1/trades/${seg(tradeId)}/decline`)),
  };

  return { inventory, wallet, market, trades };
}

export type EconomyEndpoints = ReturnType<typeof economyEndpoints>;
