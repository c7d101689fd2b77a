// The market: the browse list, one item definition and the player's own listings and orders.
import { keepPreviousData, queryOptions } from "@tanstack/react-query";

import type { ApiClient } from "../api/ApiClient";
import type { MarketSort } from "../api/economyRecords";
import { queryKeys } from "./queryKeys";

// The browse filters as the screen holds them: game "all" and an empty rarity mean any.
export interface MarketFilters {
  text: string;
  game: string;
  rarity: string;
  sort: MarketSort;
}

export function marketItemsQuery(api: ApiClient, { text, game, rarity, sort }: MarketFilters) {
  return queryOptions({
    queryKey: queryKeys.marketItems(text, game, rarity, sort),
    queryFn: () => api.market.items({ q: text, game: game === "all" ? null : game, rarity: rarity || null, sort }),
    // The previous list stays on screen while the list for new filters loads.
    placeholderData: keepPreviousData,
  });
}

export function marketItemQuery(api: ApiClient, definitionId: string) {
  return queryOptions({ queryKey: queryKeys.marketItem(definitionId), queryFn: () => api.market.item(definitionId) });
}

export function marketMyQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.marketMy(), queryFn: () => api.market.my() });
}
