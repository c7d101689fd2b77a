// Economy endpoints: inventory, wallet, market and trades. Every call carries the token.
import type { ApiTransport } from "./transport";
import type { MarketQuery, TradeOffer } from "./economyRecords";
import * as S from "./schemas";

// Identifiers come from answers and from route paths; encoded, a "/", "?" or "#" inside one
// cannot turn the call into a request for another path. Ordinary identifiers pass unchanged.
const seg = (id: string): string => encodeURIComponent(id);

// Calls whose answer the page ignores.
const done = (call: Promise<unknown>): Promise<void> => call.then(() => undefined);

// The market list is always asked in one page of this size.
const marketPageSize = 100;

export function economyEndpoints(t: ApiTransport) {
  const inventory = {
    mine: (game?: string | null) => t.get("/v1/inventory", { game }, S.list(S.inventoryItem)),
    setBackground: (itemId: string) => done(t.post(`/v1/inventory/${seg(itemId)}/background`)),
    clearBackground: () => done(t.del("/v1/inventory/background")),
  };

  const wallet = {
    get: () => t.get("/v1/wallet", undefined, S.wallet),
    history: (before?: string | null) => t.get("/v1/wallet/history", { before }, S.list(S.walletEntry)),
  };

  const market = {
    items: (query: MarketQuery) =>
      t.get(
        "/v1/market/items",
        { q: query.q, game: query.game, rarity: query.rarity, sort: query.sort, limit: marketPageSize },
        S.marketItemsPage,
      ),
    item: (defId: string) => t.get(`/v1/market/items/${seg(defId)}`, undefined, S.marketItem),
    list: (itemId: string, price: number) => t.post("/v1/market/listings", { item_id: itemId, price }, S.listResult),
    // The price the player saw, so the server refuses a sale at a changed price.
    buy: (listingId: string, price: number) =>
      done(t.post(`/v1/market/listings/${seg(listingId)}/buy`, { expected_price: price })),
    cancel: (listingId: string) => done(t.del(`/v1/market/listings/${seg(listingId)}`)),
    order: (defId: string, price: number, quantity: number) =>
      t.post("/v1/market/orders", { def_id: defId, price, quantity }, S.orderResult),
    cancelOrder: (orderId: string) => done(t.del(`/v1/market/orders/${seg(orderId)}`)),
    sellNow: (itemId: string, price: number) =>
      t.post("/v1/market/sell-now", { item_id: itemId, expected_price: price }, S.sellNowResult),
    my: () => t.get("/v1/market/my", undefined, S.myMarket),
  };

  const trades = {
    list: () => t.get("/v1/trades", undefined, S.tradeList),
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
