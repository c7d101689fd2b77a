// What of the player's own can go on the market, and which buy order a sale at once can reach.
import type { BuyOrderLevel, InventoryItem, MarketItem } from "../../core/api";

/** A copy can be sold while it is not listed already, not trade-locked, and the market trades it. */
export function canSell(copy: InventoryItem): boolean {
  return !copy.listing_id && !copy.tradable_after && copy.def.marketable;
}

/**
 * The best buy order level that another player holds. The levels sum every open order, the
 * player's own included, but the platform never fills a player's order with their own copy.
 */
export function bestForeignOrder(item: Pick<MarketItem, "buy_orders" | "mine">): BuyOrderLevel | undefined {
  const own = new Map<number, number>();
  for (const order of item.mine?.orders ?? []) {
    own.set(order.price, (own.get(order.price) ?? 0) + Math.max(0, order.quantity - order.filled));
  }
  for (const level of item.buy_orders ?? []) {
    const quantity = level.quantity - (own.get(level.price) ?? 0);
    if (quantity > 0) return { price: level.price, quantity };
  }
  return undefined;
}
