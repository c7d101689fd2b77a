// Pictures: generated SVG art for every picture URL of the seed data, and uploaded avatars.
import crypto from 'node:crypto';
import { notFound } from './http.mjs';

const SIZES = {
  avatar: [128, 128],
  cover: [600, 800],
  hero: [1600, 600],
  icon: [128, 128],
  item: [256, 256],
  news: [1200, 630],
  stream: [640, 360],
  background: [1600, 900],
  shot: [1280, 720],
};

const escapeXml = (t) => String(t).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function hue(seed, shift = 0) {
  const h = crypto.createHash('sha256').update(seed).digest();
  return (h[0] * 256 + h[1] + shift) % 360;
}

export function svgArt(kind, name, label) {
  const [w, h] = SIZES[kind] ?? [256, 256];
  const a = hue(name);
  const b = hue(name, 140);
  const round = kind === 'avatar' ? ` rx="${w / 2}"` : '';
  const fontSize = Math.round(Math.min(w, h) / (kind === 'avatar' || kind === 'icon' || kind === 'item' ? 2.6 : 7));
  const text = kind === 'avatar' || kind === 'icon' ? [...label][0]?.toUpperCase() ?? '?' : label;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="hsl(${a},70%,45%)"/><stop offset="1" stop-color="hsl(${b},65%,22%)"/></linearGradient></defs>
<rect width="${w}" height="${h}" fill="url(#g)"${round}/>
<text x="50%" y="54%" text-anchor="middle" dominant-baseline="middle" font-family="sans-serif" font-weight="700" font-size="${fontSize}" fill="rgba(255,255,255,0.92)">${escapeXml(text)}</text>
</svg>`;
}

export function registerMedia(router, ctx) {
  const { store } = ctx;
  router.get('/media/upload/:name', async ({ params, res }) => {
    const file = store.uploads?.get(params.name);
    if (!file) throw notFound();
    res.writeHead(200, { 'Content-Type': file.type, 'Content-Length': file.data.length, 'Cache-Control': 'max-age=3600' });
    res.end(file.data);
    return ctx.HANDLED;
  });
  router.get('/media/:kind/:file', async ({ params, query, res }) => {
    if (!SIZES[params.kind] || !params.file.endsWith('.svg')) throw notFound();
    const name = params.file.slice(0, -4);
    const label = query.get('t') ?? ctx.labelFor?.(params.kind, name) ?? name;
    const body = Buffer.from(svgArt(params.kind, `${params.kind}/${name}`, label), 'utf8');
    res.writeHead(200, { 'Content-Type': 'image/svg+xml', 'Content-Length': body.length, 'Cache-Control': 'max-age=3600' });
    res.end(body);
    return ctx.HANDLED;
  });
}
