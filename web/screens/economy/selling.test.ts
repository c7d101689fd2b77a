import { describe, expect, it } from "vitest";

import type { BuyOrderLevel, OwnOrder } from "../../core/api";
import { bestForeignOrder, canSell } from "./selling";
import { inventoryItem } from "./testing";

const level = (price: number, quantity: number): BuyOrderLevel => ({ price, quantity });
const own = (price: number, quantity: number, filled = 0): OwnOrder => ({ id: `o${price}`, price, quantity, filled });

describe("bestForeignOrder", () => {
  it.each([
    ["no orders at all", [], [], undefined],
    ["no own orders", [level(500, 2), level(450, 1)], [], level(500, 2)],
    ["the own order alone makes the top level", [level(500, 2), level(450, 1)], [own(500, 2)], level(450, 1)],
    ["another player shares the top level", [level(500, 3)], [own(500, 2)], level(500, 1)],
    ["only what is left of a part-filled own order counts", [level(500, 2)], [own(500, 5, 3)], undefined],
    ["own orders at a lower level leave the top alone", [level(500, 1), level(450, 4)], [own(450, 4)], level(500, 1)],
    ["every level is the player's own", [level(500, 1), level(450, 1)], [own(500, 1), own(450, 1)], undefined],
  ])("%s", (_name, buyOrders, orders, best) => {
    expect(bestForeignOrder({ buy_orders: buyOrders, mine: { items: [], orders } })).toEqual(best);
  });

  it("reads a record without own data", () => {
    expect(bestForeignOrder({ buy_orders: [level(300, 1)], mine: null })).toEqual(level(300, 1));
  });
});

describe("canSell", () => {
  it.each([
    ["a free copy", {}, {}, true],
    ["a listed copy", { listing_id: "L1" }, {}, false],
    ["a trade-locked copy", { tradable_after: "2030-01-01T00:00:00Z" }, {}, false],
    ["a copy the market does not trade", {}, { marketable: false }, false],
  ])("%s", (_name, copy, def, sellable) => {
    expect(canSell({ ...inventoryItem("c1", def), ...copy })).toBe(sellable);
  });
});
