// The one WebSocket to the platform: signs in with the access token, pings while signed in and
// reconnects with a growing delay for as long as it is wanted.

export interface LiveMessage {
  type: string;
  [member: string]: unknown;
}

export type LiveListener = (message: LiveMessage) => void;

export const pingIntervalMs = 30_000;
// A connection that says nothing at all this long after a ping is taken for lost: a connection
// that died without closing (a NAT that forgot it, a dropped Wi-Fi) would otherwise stay silent
// for ever. The platform answers every ping at once.
export const pingAnswerMs = 10_000;
const maxReconnectMs = 30_000;
const reconnectBaseMs = 1_000;
const jitterMs = 500;
const openState = 1; // WebSocket.OPEN

// Delay before jitter of the reconnect with the given exponent: 1000, 2000, 4000, 8000, 16000,
// then 30000 ms.
export function reconnectDelay(retry: number): number {
  return Math.min(maxReconnectMs, reconnectBaseMs * 2 ** retry);
}

// "http://host/" becomes "ws://host/v1/ws"; an https base gives a secure socket.
export function liveSocketUrl(baseUrl: string): string {
  const base = baseUrl.replace(/^http/, "ws");
  return (base.endsWith("/") ? base.slice(0, -1) : base) + "/v1/ws";
}

export class LiveSocket {
  readonly baseUrl: string;
  readonly getToken: () => Promise<string | null> | string | null;
  readonly client: string;

  ws: WebSocket | null = null;
  readonly listeners = new Set<LiveListener>();
  retry = 0;
  stopped = true;
  pingTimer: ReturnType<typeof setInterval> | null = null;
  reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  // Runs from a ping until the next frame of any kind.
  answerTimer: ReturnType<typeof setTimeout> | null = null;
  connected = false;
  sessions = 0;

  constructor(baseUrl: string, getToken: () => Promise<string | null> | string | null, client = "launcher") {
    this.baseUrl = baseUrl;
    this.getToken = getToken;
    this.client = client;
  }

  on(listener: LiveListener): () => void {
    // A wrapper, so the same function added twice is also removed one at a time.
    const entry: LiveListener = (message) => listener(message);
    this.listeners.add(entry);
    return () => {
      this.listeners.delete(entry);
    };
  }

  start(): void {
    if (!this.stopped) return;
    this.stopped = false;
    void this.connect();
  }

  stop(): void {
    this.stopped = true;
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    this.stopPing();
    const ws = this.ws;
    this.ws = null;
    this.connected = false;
    ws?.close();
  }

  send(message: object): void {
    const ws = this.ws;
    if (ws && ws.readyState === openState) ws.send(JSON.stringify(message));
  }

  private async connect(): Promise<void> {
    if (this.stopped) return;

    let token: string | null;
    try {
      token = await this.getToken();
    } catch {
      // A token source that broke is treated like one that had nothing to give.
      token = null;
    }
    if (this.stopped) return;
    if (!token) {
      this.scheduleReconnect();
      return;
    }

    let ws: WebSocket;
    try {
      ws = new WebSocket(liveSocketUrl(this.baseUrl));
    } catch {
      // An address the socket refuses outright (a base without http) fails like a lost connection.
      this.scheduleReconnect();
      return;
    }
    this.ws = ws;

    const auth = token;
    ws.onopen = () => {
      if (this.ws === ws) ws.send(JSON.stringify({ type: "auth", token: auth, client: this.client }));
    };
    ws.onmessage = (event: MessageEvent) => {
      // A forgotten connection delivers nothing more.
      if (this.ws !== ws) return;
      this.stopAnswerTimer();
      const message = parseMessage(event.data);
      if (message) this.receive(message);
    };
    ws.onclose = () => this.closed(ws);
    // An error is always followed by the close, which does the work.
    ws.onerror = () => {};
  }

  private receive(message: LiveMessage): void {
    if (message.type === "ready") {
      this.retry = 0;
      this.connected = true;
      this.sessions += 1;
      this.stopPing();
      this.pingTimer = setInterval(() => this.ping(), pingIntervalMs);
    }
    this.deliver(message);
  }

  private ping(): void {
    const ws = this.ws;
    if (!ws || ws.readyState !== openState) return;
    ws.send(JSON.stringify({ type: "ping" }));
    if (this.answerTimer === null) this.answerTimer = setTimeout(() => this.silent(ws), pingAnswerMs);
  }

  // The connection counts as closed now; a close of a dead connection could take minutes to come.
  private silent(ws: WebSocket): void {
    this.answerTimer = null;
    if (this.ws !== ws) return;
    ws.onopen = null;
    ws.onmessage = null;
    ws.onclose = null;
    ws.onerror = null;
    ws.close();
    this.closed(ws);
  }

  private closed(ws: WebSocket): void {
    // A stopped socket has already forgotten its connection and wants no reconnect.
    if (this.ws !== ws) return;
    if (this.connected) this.deliver({ type: "disconnected" });
    this.connected = false;
    this.stopPing();
    this.scheduleReconnect();
  }

  private deliver(message: LiveMessage): void {
    for (const listener of [...this.listeners]) listener(message);
  }

  private stopPing(): void {
    if (this.pingTimer !== null) clearInterval(this.pingTimer);
    this.pingTimer = null;
    this.stopAnswerTimer();
  }

  private stopAnswerTimer(): void {
    if (this.answerTimer !== null) clearTimeout(this.answerTimer);
    this.answerTimer = null;
  }

  private scheduleReconnect(): void {
    if (this.stopped) return;
    const delay = reconnectDelay(this.retry) + Math.random() * jitterMs;
    this.retry += 1;
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      void this.connect();
    }, delay);
  }
}

// A frame that is not JSON text, or whose JSON is not an object with a text `type`, is dropped.
function parseMessage(data: unknown): LiveMessage | null {
  if (typeof data !== "string") return null;
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const message = value as Record<string, unknown>;
  return typeof message.type === "string" ? (message as LiveMessage) : null;
}
