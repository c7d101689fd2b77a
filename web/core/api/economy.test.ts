import { describe, expect, it } from "vitest";

import { economyEndpoints, type EconomyEndpoints } from "./economy";
import type { ApiTransport, QueryParams, RequestOptions } from "./transport";

interface Call {
  verb: string;
  path: string;
  query?: QueryParams;
  body?: unknown;
  options?: RequestOptions;
}

// Records every call and answers each with `answer` (or fails with `failure`).
function fakeTransport(answer: unknown = { from: "server" }, failure?: unknown) {
  const calls: Call[] = [];
  const reply = <T>(call: Call): Promise<T> => {
    calls.push(call);
    return failure === undefined ? Promise.resolve(answer as T) : Promise.reject(failure);
  };
  const t: ApiTransport = {
    baseUrl: "http://127.0.0.1:8787",
    request: (verb, path, body, options) => reply({ verb, path, body, options }),
    get: (path, query) => reply({ verb: "GET", path, query }),
    post: (path, body) => reply({ verb: "POST", path, body }),
    patch: (path, body) => reply({ verb: "PATCH", path, body }),
    del: (path) => reply({ verb: "DELETE", path }),
  };
  return { t, calls };
}

// The query members that reach the server: the transport leaves out null, absent and "".
function sentQuery(query: QueryParams | undefined): [string, unknown][] {
  return Object.entries(query ?? {}).filter(([, v]) => v !== null && v !== undefined && v !== "");
}

type Method = (...args: unknown[]) => Promise<unknown>;

function invoke(api: EconomyEndpoints, name: string, args: unknown[]): Promise<unknown> {
  const [group, method] = name.split(".");
  const fn = (api as unknown as Record<string, Record<string, Method>>)[group]?.[method];
  if (!fn) throw new Error(`no endpoint ${name}`);
  return fn(...args);
}

interface Row {
  call: string;
  args: unknown[];
  verb: string;
  path: string;
  query?: [string, unknown][];
  body?: unknown;
  // "nothing": the answer body is not read.
  gives: "answer" | "nothing";
}

const offer = { to_user_id: "u-7", give: ["it-1", "it-2"], take: ["it-9"], message: "меняю" };

const rows: Row[] = [
  { call: "inventory.mine", args: [], verb: "GET", path: "/v1/inventory", query: [], gives: "answer" },
  {
    call: "inventory.setBackground",
    args: ["it-3"],
    verb: "POST",
    path: "/v1/inventory/it-3/background",
    gives: "nothing",
  },
  { call: "inventory.clearBackground", args: [], verb: "DELETE", path: "/v1/inventory/background", gives: "nothing" },
  { call: "wallet.get", args: [], verb: "GET", path: "/v1/wallet", query: [], gives: "answer" },
  { call: "wallet.history", args: [], verb: "GET", path: "/v1/wallet/history", query: [], gives: "answer" },
  {
    call: "market.items",
    args: [{ q: "меч", game: "demo-game", rarity: "rare", sort: "price_asc" }],
    verb: "GET",
    path: "/v1/market/items",
    query: [
      ["q", "меч"],
      ["game", "demo-game"],
      ["rarity", "rare"],
      ["sort", "price_asc"],
      ["limit", 100],
    ],
    gives: "answer",
  },
  { call: "market.item", args: ["def-5"], verb: "GET", path: "/v1/market/items/def-5", query: [], gives: "answer" },
  {
    call: "market.list",
    args: ["it-3", 1250],
    verb: "POST",
    path: "/v1/market/listings",
    body: { item_id: "it-3", price: 1250 },
    gives: "answer",
  },
  {
    call: "market.buy",
    args: ["lst-8", 999],
    verb: "POST",
    path: "/v1/market/listings/lst-8/buy",
    body: { expected_price: 999 },
    gives: "nothing",
  },
  { call: "market.cancel", args: ["lst-8"], verb: "DELETE", path: "/v1/market/listings/lst-8", gives: "nothing" },
  {
    call: "market.order",
    args: ["def-5", 300, 4],
    verb: "POST",
    path: "/v1/market/orders",
    body: { def_id: "def-5", price: 300, quantity: 4 },
    gives: "answer",
  },
  { call: "market.cancelOrder", args: ["ord-2"], verb: "DELETE", path: "/v1/market/orders/ord-2", gives: "nothing" },
  {
    call: "market.sellNow",
    args: ["it-3", 280],
    verb: "POST",
    path: "/v1/market/sell-now",
    body: { item_id: "it-3", expected_price: 280 },
    gives: "answer",
  },
  { call: "market.my", args: [], verb: "GET", path: "/v1/market/my", query: [], gives: "answer" },
  { call: "trades.list", args: [], verb: "GET", path: "/v1/trades", query: [], gives: "answer" },
  { call: "trades.create", args: [offer], verb: "POST", path: "/v1/trades", body: offer, gives: "nothing" },
  { call: "trades.accept", args: ["tr-4"], verb: "POST", path: "/v1/trades/tr-4/accept", gives: "nothing" },
  { call: "trades.decline", args: ["tr-4"], verb: "POST", path: "/v1/trades/tr-4/decline", gives: "nothing" },
];

describe("economy endpoints", () => {
  it("cover every method of every group", () => {
    const api = economyEndpoints(fakeTransport().t);
    const methods = Object.entries(api).flatMap(([group, fns]) => Object.keys(fns).map((m) => `${group}.${m}`));
    expect(methods.sort()).toEqual(rows.map((r) => r.call).sort());
  });

  it.each(rows)("$call: $verb $path", async (row) => {
    const { t, calls } = fakeTransport();
    const result = await invoke(economyEndpoints(t), row.call, row.args);

    expect(calls).toHaveLength(1);
    const [call] = calls;
    expect(call.verb).toBe(row.verb);
    expect(call.path).toBe(row.path);
    // Every economy call carries the token: none goes through an anonymous request.
    expect(call.options).toBeUndefined();
    if (row.query) expect(sentQuery(call.query)).toEqual(row.query);
    else expect(call.query).toBeUndefined();
    // No body given to post means the transport sends "{}".
    expect(call.body).toEqual(row.body);
    expect(result).toEqual(row.gives === "answer" ? { from: "server" } : undefined);
  });

  it.each(rows)("$call passes a failure through unchanged", async (row) => {
    const failure = new Error("Недостаточно средств");
    const { t } = fakeTransport(undefined, failure);
    await expect(invoke(economyEndpoints(t), row.call, row.args)).rejects.toBe(failure);
  });
});

describe("optional query members", () => {
  it.each<[string, unknown[], [string, unknown][]]>([
    ["inventory.mine", [], []],
    ["inventory.mine", [null], []],
    ["inventory.mine", ["demo-game"], [["game", "demo-game"]]],
    ["wallet.history", [], []],
    ["wallet.history", ["wtx-40"], [["before", "wtx-40"]]],
    // All games, any rarity and an empty search: only sort and the page size.
    [
      "market.items",
      [{ q: "", game: null, rarity: null, sort: "popular" }],
      [
        ["sort", "popular"],
        ["limit", 100],
      ],
    ],
    [
      "market.items",
      [{ sort: "newest" }],
      [
        ["sort", "newest"],
        ["limit", 100],
      ],
    ],
    [
      "market.items",
      [{ q: "ржавый меч", sort: "name" }],
      [
        ["q", "ржавый меч"],
        ["sort", "name"],
        ["limit", 100],
      ],
    ],
  ])("%s %j sends %j", async (name, args, query) => {
    const { t, calls } = fakeTransport();
    await invoke(economyEndpoints(t), name, args);
    expect(sentQuery(calls[0].query)).toEqual(query);
  });
});

describe("trades.create", () => {
  it.each([
    ["a gift asks for nothing", { to_user_id: "u-7", give: ["it-1"], take: [], message: "" }],
    ["a request offers nothing", { to_user_id: "u-7", give: [], take: ["it-9"], message: "" }],
  ])("%s: the empty list is still sent", async (_, given) => {
    const { t, calls } = fakeTransport();
    await economyEndpoints(t).trades.create(given);
    expect(calls[0].body).toStrictEqual(given);
  });

  it("sends only the offer's own members", async () => {
    const { t, calls } = fakeTransport();
    const extra = { ...offer, status: "pending", id: "tr-1" };
    await economyEndpoints(t).trades.create(extra);
    expect(Object.keys(calls[0].body as object)).toEqual(["to_user_id", "give", "take", "message"]);
  });
});

describe("identifiers in paths", () => {
  const idCalls: [string, (id: string) => string][] = [
    ["inventory.setBackground", (id) => `/v1/inventory/${id}/background`],
    ["market.item", (id) => `/v1/market/items/${id}`],
    ["market.buy", (id) => `/v1/market/listings/${id}/buy`],
    ["market.cancel", (id) => `/v1/market/listings/${id}`],
    ["market.cancelOrder", (id) => `/v1/market/orders/${id}`],
    ["trades.accept", (id) => `/v1/trades/${id}/accept`],
    ["trades.decline", (id) => `/v1/trades/${id}/decline`],
  ];

  it.each(idCalls)("%s inserts an ordinary identifier unchanged", async (name, path) => {
    const { t, calls } = fakeTransport();
    const id = "0f8e-Ab_9.x~";
    await invoke(economyEndpoints(t), name, [id, 100]);
    expect(calls[0].path).toBe(path(id));
  });

  it.each(idCalls)("%s keeps a hostile identifier inside its own segment", async (name, path) => {
    const { t, calls } = fakeTransport();
    await invoke(economyEndpoints(t), name, ["x/../../wallet?a=1#f", 100]);
    expect(calls[0].path).toBe(path("x%2F..%2F..%2Fwallet%3Fa%3D1%23f"));
  });
});
