// Assembles the local platform: one HTTP server on loopback with the API, the CDN,
// the SDK runtime release, pictures, the live socket and the test hooks.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  Router,
  HttpError,
  applyCors,
  handlePreflight,
  isLoopback,
  notFound,
  readJson,
  sendError,
  sendJson,
  sendNoContent,
} from './http.mjs';
import { Store } from './store.mjs';
import { Auth, registerAuth } from './auth.mjs';
import { registerAccount } from './account.mjs';
import { announcePresence, registerSocial } from './social.mjs';
import { registerEconomy } from './economy.mjs';
import { registerContent } from './content.mjs';
import { Games, registerGames } from './games.mjs';
import { makeRelease, registerSdkRuntime } from './sdk-runtime.mjs';
import { registerMedia } from './media.mjs';
import { registerStreamPlayer } from './stream-player.mjs';
import { registerTestHooks } from './testhooks.mjs';
import { LauncherReleases, registerLauncherReleaseHooks, registerLauncherReleases } from './launcher-release.mjs';
import { Hub } from './ws.mjs';
import { loadPrivateKey, publicKeyB64url } from './manifest.mjs';
import { KEY_ID } from './jwt.mjs';
import { catalogueNames } from './catalogue.mjs';
import { demoFiles, seed } from './seed.mjs';
import { applyState, encodeState, readStateFile, removeStaleTemporaries, writeStateFile } from './state-file.mjs';

export const DEVPLATFORM_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const DEFAULT_KEY = path.join(DEVPLATFORM_DIR, 'keys', 'DEVELOPMENT-ONLY-platform-ed25519.pem');
export const DEFAULT_DEMO_BINARY = path.resolve(DEVPLATFORM_DIR, '../build/devplatform/demo-game/pelmoran-demo-game');
export const DEFAULT_SDK_LIBRARY = path.resolve(DEVPLATFORM_DIR, '../build/devplatform/sdk-library/libpelmoran_sdk.so');

const HANDLED = Symbol('handled');

export function createPlatform(options = {}) {
  const opts = {
    host: '127.0.0.1',
    keyPath: DEFAULT_KEY,
    demoBinary: DEFAULT_DEMO_BINARY,
    sdkLibrary: DEFAULT_SDK_LIBRARY,
    linkTtlSeconds: 3600,
    accessTtlSeconds: 900,
    log: (line) => console.log(line),
    ...Object.fromEntries(Object.entries(options).filter(([, v]) => v !== undefined)),
  };
  if (!isLoopback(opts.host) && opts.host !== 'localhost') throw new Error('the local platform binds to loopback only');

  let clockOffset = 0;
  const baseNow = opts.now ?? (() => Date.now());
  const store = new Store({ now: () => baseNow() + clockOffset });
  store.linkTtlSeconds = opts.linkTtlSeconds;
  store.streams.enabled = Boolean(opts.streams);

  const privateKey = loadPrivateKey(fs.readFileSync(opts.keyPath, 'utf8'));
  const ctx = {
    options: opts,
    store,
    privateKey,
    publicKeyX: publicKeyB64url(privateKey),
    keyId: KEY_ID,
    HANDLED,
    log: opts.log,
    advanceClock: (seconds) => {
      clockOffset += seconds * 1000;
    },
  };
  ctx.auth = new Auth(ctx);
  ctx.hub = new Hub(ctx);
  ctx.games = new Games(ctx);
  ctx.launcherReleases = new LauncherReleases(ctx, DEVPLATFORM_DIR);
  ctx.presenceChanged = (userId) => announcePresence(ctx, userId);
  ctx.freshFiles = (slug, platform) => {
    if (slug !== 'pelmoran-demo') return null;
    return new Map(
      demoFiles(ctx, platform).files.map((f) => [f.path, Buffer.isBuffer(f.data) ? f.data : Buffer.from(f.data)]),
    );
  };

  const router = new Router();
  // Handlers receive one object and return a value (200), undefined (204) or HANDLED.
  registerAuth(router, ctx);
  registerAccount(router, ctx);
  registerSocial(router, ctx);
  registerEconomy(router, ctx);
  registerContent(router, ctx);
  registerGames(router, ctx);
  registerSdkRuntime(router, ctx);
  registerMedia(router, ctx);
  registerStreamPlayer(router, ctx);
  registerTestHooks(router, ctx);
  registerLauncherReleases(router, ctx);
  registerLauncherReleaseHooks(router, ctx);

  const server = http.createServer(async (req, res) => {
    const started = Date.now();
    let status = 0;
    res.on('finish', () => {
      status = res.statusCode;
      // Path only: queries hold signed links and codes.
      if (!opts.quiet)
        opts.log(`[http] ${req.method} ${(req.url ?? '').split('?')[0]} ${status} ${Date.now() - started}ms`);
    });
    applyCors(req, res);
    if (req.method === 'OPTIONS') {
      handlePreflight(req, res);
      return;
    }
    try {
      const url = new URL(req.url ?? '/', 'http://platform.local');
      if (url.pathname.startsWith('/__test/') && !isLoopback(req.socket.remoteAddress)) throw notFound();
      const found = router.match(req.method ?? 'GET', url.pathname);
      if (!found.handler) {
        if (found.allowed.length) throw new HttpError(405, 'method_not_allowed', 'Метод не поддерживается');
        throw notFound('Нет такого адреса');
      }
      let body = {};
      const type = req.headers['content-type'] ?? '';
      if (req.method !== 'GET' && req.method !== 'HEAD' && (type === '' || type.includes('application/json'))) {
        body = await readJson(req);
      }
      let result;
      try {
        result = await found.handler({ req, res, params: found.params, query: url.searchParams, body, ctx });
      } finally {
        // A change is on disk before the player hears of it.
        if (req.method !== 'GET' && req.method !== 'HEAD') persist();
      }
      if (result === HANDLED) return;
      if (result === undefined) sendNoContent(res);
      else sendJson(res, 200, result);
    } catch (err) {
      if (res.headersSent) {
        res.destroy();
        return;
      }
      if (err instanceof HttpError) sendError(res, err);
      else {
        opts.log(`[error] ${req.method} ${(req.url ?? '').split('?')[0]}: ${err?.stack ?? err}`);
        sendJson(res, 500, { error: 'internal', message: 'Внутренняя ошибка сервера' });
      }
    }
  });
  ctx.hub.attach(server);

  // Under --state the players' side of the store lives in a file between runs; changes made
  // outside a request (a bot's reply, a socket closing) are caught by a periodic look.
  let lastSaved = null;
  let saveFailed = false;
  let saveTimer = null;
  function persist() {
    if (!opts.statePath) return;
    const text = encodeState(store);
    if (text === lastSaved) return;
    try {
      writeStateFile(opts.statePath, text);
      lastSaved = text;
      saveFailed = false;
    } catch (error) {
      if (!saveFailed) opts.log(`[state] could not save ${opts.statePath}: ${error.code ?? error.message}`);
      saveFailed = true;
    }
  }

  let seeded = null;
  return {
    ctx,
    store,
    server,
    get origin() {
      return store.origin;
    },
    get users() {
      return seeded;
    },
    // Loaded state or null (fresh from the seed); set once started.
    restored: null,
    async start(port = 8787) {
      // A damaged state file, or one naming what is not there, stops the start before the port
      // is taken.
      let saved = null;
      if (opts.statePath) {
        removeStaleTemporaries(opts.statePath);
        if (!opts.fresh) saved = readStateFile(opts.statePath, catalogueNames());
      }
      await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, opts.host, () => {
          server.off('error', reject);
          resolve();
        });
      });
      const addr = server.address();
      store.origin = `http://${addr.family === 'IPv6' ? `[${addr.address}]` : addr.address}:${addr.port}`;
      // Under a kept state the seed's players are replaced at once: their codes are not "mailed".
      const log = ctx.log;
      if (saved) ctx.log = () => {};
      try {
        seeded = seed(ctx);
      } finally {
        ctx.log = log;
      }
      store.sdk.current = makeRelease(ctx, '1.0.0');
      if (saved) applyState(store, saved);
      this.restored = saved;
      if (opts.statePath) {
        persist();
        saveTimer = setInterval(persist, 1000);
        saveTimer.unref();
      }
      return store.origin;
    },
    async stop() {
      clearInterval(saveTimer);
      ctx.hub.close();
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(() => resolve()));
      persist();
    },
  };
}
