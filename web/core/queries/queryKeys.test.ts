import { QueryObserver, type QueryKey } from "@tanstack/react-query";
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

describe("a storm of invalidations", () => {
  // A shown list whose every fetch waits until the test answers it, as a slow platform would.
  function shownList(key: QueryKey) {
    const pending: Array<() => void> = [];
    let asked = 0;
    const observer = new QueryObserver(queryClient, {
      queryKey: key,
      queryFn: () => {
        asked += 1;
        return new Promise<string[]>((resolve) => pending.push(() => resolve([`answer ${asked}`])));
      },
      retry: false,
    });
    const stop = observer.subscribe(() => {});
    const answerAll = async () => {
      while (pending.length > 0) {
        pending.shift()!();
        await new Promise((done) => setTimeout(done, 0));
      }
    };
    return { asked: () => asked, answerAll, stop, observer };
  }

  it.each<[string, QueryKey[]]>([
    ["of one key", [["friends"]]],
    ["of two keys, interleaved", [["friends"], ["conversations"]]],
  ])("%s costs a few requests per key, and another request is answered at once", async (_case, keys) => {
    const lists = keys.map((key) => shownList(key));
    await Promise.all(lists.map((list) => list.answerAll()));
    const before = lists.map((list) => list.asked());

    for (let frame = 0; frame < 10_000; frame += 1) {
      invalidateKeys([keys[frame % keys.length]]);
      // Now and then an answer arrives in the middle of the storm.
      if (frame % 2_500 === 1_000) await Promise.all(lists.map((list) => list.answerAll()));
    }
    const other = queryClient.fetchQuery({ queryKey: ["wallet"], queryFn: async () => ({ balance: 1 }) });
    await expect(other).resolves.toEqual({ balance: 1 });
    await Promise.all(lists.map((list) => list.answerAll()));

    lists.forEach((list, i) => {
      expect(list.asked() - before[i]).toBeLessThanOrEqual(10);
      expect(list.observer.getCurrentResult().isFetching).toBe(false);
      list.stop();
    });
  });

  it("refetches once more after a refetch that an invalidation met, so no change is missed", async () => {
    const list = shownList(["friends"]);
    await list.answerAll();
    void invalidateKey(["friends"]);
    expect(list.asked()).toBe(2);
    void invalidateKey(["friends"]);
    void invalidateKey(["friends"]);
    expect(list.asked()).toBe(2);
    await list.answerAll();
    expect(list.asked()).toBe(3);
    expect(list.observer.getCurrentResult().data).toEqual(["answer 3"]);
    list.stop();
  });
});
