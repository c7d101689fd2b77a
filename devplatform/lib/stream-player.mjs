// The local platform's own live-stream player: its channels are made up, so nothing outside could
// play them. /streams/player/?channel=LOGIN is what the streams screen frames (the launcher's page
// asks it of a platform on loopback), /streams/LOGIN the stream's page that «Открыть на Twitch»
// opens in the browser. Both draw the channel's picture, name and title with a running broadcast
// (moving light, a sound meter, the time on air) on a canvas, from this platform alone.
import crypto from 'node:crypto';

const escapeHtml = (text) =>
  String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

// JSON inside a script element: nothing in it may close the element.
const scriptJson = (value) => JSON.stringify(value).replace(/</g, '\\u003c');

// The page's own script: it draws in the browser, so it is written here as the text it sends.
const PLAYER_SCRIPT = `
const stream = JSON.parse(document.getElementById('stream').textContent);
const canvas = document.getElementById('screen');
const g = canvas.getContext('2d');
const picture = new Image();
picture.src = stream.picture;
const started = performance.now();
const sparks = Array.from({ length: 48 }, (_, i) => ({ x: (i * 0.6180339) % 1, y: (i * 0.3819660) % 1, s: 0.4 + ((i * 7) % 10) / 10 }));
function fit() {
  const scale = window.devicePixelRatio || 1;
  canvas.width = Math.round(canvas.clientWidth * scale);
  canvas.height = Math.round(canvas.clientHeight * scale);
}
function clock(ms) {
  const s = Math.floor(ms / 1000);
  return [Math.floor(s / 3600), Math.floor(s / 60) % 60, s % 60].map((n) => String(n).padStart(2, '0')).join(':');
}
function frame(now) {
  const t = (now - started) / 1000;
  const w = canvas.width;
  const h = canvas.height;
  const u = Math.min(w, h) / 100;
  g.fillStyle = '#05060c';
  g.fillRect(0, 0, w, h);
  if (picture.complete && picture.naturalWidth) {
    const zoom = 1.08 + 0.06 * Math.sin(t / 7);
    const pw = w * zoom;
    const ph = (pw * picture.naturalHeight) / picture.naturalWidth;
    const cover = Math.max(1, h / ph);
    g.drawImage(picture, (w - pw * cover) / 2 + Math.sin(t / 5) * w * 0.03, (h - ph * cover) / 2, pw * cover, ph * cover);
  }
  // A light sweeping across, as a camera pans.
  const sweep = ((t / 6) % 1.4 - 0.2) * w;
  const light = g.createLinearGradient(sweep - w * 0.2, 0, sweep + w * 0.2, h);
  light.addColorStop(0, 'rgba(255,255,255,0)');
  light.addColorStop(0.5, 'rgba(255,255,255,0.16)');
  light.addColorStop(1, 'rgba(255,255,255,0)');
  g.fillStyle = light;
  g.fillRect(0, 0, w, h);
  for (const p of sparks) {
    const x = ((p.x + t * 0.02 * p.s) % 1) * w;
    const y = ((p.y - t * 0.05 * p.s + 1) % 1) * h;
    g.fillStyle = 'rgba(255,214,140,' + (0.35 + 0.35 * Math.sin(t * 3 + p.x * 20)) + ')';
    g.beginPath();
    g.arc(x, y, u * 0.5 * p.s, 0, Math.PI * 2);
    g.fill();
  }
  const shade = g.createLinearGradient(0, h * 0.45, 0, h);
  shade.addColorStop(0, 'rgba(5,6,12,0)');
  shade.addColorStop(1, 'rgba(5,6,12,0.92)');
  g.fillStyle = shade;
  g.fillRect(0, 0, w, h);
  // LIVE, pulsing, and the viewers.
  g.font = '700 ' + Math.round(u * 4) + 'px sans-serif';
  g.textBaseline = 'middle';
  g.fillStyle = '#e5293c';
  g.fillRect(u * 3, u * 3, u * 16, u * 7);
  g.fillStyle = 'rgba(255,255,255,' + (0.55 + 0.45 * Math.abs(Math.sin(t * 2))) + ')';
  g.beginPath();
  g.arc(u * 6, u * 6.5, u * 1.3, 0, Math.PI * 2);
  g.fill();
  g.fillStyle = '#fff';
  g.fillText('LIVE', u * 8.5, u * 6.6);
  g.textAlign = 'right';
  g.fillText(stream.viewers, w - u * 3, u * 6.6);
  g.fillText(clock(now - started), w - u * 3, h - u * 6);
  g.textAlign = 'left';
  // A sound meter.
  for (let i = 0; i < 16; i++) {
    const level = 0.25 + 0.75 * Math.abs(Math.sin(t * (2.1 + i * 0.37) + i));
    g.fillStyle = 'rgba(255,255,255,0.8)';
    g.fillRect(w - u * (34 - i * 1.6), h - u * 12 - level * u * 8, u * 1.1, level * u * 8);
  }
  g.font = '700 ' + Math.round(u * 7) + 'px sans-serif';
  g.fillText(stream.name, u * 3, h - u * 17);
  g.font = Math.round(u * 4) + 'px sans-serif';
  g.fillStyle = 'rgba(255,255,255,0.85)';
  g.fillText(stream.title + ' · ' + stream.game, u * 3, h - u * 8);
  requestAnimationFrame(frame);
}
fit();
window.addEventListener('resize', fit);
requestAnimationFrame(frame);
`;

function viewers(n) {
  const [one, few, many] = ['зритель', 'зрителя', 'зрителей'];
  const word =
    n % 10 === 1 && n % 100 !== 11 ? one : [2, 3, 4].includes(n % 10) && ![12, 13, 14].includes(n % 100) ? few : many;
  return `${n.toLocaleString('ru-RU')} ${word}`;
}

function playerPage(stream, origin) {
  const nonce = crypto.randomBytes(16).toString('base64');
  const data = {
    name: stream.user_name,
    title: stream.title,
    game: stream.game.title,
    viewers: viewers(stream.viewer_count),
    picture: stream.thumbnail_url.startsWith(`${origin}/`) ? stream.thumbnail_url.slice(origin.length) : '',
  };
  const html = `<!doctype html><html lang="ru"><head><meta charset="utf-8">
<title>${escapeHtml(stream.user_name)} — прямой эфир</title>
<style>html,body{margin:0;height:100%;background:#05060c;overflow:hidden}canvas{display:block;width:100%;height:100%}</style></head>
<body><canvas id="screen" role="img" aria-label="${escapeHtml(`${stream.user_name}: ${stream.title}`)}"></canvas>
<script id="stream" type="application/json">${scriptJson(data)}</script>
<script nonce="${nonce}">${PLAYER_SCRIPT}</script></body></html>`;
  return { html, nonce };
}

function offlinePage(channel) {
  return `<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>Канал не в эфире</title>
<style>body{margin:0;height:100vh;display:grid;place-items:center;background:#05060c;color:#ccc;font:16px sans-serif}</style></head>
<body><p>Канал «${escapeHtml(channel)}» сейчас не в эфире.</p></body></html>`;
}

export function registerStreamPlayer(router, ctx) {
  const { store } = ctx;
  const send = (res, channel) => {
    const { enabled, streams } = store.streams;
    const stream = enabled ? streams.find((s) => s.user_login === channel) : null;
    const { html, nonce } = stream ? playerPage(stream, store.origin) : { html: offlinePage(channel), nonce: null };
    const body = Buffer.from(html, 'utf8');
    res.writeHead(stream ? 200 : 404, {
      'Content-Type': 'text/html; charset=utf-8',
      'Content-Length': body.length,
      'Cache-Control': 'no-store',
      // Its own picture and script, nothing from anywhere else.
      'Content-Security-Policy': `default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; script-src ${nonce ? `'nonce-${nonce}'` : "'none'"}; base-uri 'none'; form-action 'none'`,
      'Referrer-Policy': 'no-referrer',
    });
    res.end(body);
    return ctx.HANDLED;
  };
  router.get('/streams/player/', async ({ query, res }) => send(res, query.get('channel') ?? ''));
  router.get('/streams/:login', async ({ params, res }) => send(res, params.login));
}

// The stream's page on this platform, for a channel of its list.
export const streamPageUrl = (store, login) => `${store.origin}/streams/${encodeURIComponent(login)}`;
