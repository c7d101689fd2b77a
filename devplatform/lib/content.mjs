// Content: news, events, live streams, crash reports, upload limits, launcher download.
import { badRequest, notFound, sendText } from './http.mjs';
import { IMAGE_BYTES } from './account.mjs';

export function newsView(store, n, withBody) {
  const game = n.game ? store.games.get(n.game) : null;
  return {
    id: n.id,
    slug: n.slug,
    title: n.title,
    summary: n.summary,
    cover_url: n.cover_url,
    pinned: n.pinned,
    game: game ? { slug: game.slug, title: game.title } : null,
    published_at: n.published_at,
    body: withBody ? n.body : null,
  };
}

export function registerContent(router, ctx) {
  const { store, auth } = ctx;

  router.get('/v1/limits', async () => ({ image_bytes: IMAGE_BYTES }));

  router.get('/v1/news', async ({ query }) => {
    const game = query.get('game');
    const limit = Math.min(Math.max(Number.parseInt(query.get('limit') ?? '20', 10) || 20, 1), 100);
    return store.news
      .filter((n) => !game || n.game === game)
      .sort((a, b) => Number(b.pinned) - Number(a.pinned) || b.published_at.localeCompare(a.published_at))
      .slice(0, limit)
      .map((n) => newsView(store, n, false));
  });

  router.get('/v1/news/:slug', async ({ params }) => {
    const n = store.news.find((x) => x.slug === params.slug);
    if (!n) throw notFound('Новость не найдена', 'news_not_found');
    return newsView(store, n, true);
  });

  router.get('/v1/events', async ({ query }) => {
    const includePast = query.get('include_past') !== 'false';
    const now = store.iso();
    return store.events
      .filter((e) => includePast || e.ends_at >= now)
      .sort((a, b) => a.starts_at.localeCompare(b.starts_at))
      .map((e) => ({ ...e, game: e.game ? { title: store.games.get(e.game)?.title ?? e.game } : null }));
  });

  router.get('/v1/streams', async ({ query }) => {
    const game = query.get('game');
    const { enabled, streams } = store.streams;
    return {
      enabled,
      streams: enabled ? streams.filter((s) => !game || s.game_slug === game).map(({ game_slug, ...s }) => s) : [],
    };
  });

  router.post('/v1/crash-reports', async ({ req, body }) => {
    const viewer = auth.optional(req)?.user;
    for (const k of ['app', 'version', 'os', 'message']) {
      if (typeof body[k] !== 'string') throw badRequest(`Поле ${k} обязательно`, 'invalid_report');
    }
    store.crashReports.push({
      app: body.app,
      version: body.version,
      os: body.os,
      message: body.message.slice(0, 10_000),
      user_id: viewer?.id ?? null,
      at: store.iso(),
    });
    ctx.log(`[crash] ${body.app} ${body.version} on ${body.os}`);
  });

  router.get('/v1/launcher/download', async ({ res }) => {
    sendText(
      res,
      200,
      'Pelmoran launcher (local platform): build it from source, see README.md.\n',
      'text/plain; charset=utf-8',
      { 'Content-Disposition': 'attachment; filename="pelmoran-launcher-README.txt"' },
    );
    return ctx.HANDLED;
  });
}
