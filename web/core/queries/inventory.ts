// The player's own items and another player's. Both keys are plain lists, so the inventory screen
// can take either.
import { queryOptions, type QueryKey } from "@tanstack/react-query";

import type { ApiClient } from "../api/ApiClient";
import type { InventoryItem } from "../api/economyRecords";
import { queryKeys } from "./queryKeys";

export function inventoryQuery(api: ApiClient) {
  return queryOptions<InventoryItem[], Error, InventoryItem[], QueryKey>({
    queryKey: queryKeys.inventory(),
    queryFn: () => api.inventory.mine(),
  });
}

// A hidden or unknown inventory is an answer, not a hiccup.
export function userInventoryQuery(api: ApiClient, username: string) {
  return queryOptions<InventoryItem[], Error, InventoryItem[], QueryKey>({
    queryKey: queryKeys.userInventory(username),
    queryFn: () => api.users.inventory(username),
    retry: false,
  });
}
