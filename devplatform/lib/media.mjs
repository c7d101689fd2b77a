// Pictures: generated SVG art for every picture URL of the seed data, and uploaded avatars.
import { notFound } from './http.mjs';
import { PICTURE_KINDS, picture } from './art/index.mjs';

// The game whose slug the picture name starts with; the longest slug wins.
function gameByPrefix(store, name, prefix = '') {
  let best = null;
  for (const g of store.games.values()) {
    const at = `${prefix}${g.slug}`;
    if ((name === at || name.startsWith(`${at}-`)) && (!best || g.slug.length > best.slug.length)) best = g;
  }
  return best;
}

// What a picture shows, from the record it belongs to; unknown names still get stable art.
export function pictureSubject(store, kind, name) {
  const seed = `${kind}/${name}`;
  const themeOf = (slug) => (slug ? store.games.get(slug)?.art : 'platform');
  switch (kind) {
    case 'cover':
    case 'hero':
      return { seed, theme: store.games.get(name)?.art };
    case 'shot': {
      const game = gameByPrefix(store, name);
      return { seed, theme: game?.art, variant: game ? Number(name.slice(game.slug.length + 1)) - 1 || 0 : 0 };
    }
    case 'icon': {
      const achieved = gameByPrefix(store, name, 'ach-');
      if (achieved) return { seed, theme: achieved.art, achievement: name.slice(achieved.slug.length + 5) };
      return { seed, theme: store.games.get(name)?.art };
    }
    case 'news':
      return { seed, theme: themeOf(store.news.find((n) => n.slug === name)?.game) };
    case 'stream':
      return { seed, theme: themeOf(store.streams.streams.find((s) => s.user_login === name)?.game_slug) };
    case 'item':
    case 'background': {
      const def = store.itemDefs.get(name);
      // Seeded by the item alone, so its picture frames the very scene it puts on a profile.
      return { seed: name, item: def && { type: def.type, rarity: def.rarity }, scene: def?.art };
    }
    default:
      return { seed };
  }
}

export function registerMedia(router, ctx) {
  const { store } = ctx;
  router.get('/media/upload/:name', async ({ params, res }) => {
    const file = store.uploads?.get(params.name);
    if (!file) throw notFound();
    res.writeHead(200, {
      'Content-Type': file.type,
      'Content-Length': file.data.length,
      'Cache-Control': 'max-age=3600',
    });
    res.end(file.data);
    return ctx.HANDLED;
  });
  router.get('/media/:kind/:file', async ({ params, res }) => {
    if (!PICTURE_KINDS.includes(params.kind) || !params.file.endsWith('.svg')) throw notFound();
    const name = params.file.slice(0, -4);
    const body = Buffer.from(picture(params.kind, pictureSubject(store, params.kind, name)), 'utf8');
    res.writeHead(200, {
      'Content-Type': 'image/svg+xml',
      'Content-Length': body.length,
      'Cache-Control': 'max-age=3600',
    });
    res.end(body);
    return ctx.HANDLED;
  });
}
