// The live socket /v1/ws: an "auth" frame first, then "ready"; "ping" gets "pong".
// Other modules push messages to a player's sockets through the hub.
import { WebSocketServer } from 'ws';
import { allowedOrigin } from './http.mjs';

const AUTH_TIMEOUT_MS = 10_000;

export class Hub {
  constructor(ctx) {
    this.ctx = ctx;
    this.sockets = new Map(); // user id -> Set of {ws, session_id}
    this.wss = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 });
  }

  attach(server) {
    server.on('upgrade', (req, socket, head) => {
      const path = (req.url ?? '').split('?')[0];
      const origin = req.headers.origin;
      // Native clients send no Origin; pages must come from the launcher or the preview.
      if (path !== '/v1/ws' || (origin && !allowedOrigin(origin))) {
        socket.write('HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
        socket.destroy();
        return;
      }
      this.wss.handleUpgrade(req, socket, head, (ws) => this.accept(ws));
    });
  }

  accept(ws) {
    let entry = null;
    const timer = setTimeout(() => {
      if (!entry) ws.close(4401, 'auth timeout');
    }, AUTH_TIMEOUT_MS);
    timer.unref();

    ws.on('message', (data, isBinary) => {
      let msg;
      try {
        msg = JSON.parse(isBinary ? '' : data.toString('utf8'));
      } catch {
        return; // not JSON: ignored
      }
      if (!msg || typeof msg !== 'object') return;
      if (!entry) {
        if (msg.type !== 'auth') return;
        let who;
        try {
          who = this.ctx.auth.check(typeof msg.token === 'string' ? msg.token : null);
        } catch (err) {
          send(ws, { type: 'error', error: err.code ?? 'invalid_token', message: err.message });
          ws.close(4401, err.code ?? 'invalid_token');
          return;
        }
        clearTimeout(timer);
        entry = { ws, user_id: who.user.id, session_id: who.session.id, client: String(msg.client ?? '') };
        const wasOnline = this.isOnline(entry.user_id);
        if (!this.sockets.has(entry.user_id)) this.sockets.set(entry.user_id, new Set());
        this.sockets.get(entry.user_id).add(entry);
        send(ws, { type: 'ready' });
        if (!wasOnline) this.ctx.presenceChanged?.(entry.user_id);
        return;
      }
      if (msg.type === 'ping') send(ws, { type: 'pong' });
    });

    ws.on('close', () => {
      clearTimeout(timer);
      if (!entry) return;
      const set = this.sockets.get(entry.user_id);
      set?.delete(entry);
      if (set && set.size === 0) {
        this.sockets.delete(entry.user_id);
        const user = this.ctx.store.users.get(entry.user_id);
        if (user) user.last_seen_at = this.ctx.store.iso();
        this.ctx.presenceChanged?.(entry.user_id);
      }
    });
    ws.on('error', () => {});
  }

  isOnline(userId) {
    return (this.sockets.get(userId)?.size ?? 0) > 0;
  }

  send(userId, message) {
    for (const entry of this.sockets.get(userId) ?? []) send(entry.ws, message);
  }

  broadcast(message) {
    for (const set of this.sockets.values()) for (const entry of set) send(entry.ws, message);
  }

  invalidate(userId, keys) {
    this.send(userId, { type: 'invalidate', keys });
  }

  closeSession(sessionId) {
    for (const set of this.sockets.values()) {
      for (const entry of set) if (entry.session_id === sessionId) entry.ws.close(4401, 'session_revoked');
    }
  }

  close() {
    for (const client of this.wss.clients) client.terminate();
    this.wss.close();
  }
}

function send(ws, message) {
  if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(message));
}
