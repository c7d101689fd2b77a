// Shared test fixture: a platform on an ephemeral loopback port with a clock the test moves.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createPlatform } from '../lib/app.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const PUBLIC_KEY_B64URL = fs
  .readFileSync(path.join(here, '..', 'keys', 'DEVELOPMENT-ONLY-platform-ed25519.pub.b64url'), 'utf8')
  .trim();

// The pinned public key, built from its 32 raw bytes alone (not from the private key file).
export const publicKey = crypto.createPublicKey({
  key: { kty: 'OKP', crv: 'Ed25519', x: PUBLIC_KEY_B64URL },
  format: 'jwk',
});

export async function startPlatform(options = {}) {
  const clock = { ms: Date.UTC(2030, 0, 15, 12, 0, 0) };
  const platform = createPlatform({
    quiet: true,
    log: () => {},
    now: () => clock.ms,
    demoBinary: path.join(here, 'no-such-binary'),
    ...options,
  });
  const origin = await platform.start(0);
  const api = async (method, urlPath, { body, token, headers = {} } = {}) => {
    const res = await fetch(origin + urlPath, {
      method,
      headers: {
        ...(body !== undefined ? { 'content-type': 'application/json' } : {}),
        ...(token ? { authorization: `Bearer ${token}` } : {}),
        ...headers,
      },
      body: body !== undefined ? JSON.stringify(body) : undefined,
    });
    const text = await res.text();
    let json = null;
    if ((res.headers.get('content-type') ?? '').includes('application/json')) json = JSON.parse(text);
    return { status: res.status, json, text, headers: res.headers };
  };
  const login = async (loginName, password = `${loginName}-password`) => {
    const r = await api('POST', '/v1/auth/login', {
      body: { login: loginName, password, client: 'launcher', device_id: 'dev-0123456789abcdef0123456789abcdef' },
    });
    if (r.status !== 200) throw new Error(`login ${loginName}: ${r.status} ${r.text}`);
    return r.json;
  };
  return {
    platform,
    origin,
    api,
    login,
    clock,
    advance: (s) => {
      clock.ms += s * 1000;
    },
    stop: () => platform.stop(),
  };
}

export function verifyEd25519(bytes, signatureB64url) {
  return crypto.verify(null, Buffer.from(bytes), publicKey, Buffer.from(signatureB64url, 'base64url'));
}

export function decodeJwt(token) {
  const [h, p, s] = token.split('.');
  return {
    header: JSON.parse(Buffer.from(h, 'base64url').toString('utf8')),
    claims: JSON.parse(Buffer.from(p, 'base64url').toString('utf8')),
    valid: crypto.verify(null, Buffer.from(`${h}.${p}`), publicKey, Buffer.from(s, 'base64url')),
  };
}

// Collects a WebSocket's messages and lets a test wait for the next one that matches.
export function messageQueue(ws) {
  const seen = [];
  const waiters = [];
  ws.on('message', (data) => {
    const msg = JSON.parse(data.toString('utf8'));
    const i = waiters.findIndex((w) => w.match(msg));
    if (i >= 0) waiters.splice(i, 1)[0].resolve(msg);
    else seen.push(msg);
  });
  return {
    next(match = () => true, timeoutMs = 3000) {
      const i = seen.findIndex(match);
      if (i >= 0) return Promise.resolve(seen.splice(i, 1)[0]);
      return new Promise((resolve, reject) => {
        const t = setTimeout(() => reject(new Error('no matching message')), timeoutMs);
        waiters.push({
          match,
          resolve: (m) => {
            clearTimeout(t);
            resolve(m);
          },
        });
      });
    },
  };
}
