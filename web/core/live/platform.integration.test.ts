// @vitest-environment node
// The live socket against the local platform on an ephemeral loopback port. Node 20 has no global
// WebSocket yet; undici's (the one jsdom and later Node versions use) stands in for the browser's.
import { WebSocket as UndiciWebSocket } from "undici";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";

import { platformHookMs, startLocalPlatform, type LocalPlatform } from "../testing";
import { ApiClient } from "../api/ApiClient";
import { LiveSocket, type LiveMessage } from "./LiveSocket";

let platform: LocalPlatform;
let origin: string;

beforeAll(async () => {
  vi.stubGlobal("WebSocket", UndiciWebSocket);
  platform = await startLocalPlatform();
  origin = platform.origin;
}, platformHookMs);

afterAll(() => {
  vi.unstubAllGlobals();
  platform?.stop();
});

let socket: LiveSocket | null = null;

afterEach(() => {
  socket?.stop();
  socket = null;
  vi.useRealTimers();
});

async function accessToken(user: string): Promise<string> {
  const api = new ApiClient({
    baseUrl: origin,
    client: "launcher",
    platform: "linux-x64",
    getToken: () => null,
    refresh: async () => null,
  });
  const tokens = await api.auth.login(user, `${user}-password`, "dev-0123456789abcdef0123456789abcdef");
  return tokens.access_token;
}

// Collects what the socket delivers; `next` waits for the first unread message that matches.
function inbox(live: LiveSocket) {
  const messages: LiveMessage[] = [];
  let wake: () => void = () => {};
  live.on((message) => {
    messages.push(message);
    wake();
  });
  let read = 0;
  const next = async (type: string): Promise<LiveMessage> => {
    for (;;) {
      const index = messages.findIndex((message, i) => i >= read && message.type === type);
      if (index >= 0) {
        read = index + 1;
        return messages[index];
      }
      await new Promise<void>((woken) => (wake = woken));
    }
  };
  return { messages, next };
}

async function push(user: string, message: object): Promise<void> {
  const answer = await fetch(`${origin}/__test/ws-push`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ user, message }),
  });
  expect(answer.status).toBe(204);
}

describe("with the local platform", () => {
  it("signs in, receives pushed messages and pings every 30 s", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const token = await accessToken("alice");
    socket = new LiveSocket(`${origin}/`, async () => token);
    const box = inbox(socket);
    socket.start();

    await box.next("ready");
    expect(socket.connected).toBe(true);
    const invalidate = { type: "invalidate", keys: [["wallet"], ["market-item", "d-moth-wings"]] };
    await push("alice", invalidate);
    expect(await box.next("invalidate")).toEqual(invalidate);

    vi.advanceTimersByTime(30_000);
    expect(await box.next("pong")).toEqual({ type: "pong" });
  });

  it("retries a refused token without a disconnected message", async () => {
    socket = new LiveSocket(origin, async () => "forged");
    const box = inbox(socket);
    socket.start();

    expect(await box.next("error")).toMatchObject({ error: "invalid_token" });
    await vi.waitFor(() => expect(socket!.retry).toBe(1));
    expect(box.messages.map((message) => message.type)).toEqual(["error"]);
    expect(socket.connected).toBe(false);
  });
});
