import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { LiveSocket, liveSocketUrl, pingAnswerMs, pingIntervalMs, type LiveMessage } from "./LiveSocket";
import { FakeWebSocket } from "./testing";

beforeEach(() => {
  vi.useFakeTimers();
  FakeWebSocket.reset();
  vi.stubGlobal("WebSocket", FakeWebSocket);
  // The largest jitter: every reconnect comes 499.5 ms after its base delay.
  vi.spyOn(Math, "random").mockReturnValue(0.999);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const settle = () => vi.advanceTimersByTimeAsync(0);

function started(getToken: () => Promise<string | null> | string | null = async () => "tok-1") {
  const socket = new LiveSocket("http://127.0.0.1:8787/", getToken);
  const received: LiveMessage[] = [];
  socket.on((message) => received.push(message));
  socket.start();
  return { socket, received };
}

async function ready(ws: FakeWebSocket) {
  ws.open();
  ws.receive({ type: "ready" });
  await settle();
}

describe("liveSocketUrl", () => {
  it.each([
    ["http://127.0.0.1:8787", "ws://127.0.0.1:8787/v1/ws"],
    ["http://127.0.0.1:8787/", "ws://127.0.0.1:8787/v1/ws"],
    ["https://api.example.test/", "wss://api.example.test/v1/ws"],
    ["http://host/base//", "ws://host/base//v1/ws"],
  ])("%s → %s", (base, url) => {
    expect(liveSocketUrl(base)).toBe(url);
  });
});

describe("LiveSocket", () => {
  it("signs in when the connection opens and hands every parsed message to the listeners in order", async () => {
    const order: string[] = [];
    const { socket, received } = started();
    socket.on((message) => order.push(`second ${message.type}`));
    await settle();

    const ws = FakeWebSocket.latest();
    expect(ws.url).toBe("ws://127.0.0.1:8787/v1/ws");
    ws.open();
    expect(ws.sent).toEqual(['{"type":"auth","token":"tok-1","client":"launcher"}']);

    ws.receive("not json");
    ws.receive("42");
    ws.receive({ type: "ready" });
    ws.receive({ type: "invalidate", keys: [["wallet"]] });
    expect(received).toEqual([{ type: "ready" }, { type: "invalidate", keys: [["wallet"]] }]);
    expect(order).toEqual(["second ready", "second invalidate"]);
    expect(socket.connected).toBe(true);
    expect(socket.sessions).toBe(1);
  });

  it("pings every 30000 ms after a ready and stops when the connection closes", async () => {
    started();
    await settle();
    const ws = FakeWebSocket.latest();
    await ready(ws);

    await vi.advanceTimersByTimeAsync(29_999);
    expect(ws.messages()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    ws.receive({ type: "pong" });
    await vi.advanceTimersByTimeAsync(30_000);
    ws.receive({ type: "pong" });
    expect(ws.messages().slice(1)).toEqual([{ type: "ping" }, { type: "ping" }]);

    ws.drop();
    await vi.advanceTimersByTimeAsync(90_000);
    expect(ws.messages()).toHaveLength(3);
  });

  it("makes no disconnected message for a connection closed before ready, and waits longer each time", async () => {
    const { received } = started();
    await settle();
    const waits = [1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000];
    for (const [attempt, base] of waits.entries()) {
      FakeWebSocket.latest().drop();
      await vi.advanceTimersByTimeAsync(base + 498);
      expect(FakeWebSocket.instances).toHaveLength(attempt + 1);
      await vi.advanceTimersByTimeAsync(2);
      expect(FakeWebSocket.instances).toHaveLength(attempt + 2);
    }
    expect(received).toEqual([]);
  });

  it("reports a lost signed-in connection once and starts the delays again after a ready", async () => {
    const { socket, received } = started();
    await settle();
    FakeWebSocket.latest().drop();
    await vi.advanceTimersByTimeAsync(1500);
    FakeWebSocket.latest().drop();
    await vi.advanceTimersByTimeAsync(2500);
    expect(socket.retry).toBe(2);

    await ready(FakeWebSocket.latest());
    expect(socket.retry).toBe(0);
    FakeWebSocket.latest().drop();
    expect(received.map((m) => m.type)).toEqual(["ready", "disconnected"]);
    expect(socket.connected).toBe(false);

    await vi.advanceTimersByTimeAsync(1500);
    await ready(FakeWebSocket.latest());
    expect(socket.sessions).toBe(2);
    expect(FakeWebSocket.instances).toHaveLength(4);
  });

  it.each([
    ["gives null", async () => null],
    ["fails", async () => Promise.reject(new Error("refresh broke"))],
  ])("retries with the same delays when the token source %s", async (_case, getToken) => {
    let token: () => Promise<string | null> = getToken;
    const { socket } = started(() => token());
    await settle();
    expect(FakeWebSocket.instances).toHaveLength(0);
    expect(socket.retry).toBe(1);

    token = async () => "tok-2";
    await vi.advanceTimersByTimeAsync(1500);
    const ws = FakeWebSocket.latest();
    ws.open();
    expect(ws.messages()).toEqual([{ type: "auth", token: "tok-2", client: "launcher" }]);
  });

  it("opens nothing when stopped while the token was awaited", async () => {
    let give: (token: string) => void = () => {};
    const { socket } = started(() => new Promise<string>((resolve) => (give = resolve)));
    socket.stop();
    give("tok-1");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(FakeWebSocket.instances).toHaveLength(0);
  });

  it("stops for good: closes the connection without a disconnected message, no pings, no reconnect", async () => {
    const { socket, received } = started();
    socket.start();
    await settle();
    expect(FakeWebSocket.instances).toHaveLength(1);
    const ws = FakeWebSocket.latest();
    await ready(ws);

    socket.stop();
    expect(ws.closeCalls).toBe(1);
    expect(socket.connected).toBe(false);
    expect(socket.ws).toBeNull();
    ws.receive({ type: "presence" });
    socket.send({ type: "ping" });
    await vi.advanceTimersByTimeAsync(120_000);

    expect(received.map((m) => m.type)).toEqual(["ready"]);
    expect(ws.messages()).toHaveLength(1);
    expect(FakeWebSocket.instances).toHaveLength(1);
  });

  it("drops a message sent before the connection is open and removes a listener on request", async () => {
    const socket = new LiveSocket("http://127.0.0.1:8787", async () => "tok-1");
    const first: string[] = [];
    const off = socket.on((m) => first.push(m.type));
    socket.start();
    await settle();
    const ws = FakeWebSocket.latest();
    socket.send({ type: "ping" });
    expect(ws.sent).toEqual([]);

    off();
    off();
    await ready(ws);
    expect(first).toEqual([]);
  });
});

describe("a connection that goes silent", () => {
  it.each<[string, object | null, boolean]>([
    ["answers the ping stays", { type: "pong" }, false],
    ["sends anything else stays", { type: "invalidate", keys: [["friends"]] }, false],
    ["says nothing is closed and reconnected", null, true],
  ])("after a ping, a connection that %s", async (_case, answer, lost) => {
    const { socket, received } = started();
    await settle();
    const ws = FakeWebSocket.latest();
    await ready(ws);

    await vi.advanceTimersByTimeAsync(pingIntervalMs);
    expect(ws.messages().at(-1)).toEqual({ type: "ping" });
    await vi.advanceTimersByTimeAsync(pingAnswerMs - 1);
    if (answer) ws.receive(answer);
    await vi.advanceTimersByTimeAsync(1);
    expect(received.map((m) => m.type).includes("disconnected")).toBe(lost);
    expect(socket.connected).toBe(!lost);
    expect(ws.closeCalls).toBe(lost ? 1 : 0);

    // A lost one reconnects with the first delay; a live one keeps its connection and its pings.
    await vi.advanceTimersByTimeAsync(1_500);
    expect(FakeWebSocket.instances).toHaveLength(lost ? 2 : 1);
    if (lost) {
      await ready(FakeWebSocket.latest());
      expect(socket.sessions).toBe(2);
      expect(socket.connected).toBe(true);
    } else {
      await vi.advanceTimersByTimeAsync(pingIntervalMs);
      expect(ws.messages().filter((m) => (m as LiveMessage).type === "ping")).toHaveLength(2);
    }
    socket.stop();
  });

  it("is not closed by a ping timer of a connection already replaced", async () => {
    const { socket, received } = started();
    await settle();
    const first = FakeWebSocket.latest();
    await ready(first);
    await vi.advanceTimersByTimeAsync(pingIntervalMs);
    first.drop();
    await vi.advanceTimersByTimeAsync(1_500);
    const second = FakeWebSocket.latest();
    await ready(second);
    await vi.advanceTimersByTimeAsync(pingAnswerMs);
    expect(received.filter((m) => m.type === "disconnected")).toHaveLength(1);
    expect(second.closeCalls).toBe(0);
    socket.stop();
  });
});
