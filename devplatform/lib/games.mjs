// Games: catalogue, library, builds, signed manifests, the CDN with ranges and expiring
// links, the key set and launch tickets.
import crypto from 'node:crypto';
import fs from 'node:fs';
import { badRequest, forbidden, HttpError, notFound } from './http.mjs';
import { signManifest } from './manifest.mjs';
import { ISSUER, signJwt } from './jwt.mjs';

const TICKET_TTL_S = 300;
const sha256hex = (data) => crypto.createHash('sha256').update(data).digest('hex');

// Deterministic filler bytes, so a build has the same digests on every start.
export function fillerBytes(seed, size) {
  const key = crypto.createHash('sha256').update(seed).digest().subarray(0, 16);
  const cipher = crypto.createCipheriv('aes-128-ctr', key, Buffer.alloc(16));
  return Buffer.concat([cipher.update(Buffer.alloc(size)), cipher.final()]);
}

export function addBuild(store, { game, branch, platform, version, executable, args = [], files, changelog = null }) {
  const entries = files.map(({ path, data }) => {
    const buf = Buffer.isBuffer(data) ? data : Buffer.from(data, 'utf8');
    const sha = sha256hex(buf);
    store.blobs.set(sha, buf);
    return { path, size: buf.length, sha256: sha };
  });
  const build = {
    id: store.nextId(`b-${game}-`),
    game,
    branch,
    platform,
    version,
    executable,
    args,
    files: entries,
    changelog,
    total_size: entries.reduce((n, f) => n + f.size, 0),
    published_at: store.iso(),
    signed: null,
  };
  store.builds.push(build);
  return build;
}

export function latestBuild(store, slug, branch, platform) {
  for (let i = store.builds.length - 1; i >= 0; i--) {
    const b = store.builds[i];
    if (b.game === slug && b.branch === branch && (!platform || b.platform === platform)) return b;
  }
  return null;
}

export function gameSummary(store, game, userId) {
  return {
    id: game.id,
    slug: game.slug,
    title: game.title,
    tagline: game.tagline,
    tags: game.tags,
    cover_url: game.cover_url,
    hero_url: game.hero_url,
    icon_url: game.icon_url,
    owned: Boolean(userId && store.library.get(userId)?.has(game.slug)),
    is_free: game.is_free,
    price_kopecks: game.price_kopecks,
    multiplayer: game.multiplayer,
  };
}

export class Games {
  constructor(ctx) {
    this.ctx = ctx;
    this.store = ctx.store;
    this.cdnSecret = crypto.randomBytes(32);
  }

  isTester(slug, userId) {
    return Boolean(userId && this.store.testers.get(slug)?.has(userId));
  }

  visibleBranches(game, userId) {
    return game.branches.filter((b) => !b.testers_only || this.isTester(game.slug, userId));
  }

  branchView(game, branch, platform) {
    const s = this.store;
    const build = latestBuild(s, game.slug, branch.name, platform);
    const platforms = [
      ...new Set(s.builds.filter((b) => b.game === game.slug && b.branch === branch.name).map((b) => b.platform)),
    ];
    return {
      name: branch.name,
      build: build
        ? {
            id: build.id,
            version: build.version,
            size: build.total_size,
            changelog: build.changelog,
            published_at: build.published_at,
          }
        : null,
      platforms,
    };
  }

  linkSig(game, buildId, expires) {
    return crypto.createHmac('sha256', this.cdnSecret).update(`${game}/${buildId}/${expires}`).digest('base64url');
  }

  cdnFor(build) {
    const expires = Math.floor(this.store.now() / 1000) + this.store.linkTtlSeconds;
    return {
      base: `${this.store.origin}/cdn/${build.game}/${build.id}`,
      query: `expires=${expires}&sig=${this.linkSig(build.game, build.id, expires)}`,
      expires,
    };
  }

  manifest(build) {
    // The signature covers neither cdn nor branch nor total_size: sign once, attach fresh links.
    build.signed ??= signManifest(
      {
        game: build.game,
        branch: build.branch,
        build_id: build.id,
        version: build.version,
        executable: build.executable,
        args: build.args,
        total_size: build.total_size,
        files: build.files,
      },
      this.ctx.privateKey,
    ).signature;
    return {
      game: build.game,
      branch: build.branch,
      build_id: build.id,
      version: build.version,
      executable: build.executable,
      args: build.args,
      total_size: build.total_size,
      files: build.files.map((f) => ({ ...f })),
      signature: build.signed,
      cdn: this.cdnFor(build),
    };
  }

  // A new build of every platform of the branch (or of one), with changed content.
  publish(slug, branchName = 'stable', platform = null) {
    const s = this.store;
    const game = s.games.get(slug);
    if (!game) throw notFound('Игра не найдена', 'game_not_found');
    const platforms = platform
      ? [platform]
      : [...new Set(s.builds.filter((b) => b.game === slug && b.branch === branchName).map((b) => b.platform))];
    const made = [];
    for (const p of platforms) {
      const prev = latestBuild(s, slug, branchName, p);
      if (!prev) throw notFound('У ветки нет сборки для этой платформы', 'no_build');
      const parts = prev.version.split('.').map((x) => Number.parseInt(x, 10) || 0);
      parts[2] = (parts[2] ?? 0) + 1;
      const version = parts.join('.');
      const refreshed = this.ctx.freshFiles?.(slug, p) ?? new Map();
      const files = prev.files
        .map((f) => ({ path: f.path, data: refreshed.get(f.path) ?? s.blobs.get(f.sha256) }))
        .map((f) =>
          f.path.endsWith('readme.txt') ? { ...f, data: `${f.data.toString('utf8')}\nВерсия ${version}.\n` } : f,
        );
      files.push({ path: `data/patch-${version}.bin`, data: fillerBytes(`${slug}/${version}`, 64 * 1024) });
      made.push(
        addBuild(s, {
          game: slug,
          branch: branchName,
          platform: p,
          version,
          executable: prev.executable,
          args: prev.args,
          files,
          changelog: '- Обновлён файл readme.\n- Добавлены данные патча.',
        }),
      );
    }
    for (const b of made) this.ctx.hub.broadcast({ type: 'build_published', slug, platform: b.platform });
    return made;
  }
}

function sendBlob(req, res, data) {
  const size = data.length;
  const headers = { 'Accept-Ranges': 'bytes', 'Content-Type': 'application/octet-stream', 'Cache-Control': 'no-store' };
  const range = req.headers.range;
  const m = range && /^bytes=(\d*)-(\d*)$/.exec(range.trim());
  if (m && (m[1] !== '' || m[2] !== '')) {
    let start;
    let end;
    if (m[1] === '') {
      start = Math.max(0, size - Number(m[2]));
      end = size - 1;
    } else {
      start = Number(m[1]);
      end = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1);
    }
    if (start >= size || start > end) {
      res.writeHead(416, { ...headers, 'Content-Range': `bytes */${size}`, 'Content-Length': 0 });
      res.end();
      return;
    }
    res.writeHead(206, {
      ...headers,
      'Content-Range': `bytes ${start}-${end}/${size}`,
      'Content-Length': end - start + 1,
    });
    res.end(req.method === 'HEAD' ? undefined : data.subarray(start, end + 1));
    return;
  }
  res.writeHead(200, { ...headers, 'Content-Length': size });
  res.end(req.method === 'HEAD' ? undefined : data);
}

export function registerGames(router, ctx) {
  const { store, auth, games } = ctx;
  const gameOr404 = (slug) => {
    const g = store.games.get(slug);
    if (!g) throw notFound('Игра не найдена', 'game_not_found');
    return g;
  };
  const owns = (userId, slug) => store.library.get(userId)?.has(slug) ?? false;

  router.get('/v1/.well-known/jwks.json', async () => ({
    keys: [{ kty: 'OKP', crv: 'Ed25519', alg: 'EdDSA', use: 'sig', kid: ctx.keyId, x: ctx.publicKeyX }],
  }));

  router.get('/v1/games', async ({ req }) => {
    const viewer = auth.optional(req)?.user;
    return [...store.games.values()].sort((a, b) => a.seq - b.seq).map((g) => gameSummary(store, g, viewer?.id));
  });

  router.get('/v1/games/:slug', async ({ req, params, query }) => {
    const viewer = auth.optional(req)?.user;
    const game = gameOr404(params.slug);
    const platform = query.get('platform');
    const unlocked = (key) =>
      store.unlocked.find((u) => u.user_id === viewer?.id && u.game === game.slug && u.key === key)?.unlocked_at ??
      null;
    return {
      ...gameSummary(store, game, viewer?.id),
      tester: games.isTester(game.slug, viewer?.id),
      description: game.description,
      screenshots: game.screenshots,
      branches: games.visibleBranches(game, viewer?.id).map((b) => games.branchView(game, b, platform)),
      achievements: (store.achievementDefs.get(game.slug) ?? []).map((a) => ({
        key: a.key,
        title: a.title,
        description: a.description,
        icon_url: store.media(`icon/ach-${game.slug}-${a.key}.svg`),
        points: a.points,
        unlocked_at: unlocked(a.key),
      })),
    };
  });

  router.post('/v1/games/:slug/claim', async ({ req, params }) => {
    const { user } = auth.fromRequest(req);
    const game = gameOr404(params.slug);
    if (!game.is_free) throw forbidden('Эту игру нужно купить', 'not_free');
    store.library.get(user.id).add(game.slug);
  });

  router.get('/v1/library', async ({ req, query }) => {
    const { user } = auth.fromRequest(req);
    const platform = query.get('platform');
    return [...store.library.get(user.id)]
      .map((slug) => store.games.get(slug))
      .filter(Boolean)
      .map((g) => ({
        id: g.id,
        slug: g.slug,
        title: g.title,
        cover_url: g.cover_url,
        branches: games.visibleBranches(g, user.id).map((b) => games.branchView(g, b, platform)),
      }));
  });

  const branchFor = (game, name, userId) => {
    const branch = games.visibleBranches(game, userId).find((b) => b.name === name);
    if (!branch) throw notFound('Ветка не найдена', 'branch_not_found');
    return branch;
  };

  router.get('/v1/games/:slug/branches/:branch/manifest', async ({ req, params, query }) => {
    const { user } = auth.fromRequest(req);
    const game = gameOr404(params.slug);
    if (!owns(user.id, game.slug)) throw forbidden('Игры нет в вашей библиотеке', 'not_owned');
    const branch = branchFor(game, params.branch, user.id);
    const build = latestBuild(store, game.slug, branch.name, query.get('platform'));
    if (!build) throw notFound('Для этой платформы нет сборки', 'no_build');
    return games.manifest(build);
  });

  router.post('/v1/games/:slug/launch', async ({ req, params, body }) => {
    const { user } = auth.fromRequest(req);
    const game = gameOr404(params.slug);
    if (!owns(user.id, game.slug)) throw forbidden('Игры нет в вашей библиотеке', 'not_owned');
    if (!user.email_verified) throw forbidden('Подтвердите почту, чтобы запускать игры', 'email_not_verified');
    const branch = branchFor(game, typeof body.branch === 'string' && body.branch ? body.branch : 'stable', user.id);
    if (typeof body.device_id !== 'string' || !body.device_id) throw badRequest('Нужен device_id', 'invalid_request');
    const iat = Math.floor(store.now() / 1000);
    const ticket = signJwt(
      {
        iss: ISSUER,
        typ: 'launch',
        aud: game.slug,
        sub: user.id,
        jti: crypto.randomUUID(),
        username: user.username,
        display_name: user.display_name,
        game_title: game.title,
        branch: branch.name,
        build_id: typeof body.build_id === 'string' ? body.build_id : null,
        platform: typeof body.platform === 'string' ? body.platform : null,
        device_id: body.device_id,
        iat,
        exp: iat + TICKET_TTL_S,
      },
      ctx.privateKey,
      { kid: ctx.keyId },
    );
    const key = `${user.id}|${game.slug}`;
    store.playtime.set(key, {
      ...(store.playtime.get(key) ?? { minutes: 0, recent_minutes: 0 }),
      last_played: store.iso(),
    });
    return { ticket, api_url: store.origin };
  });

  // The CDN. Links carry expires and an HMAC over game, build and expires.
  router.get('/cdn/:game/:build/:prefix/:sha', async ({ req, res, params, query }) => {
    const expires = query.get('expires') ?? '';
    const sig = Buffer.from(query.get('sig') ?? '');
    const want = Buffer.from(games.linkSig(params.game, params.build, expires));
    if (!/^\d+$/.test(expires) || sig.length !== want.length || !crypto.timingSafeEqual(sig, want)) {
      throw new HttpError(403, 'link_invalid', 'Ссылка недействительна');
    }
    if (Math.floor(store.now() / 1000) > Number(expires))
      throw new HttpError(410, 'link_expired', 'Срок действия ссылки истёк');
    const build = store.builds.find((b) => b.id === params.build && b.game === params.game);
    if (!build || params.prefix !== params.sha.slice(0, 2) || !build.files.some((f) => f.sha256 === params.sha)) {
      throw notFound('Файл не найден');
    }
    sendBlob(req, res, store.blobs.get(params.sha));
    return ctx.HANDLED;
  });
}

// Reads the demo game's binary when it has been built; null otherwise.
export function readIfExists(path) {
  try {
    return fs.readFileSync(path);
  } catch {
    return null;
  }
}
