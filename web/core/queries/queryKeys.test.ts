import type { QueryKey } from "@tanstack/react-query";
import { afterEach, describe, expect, it } from "vitest";

import { queryClient } from "../queryClient";
import { invalidateKey, invalidateKeys, queryKeys } from "./queryKeys";

const cached: QueryKey[] = [
  queryKeys.game("moth-lantern"),
  queryKeys.game("pelmoran-demo"),
  queryKeys.games(),
  queryKeys.inventory(),
  queryKeys.userInventory("Bob"),
  queryKeys.marketItems("", "", "", "popular"),
  queryKeys.marketItems("wings", "moth-lantern", "rare", "price"),
  queryKeys.marketItem("d-moth-wings"),
  queryKeys.marketMy(),
  queryKeys.wallet(),
  queryKeys.walletHistory(),
];

function seed() {
  for (const key of cached) queryClient.setQueryData(key, { key });
}

function stale(): string[] {
  return cached.filter((key) => queryClient.getQueryState(key)?.isInvalidated).map((key) => key.join("/"));
}

afterEach(() => queryClient.clear());

describe("invalidation by prefix", () => {
  it.each<[string, QueryKey | undefined, string[]]>([
    ["every game page", ["game"], ["game/moth-lantern", "game/pelmoran-demo"]],
    ["one game page", ["game", "pelmoran-demo"], ["game/pelmoran-demo"]],
    ["own and other players' inventories", ["inventory"], ["inventory", "inventory/user/Bob"]],
    [
      "every market list but not item or own market",
      ["market"],
      ["market/items////popular", "market/items/wings/moth-lantern/rare/price"],
    ],
    ["the wallet and its history", ["wallet"], ["wallet", "wallet/history"]],
    ["everything without a key", undefined, cached.map((key) => key.join("/"))],
  ])("%s", async (_case, key, expected) => {
    seed();
    await invalidateKey(key);
    expect(stale()).toEqual(expected);
  });

  it("takes the keys of a server message and skips what cannot be a key", () => {
    seed();
    invalidateKeys([["market-item", "d-moth-wings"], "wallet", null, [{ wallet: 1 }], ["market-my"]]);
    invalidateKeys({ keys: [["game"]] });
    expect(stale()).toEqual(["market-item/d-moth-wings", "market-my"]);
  });
});
