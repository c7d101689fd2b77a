import { describe, expect, it } from "vitest";

import { orderQuantity } from "./BuyOrderDialog";
import {
  buyerPays,
  formatRub,
  formatRubInput,
  formatSignedRub,
  marketFees,
  maxAmount,
  notMoneyText,
  parseRub,
  readMoney,
  sellerNet,
  tooLargeText,
} from "./money";

const nbsp = "\u00a0";

describe("formatRub", () => {
  it.each([
    [0, "0 ₽"],
    [-0, "0 ₽"],
    [5, "0,05 ₽"],
    [99, "0,99 ₽"],
    [100, "1 ₽"],
    [150, "1,50 ₽"],
    [123456, `1${nbsp}234,56 ₽`],
    [1000000, `10${nbsp}000 ₽`],
  ])("%d kopecks → %s", (kopecks, text) => {
    expect(formatRub(kopecks)).toBe(text);
  });
});

describe("formatSignedRub", () => {
  it.each([
    [1500, "+15 ₽"],
    [-250, "\u22122,50 ₽"],
    [0, "0 ₽"],
    [-0, "0 ₽"],
  ])("%d kopecks → %s", (kopecks, text) => {
    expect(formatSignedRub(kopecks)).toBe(text);
  });
});

describe("parseRub", () => {
  it.each([
    ["12,5", 1250],
    ["1 000,5", 100050],
    [`1${nbsp}000,5`, 100050],
    // Only the first comma is a decimal point; the second ends the number.
    ["1,000,50", 100],
    ["1,005", 100],
    ["0,29", 29],
    ["0", 0],
    ["3 руб", 300],
    ["-2,5", -250],
    ["1e2", 10000],
    [".5", 50],
    ["0,005", 1],
  ])("%j → %d", (text, kopecks) => {
    expect(parseRub(text)).toBe(kopecks);
  });

  it.each(["", "abc", "₽5", ",", "-"])("%j holds no number", (text) => {
    expect(Number.isFinite(parseRub(text))).toBe(false);
  });
});

describe("readMoney", () => {
  it.each([
    ["", 0, null],
    ["  ", 0, null],
    ["12,5", 1250, null],
    ["1 000,05", 100005, null],
    ["0.29", 29, null],
    [",", null, notMoneyText],
    ["1e3", null, notMoneyText],
    ["-1", null, notMoneyText],
    ["+1", null, notMoneyText],
    ["1,005", null, notMoneyText],
    [String(maxAmount) + "0", null, tooLargeText],
  ])("%j reads as %j kopecks (%j)", (text, kopecks, problem) => {
    expect(readMoney(text)).toEqual({ kopecks, problem });
  });
});

describe("formatRubInput", () => {
  it.each([
    [1250, "12,50"],
    [0, "0,00"],
    [3, "0,03"],
    [123456, "1234,56"],
  ])("%d → %s", (kopecks, text) => {
    expect(formatRubInput(kopecks)).toBe(text);
  });
});

describe("fees", () => {
  it.each([
    [7, 5, 10, { platform: 1, game: 1 }],
    [0, 5, 10, { platform: 1, game: 1 }],
    [100, 0, 10, { platform: 0, game: 10 }],
    [1000, 5, 10, { platform: 50, game: 100 }],
    [999, 5, 10, { platform: 49, game: 99 }],
    [500, 0, 0, { platform: 0, game: 0 }],
  ])("marketFees(%d, %d, %d)", (net, p, g, fees) => {
    expect(marketFees(net, p, g)).toEqual(fees);
  });

  it("the buyer price grows strictly with the net amount", () => {
    let previous = -1;
    for (let net = 0; net <= 5000; net++) {
      const price = buyerPays(net, 5, 10);
      expect(price).toBeGreaterThan(previous);
      previous = price;
    }
  });
});

describe("sellerNet", () => {
  it.each([
    [117, 102],
    [1000, 870],
    [1150, 1000],
    [115, 100],
    [114, 99],
    [3, 1],
    [2, 0],
    [1, 0],
    [0, 0],
    [-50, 0],
  ])("rates 5 and 10: buyer price %d → net %d", (price, net) => {
    expect(sellerNet(price, 5, 10)).toBe(net);
  });

  it.each([
    [250, 250],
    [0, 0],
    [-7, 0],
  ])("without fees: %d → %d", (price, net) => {
    expect(sellerNet(price, 0, 0)).toBe(net);
  });

  it("gives the largest net whose buyer price fits, for every price", () => {
    for (const [p, g] of [
      [5, 10],
      [3, 0],
      [12, 7],
    ]) {
      for (let price = 0; price <= 3000; price++) {
        const net = sellerNet(price, p, g);
        if (net > 0) expect(buyerPays(net, p, g)).toBeLessThanOrEqual(price);
        expect(buyerPays(net + 1, p, g)).toBeGreaterThan(price);
      }
    }
  });

  it("returns for amounts beyond exact integers instead of spinning", () => {
    expect(Number.isFinite(sellerNet(parseRub("1e300"), 5, 10))).toBe(true);
    expect(sellerNet(Number.POSITIVE_INFINITY, 5, 10)).toBeGreaterThan(0);
  });
});

describe("buy-order quantity", () => {
  it.each([
    ["1", 1],
    ["", 1],
    ["0", 1],
    ["-3", 1],
    ["2.7", 2],
    ["150", 100],
    ["500", 100],
    ["100", 100],
    ["abc", 1],
  ])("%j → %d", (text, quantity) => {
    expect(orderQuantity(text)).toBe(quantity);
  });
});
